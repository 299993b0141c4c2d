#pragma once

// A thin RAII layer over SQLite's C API. Statements are prepared once per connection and reused;
// every value is bound. Transactions follow one rule: the first data-changing statement after a
// commit opens a transaction that stays open until the next commit, so a whole scan can be one
// transaction while schema statements take effect at once.

#include "app/utils/errors.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace veskar::db {

// A database failure; its message is SQLite's own text.
class DatabaseError : public Failure {
public:
    DatabaseError(const QString& message, int code) : Failure(message), code_(code) {}
    int code() const { return code_; }
    // What the result code means for the user's catalogue (damaged, full disk, busy, …).
    QString cause() const override;

private:
    int code_;
};

class Connection;

class Statement {
public:
    Statement(Connection& connection, sqlite3_stmt* handle, bool opens_transaction);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    void bind(int index, std::int64_t value);
    void bind(int index, int value) { bind(index, std::int64_t(value)); }
    void bind(int index, double value);
    void bind(int index, const QString& value);
    void bind(int index, const std::optional<QString>& value);
    void bind(int index, const std::optional<std::int64_t>& value);
    void bind_null(int index);

    template <typename... Args>
    void bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
    }

    // Advances; true while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run() { while (step()) {} }
    void reset();

    int column_count() const;
    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<QString> optional_text(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;

    // Rows are addressable by column name as well.
    int column(std::string_view name) const;
    std::int64_t int64(std::string_view name) const { return int64(column(name)); }
    QString text(std::string_view name) const { return text(column(name)); }
    std::optional<QString> optional_text(std::string_view name) const { return optional_text(column(name)); }
    std::optional<std::int64_t> optional_int64(std::string_view name) const { return optional_int64(column(name)); }
    bool is_null(std::string_view name) const { return is_null(column(name)); }

private:
    Connection& connection_;
    sqlite3_stmt* handle_;
    bool opens_transaction_;
    mutable std::unordered_map<std::string, int> names_;
};

// A cached statement in use: reset and unbound when it goes out of scope, ready for the next user.
class Query {
public:
    explicit Query(Statement& statement) : statement_(&statement) {}
    ~Query();
    Query(Query&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query& operator=(Query&&) = delete;

    Statement* operator->() const { return statement_; }
    Statement& operator*() const { return *statement_; }

private:
    Statement* statement_;
};

class Connection {
public:
    // Opens (creating when absent) the database file with foreign keys on and a busy timeout.
    static std::unique_ptr<Connection> open(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The catalogue (this connection, the repositories over it and the search index that follows
    // its writes) serves one thread at a time. Every use holds a Use for its whole span: a service
    // call of the interface thread, a whole folder scan on the scan's thread. A use from another
    // thread waits until the current one has ended, so a search can never meet a scan half-way
    // (see app/utils/background.h for which thread does what). Recursive: a service may call
    // another.
    class Use {
    public:
        explicit Use(Connection& conn) : lock_(conn.use_mutex_) {}

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };

    // A prepared statement for this SQL text, prepared on first use and reused afterwards.
    Query query(std::string_view sql);
    // Runs SQL text without parameters (schema statements, pragmas).
    void exec(std::string_view sql);

    // Ends the open transaction durably; while a SingleCommit is alive the commit waits for it.
    void commit();
    void rollback();
    // Rolls the open transaction back and ignores any error: used while a failure is on its way out.
    void rollback_quietly() noexcept;
    bool in_transaction() const;
    void close();
    bool is_open() const { return db_ != nullptr; }

    std::int64_t last_insert_rowid() const;
    int changes() const;
    const QString& path() const { return path_; }

    // Milliseconds a statement waits for another process's lock before it fails with "database is locked".
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    [[noreturn]] void raise(int code) const;
    void begin_if_needed();

    // The underlying handle, for what the wrapper does not cover (hooks, functions).
    sqlite3* native_handle() const { return db_; }
    // How often a savepoint's writes were undone inside a transaction. SQLite tells its rollback
    // hook about whole transactions only; a copy of the tables in memory needs to know of these too.
    std::uint64_t savepoint_rollbacks() const { return savepoint_rollbacks_; }

private:
    friend class SingleCommit;
    friend class Savepoint;
    Connection(sqlite3* db, QString path);

    sqlite3* db_;
    QString path_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
    int commit_holds_ = 0;
    std::recursive_mutex use_mutex_;
    std::uint64_t savepoint_rollbacks_ = 0;
};

// Guards a write: when the scope is left by a failure (a refused statement, "database is locked",
// a commit that fails), the connection's open transaction is rolled back, so that the failing
// write neither keeps the write lock nor leaves half its work for a later commit to make durable.
class RollbackOnFailure {
public:
    explicit RollbackOnFailure(Connection& conn) : conn_(conn), failures_(std::uncaught_exceptions()) {}
    ~RollbackOnFailure() {
        if (std::uncaught_exceptions() > failures_) conn_.rollback_quietly();
    }
    RollbackOnFailure(const RollbackOnFailure&) = delete;
    RollbackOnFailure& operator=(const RollbackOnFailure&) = delete;

private:
    Connection& conn_;
    int failures_;
};

// One file's (or one item's) writes inside a larger transaction: when they fail part-way they are
// undone alone, and what the transaction held before stays pending.
class Savepoint {
public:
    explicit Savepoint(Connection& conn);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();

private:
    Connection& conn_;
    bool released_ = false;
};

// Makes several operations that each commit land in one commit: commits asked for while it lives
// wait for its own commit(). Left without commit() (a failure), it rolls the transaction back.
class SingleCommit {
public:
    explicit SingleCommit(Connection& conn) : conn_(conn) { ++conn_.commit_holds_; }
    ~SingleCommit();
    SingleCommit(const SingleCommit&) = delete;
    SingleCommit& operator=(const SingleCommit&) = delete;

    void commit();

private:
    Connection& conn_;
    bool done_ = false;
};

}  // namespace veskar::db
