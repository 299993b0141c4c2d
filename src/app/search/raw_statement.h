#pragma once

// A statement of the search's own on the connection's handle: reading the catalogue wants raw
// text bytes, which the db wrapper would turn into QString first.

#include "app/db/sqlite.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace veskar::search {

class RawStatement {
public:
    RawStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~RawStatement() { sqlite3_finalize(stmt_); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail();
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view bytes(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string_view(data, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string_view();
    }
    QString text(int column) const {
        const std::string_view b = bytes(column);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }

private:
    [[noreturn]] void fail() const {
        throw db::DatabaseError(QString::fromUtf8(sqlite3_errmsg(db_)), sqlite3_errcode(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The first column of the first row (0 without rows).
inline std::int64_t single_value(sqlite3* db, const char* sql) {
    RawStatement statement(db, sql);
    return statement.step() ? statement.int64(0) : 0;
}

}  // namespace veskar::search
