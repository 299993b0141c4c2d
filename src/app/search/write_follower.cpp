#include "app/search/write_follower.h"

#include <memory>

namespace veskar::search {

void WriteFollower::queue(PendingWrite&& write) {
    outbox_.push_back(std::move(write));
    if (outbox_.size() >= HAND_OVER_AT) hand_over();
}

void WriteFollower::hand_over() {
    if (outbox_.empty()) return;
    auto writes = std::make_shared<std::vector<PendingWrite>>(std::move(outbox_));
    outbox_.clear();
    following_open_ = true;
    follower_.post([this, writes] {
        if (follow_failed_) return;  // the index reads the catalogue again anyway
        try {
            bool failed = false;
            for (const PendingWrite& write : *writes) failed = !apply_(write) || failed;
            // The new names and rows go into the lists here too, so that little of it is left for
            // the end of the batch.
            list_(false);
            follow_failed_ = failed;
        } catch (...) {
            follow_failed_ = true;  // out of memory: the index reads the catalogue again
        }
    });
}

void WriteFollower::finish_following() {
    if (!following_open_) return;
    following_open_ = false;
    follower_.post([this] {
        if (follow_failed_) return;
        try {
            list_(true);
        } catch (...) {
            follow_failed_ = true;
        }
    });
}

void WriteFollower::end_batch() {
    if (--batch_depth_ > 0) return;
    // The following thread finishes what it has while the writer goes on; the next reader waits
    // for it.
    hand_over();
    finish_following();
}

bool WriteFollower::join() {
    finish_following();
    follower_.wait();
    // A thread that gave up skipped the writes after its failure.
    const bool failed = follow_failed_;
    follow_failed_ = false;
    return !failed;
}

bool WriteFollower::settle() {
    // What was handed over first, then what was reported since (fewer than a hand-over's worth).
    bool followed = join();
    if (outbox_.empty()) return followed;
    bool failed = false;
    for (const PendingWrite& write : outbox_) failed = !apply_(write) || failed;
    outbox_.clear();
    return followed && !failed;
}

}  // namespace veskar::search
