#pragma once

// Whether the index holds the catalogue as it stands. The index follows the writes the repository
// reports; SQLite's hooks on the connection notice the rest, which make the index stale: a write to
// the file tables outside a reported write, a rolled-back transaction (and a savepoint that undid
// writes the index followed), and a commit by another connection (PRAGMA data_version).

#include "app/db/sqlite.h"

#include <cstdint>

namespace veskar::search {

class ChangeWatch {
public:
    enum class State { Unloaded, Ready, Stale };

    explicit ChangeWatch(db::Connection& conn);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    State state() const { return state_; }
    void unload() { state_ = State::Unloaded; }
    // The catalogue as of data_version (read before the catalogue was) is held from now on.
    void loaded(std::int64_t data_version);
    void invalidate() {
        if (state_ == State::Ready) state_ = State::Stale;
    }
    // False (and the index stale) once a savepoint has undone writes the index followed.
    bool following();
    // No commit by another connection since the catalogue was read.
    bool current();
    // Nothing committed or rolled back since current() last said so.
    bool verified() const { return verified_epoch_ == transaction_epoch_; }
    // The current PRAGMA data_version of the connection.
    std::int64_t data_version();

    // Writes to the file tables while reported() > 0 are the repository's, which reports them.
    void enter_reported() { ++reported_depth_; }
    void leave_reported() { --reported_depth_; }

private:
    static void on_update(void* self, int op, const char* database, const char* table, long long rowid);
    static void on_rollback(void* self);
    static int on_commit(void* self);

    db::Connection& conn_;
    State state_ = State::Unloaded;
    int reported_depth_ = 0;
    std::int64_t data_version_ = 0;
    std::uint64_t transaction_epoch_ = 0;  // commits and rollbacks seen
    std::uint64_t verified_epoch_ = UINT64_MAX;
    std::uint64_t savepoint_rollbacks_ = 0;
};

}  // namespace veskar::search
