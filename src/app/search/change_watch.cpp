/*
 * Compares what the index loaded with what the connection has seen since. The hooks raise an epoch
 * or mark the index stale; loaded() records the values that following() and current() compare
 * later, where a mismatch turns Ready into Stale.
 */
#include "app/search/change_watch.h"

#include "app/search/raw_statement.h"

#include <sqlite3.h>

#include <cstring>

namespace veskar::search {

ChangeWatch::ChangeWatch(db::Connection& conn) : conn_(conn) {
    sqlite3* db = conn_.native_handle();
    sqlite3_update_hook(db, &ChangeWatch::on_update, this);
    sqlite3_rollback_hook(db, &ChangeWatch::on_rollback, this);
    sqlite3_commit_hook(db, &ChangeWatch::on_commit, this);
}

ChangeWatch::~ChangeWatch() {
    if (sqlite3* db = conn_.native_handle()) {
        sqlite3_update_hook(db, nullptr, nullptr);
        sqlite3_rollback_hook(db, nullptr, nullptr);
        sqlite3_commit_hook(db, nullptr, nullptr);
    }
}

void ChangeWatch::on_update(void* self, int, const char*, const char* table, long long) {
    auto* watch = static_cast<ChangeWatch*>(self);
    if (watch->reported_depth_ > 0) return;
    if (std::strcmp(table, "indexed_files") == 0 || std::strcmp(table, "file_content_index") == 0) watch->invalidate();
}

void ChangeWatch::on_rollback(void* self) {
    auto* watch = static_cast<ChangeWatch*>(self);
    ++watch->transaction_epoch_;
    watch->invalidate();
}

int ChangeWatch::on_commit(void* self) {
    ++static_cast<ChangeWatch*>(self)->transaction_epoch_;
    // Zero lets the commit go ahead; any other value would turn it into a rollback.
    return 0;
}

void ChangeWatch::loaded(std::int64_t data_version) {
    data_version_ = data_version;
    state_ = State::Ready;
    savepoint_rollbacks_ = conn_.savepoint_rollbacks();
    verified_epoch_ = transaction_epoch_;
}

bool ChangeWatch::following() {
    // The update hook let reported writes pass, so the changed counter is what shows that they may
    // have been undone.
    if (state_ == State::Ready && conn_.savepoint_rollbacks() != savepoint_rollbacks_) state_ = State::Stale;
    return state_ == State::Ready;
}

std::int64_t ChangeWatch::data_version() { return single_value(conn_.native_handle(), "PRAGMA data_version"); }

bool ChangeWatch::current() {
    if (!following()) return false;
    // data_version moves for commits by other connections, so this connection's own writes do not
    // count here.
    if (data_version() != data_version_) {
        state_ = State::Stale;
        return false;
    }
    verified_epoch_ = transaction_epoch_;
    return true;
}

}  // namespace veskar::search
