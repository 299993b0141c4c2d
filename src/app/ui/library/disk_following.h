#pragma once

// The window's following of the disk: a DiskFollower on a thread of its own, so that catching up
// with the library folders and applying their changes never holds the interface up. What each step
// did reaches the window on the interface thread.

#include "app/services/disk_follower.h"

#include <QObject>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>

namespace veskar::ui {

class DiskFollowing : public QObject {
    Q_OBJECT

public:
    using StepHandler = std::function<void(const DiskFollower::Step& step)>;

    DiskFollowing(IndexingService& indexing, StepHandler on_step, QObject* parent = nullptr);
    // Waits for the step under way, then ends the thread; what waits is applied first.
    ~DiskFollowing() override;

    // Catches every library up, then follows them.
    void start();
    // After a library was added or removed.
    void refresh_libraries();
    // The libraries whose folder is gone.
    QSet<std::int64_t> offline() const;

private:
    IndexingService& indexing_;
    StepHandler on_step_;
    QThread thread_;
    QObject* context_ = nullptr;        // lives on thread_
    std::atomic<DiskFollower*> follower_ = nullptr;  // made, used and deleted on thread_
};

}  // namespace veskar::ui
