#pragma once

// The writes the repository reports, applied to the index: at once, or, inside a batch (a folder
// scan), on a thread of their own while the writer goes on. This thread's reports wait in an
// outbox and are handed over in runs; whatever reads the index first settles: it waits until that
// thread has caught up and applies what is left.

#include "app/models/entities.h"
#include "app/utils/background.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace veskar::search {

// A reported write, as the index applies it.
struct PendingWrite {
    enum Kind { File, Content, Deleted, DirectoryDeleted } kind = File;
    std::int64_t id = 0, directory_id = 0, size_bytes = 0;
    QString path, name, ext, modified_at, indexed_at;
    QList<ContentEntry> rows;
};

class WriteFollower {
public:
    // apply: false when the index cannot follow the write (it must read the catalogue again).
    // list: adds what the writes stored to the lists; `complete` also sorts them in.
    using Apply = std::function<bool(const PendingWrite&)>;
    using List = std::function<void(bool complete)>;
    WriteFollower(Apply apply, List list) : apply_(std::move(apply)), list_(std::move(list)) {}

    bool in_batch() const { return batch_depth_ > 0; }
    void begin_batch() { ++batch_depth_; }
    void end_batch();
    // Inside a batch: the write waits for the following thread.
    void queue(PendingWrite&& write);
    // Waits for the following thread and applies what it left. False when a write could not be
    // followed (the index must read the catalogue again).
    bool settle();

private:
    void hand_over();
    void finish_following();  // the closing listing of the lists, after the handed-over writes
    bool join();

    static constexpr std::size_t HAND_OVER_AT = 256;
    Apply apply_;
    List list_;
    int batch_depth_ = 0;
    std::vector<PendingWrite> outbox_;
    bool following_open_ = false;  // writes handed over since the last closing listing
    // Belongs to the follower's jobs until it is waited for.
    bool follow_failed_ = false;
    background::Serial follower_;  // last: its end waits for its jobs before the rest goes
};

}  // namespace veskar::search
