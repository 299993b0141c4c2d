#pragma once

// Keeps the catalogue in step with the library folders on disk: catches every library up, then
// follows the folders' change events, applying them in batches once a burst has settled. A library
// whose folder is gone (its disk unplugged, its share unmounted) keeps its rows and is offline
// until the folder is back. Lives on one thread with an event loop: the window's following thread
// or the command-line tool's main thread.

#include "app/platform/folder_watch.h"
#include "app/services/indexing_service.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <mutex>

namespace veskar {

class DiskFollower {
public:
    // What one step of following did: the catch-up at start (caught_up), or a batch of changes.
    struct Step {
        bool caught_up = false;
        IndexingService::DiskSync sync;
        // Libraries that were rescanned in full (events lost, watch limit, network folder).
        QStringList rescanned;
        // Whether the set of offline libraries changed with this step.
        bool offline_changed = false;
    };
    using Reporter = std::function<void(const Step& step)>;

    // Changes are applied once none came for this long (a save that writes several times is one
    // change), and at the latest this long after the first waiting one.
    static constexpr int SETTLE_MS = 300;
    static constexpr int LONGEST_WAIT_MS = 1000;
    // A batch is one transaction of at most this many changes.
    static constexpr int BATCH = 500;
    // Network folders, where others' changes send no events, are rescanned this often.
    static constexpr int NETWORK_RESCAN_MS = 10 * 60 * 1000;
    // Offline libraries are looked for this often.
    static constexpr int OFFLINE_CHECK_MS = 5000;

    explicit DiskFollower(IndexingService& indexing, Reporter reporter = {});
    ~DiskFollower();
    DiskFollower(const DiskFollower&) = delete;
    DiskFollower& operator=(const DiskFollower&) = delete;

    // Catches every library up (only what changed is read again), then follows them all.
    void start();
    // Takes up libraries added since and lets removed ones go.
    void refresh_libraries();
    // Applies the changes that wait, now.
    void flush();

    // The libraries whose folder is gone; may be asked from any thread.
    QSet<std::int64_t> offline() const;
    std::size_t watched_folders() const { return watcher_.watched_folders(); }
    // For trying the system's limit without reaching it.
    void set_folder_budget(std::size_t folders) { watcher_.set_folder_budget(folders); }

private:
    void follow(const ManagedDirectory& library);
    void let_go(const QString& root);
    void on_events(const QList<platform::FolderEvent>& events);
    void queue(IndexingService::DiskChange change);
    void rescan(const QString& root, Step& step);
    void check_offline();
    void rescan_network_folders();
    void set_offline(std::int64_t id, bool offline, Step& step);

    IndexingService& indexing_;
    Reporter reporter_;
    platform::FolderWatcher watcher_;
    QHash<QString, std::int64_t> library_of_root_;
    QSet<QString> network_roots_;
    QList<IndexingService::DiskChange> pending_;
    QSet<QString> pending_looks_;
    QSet<QString> pending_rescans_;
    QTimer settle_;
    QTimer longest_wait_;
    QTimer offline_check_;
    QTimer network_rescan_;
    mutable std::mutex offline_mutex_;
    QSet<std::int64_t> offline_;
};

}  // namespace veskar
