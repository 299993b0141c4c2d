/*
 * Runs SQL against one SQLite handle and turns failing result codes into DatabaseError. A
 * statement's text is looked up in the connection's cache, prepared if new, and lent out as a
 * Query; the caller binds, steps and reads columns before the Query ends and resets it. Stepping
 * or executing a data change first opens a transaction if none is open, and commit() ends it.
 * Savepoint undoes part of that transaction, while SingleCommit holds back commits through
 * commit_holds_, which the connection checks on each commit.
 */
#include "app/db/sqlite.h"

#include <QDir>

#include <sqlite3.h>

#include <cctype>

namespace veskar::db {
namespace {

// Data-changing statements open the implicit transaction; everything else runs as it is.
bool is_data_change(std::string_view sql) {
    // The leading word alone decides, in upper or lower case: " insert into t" yields INSERT. Text
    // that starts with WITH or a comment therefore opens no transaction by itself.
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

}  // namespace

QString DatabaseError::cause() const {
    // The low byte is the primary code, so an extended code still finds its case: 266 & 0xFF is
    // 10, SQLITE_IOERR.
    switch (code_ & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return causes::DAMAGED_CATALOGUE;
    case SQLITE_FULL: return causes::DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return causes::NO_PERMISSION;
    case SQLITE_CANTOPEN: return causes::CATALOGUE_UNOPENABLE;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return causes::CATALOGUE_BUSY;
    case SQLITE_IOERR: return causes::DISK_IO;
    case SQLITE_NOMEM: return causes::OUT_OF_MEMORY;
    default: return QStringLiteral("资料库操作失败");
    }
}

Statement::Statement(Connection& connection, sqlite3_stmt* handle, bool opens_transaction)
    : connection_(connection), handle_(handle), opens_transaction_(opens_transaction) {}

Statement::~Statement() { sqlite3_finalize(handle_); }

void Statement::bind(int index, std::int64_t value) {
    if (const int rc = sqlite3_bind_int64(handle_, index, value); rc != SQLITE_OK) connection_.raise(rc);
}

void Statement::bind(int index, double value) {
    if (const int rc = sqlite3_bind_double(handle_, index, value); rc != SQLITE_OK) connection_.raise(rc);
}

void Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 dies when this
    // method returns.
    const int rc = sqlite3_bind_text64(handle_, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) connection_.raise(rc);
}

void Statement::bind(int index, const std::optional<QString>& value) {
    if (value) bind(index, *value);
    else bind_null(index);
}

void Statement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value) bind(index, *value);
    else bind_null(index);
}

void Statement::bind_null(int index) {
    if (const int rc = sqlite3_bind_null(handle_, index); rc != SQLITE_OK) connection_.raise(rc);
}

bool Statement::step() {
    if (opens_transaction_) connection_.begin_if_needed();
    const int rc = sqlite3_step(handle_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(handle_)));
    sqlite3_reset(handle_);
    throw DatabaseError(message, rc);
}

void Statement::reset() {
    sqlite3_reset(handle_);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter the next user leaves
    // out NULL instead of stale.
    sqlite3_clear_bindings(handle_);
}

int Statement::column_count() const { return sqlite3_column_count(handle_); }
bool Statement::is_null(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(handle_, column); }
double Statement::real(int column) const { return sqlite3_column_double(handle_, column); }

QString Statement::text(int column) const {
    // The text must be fetched before the byte count, because fetching may convert the value to
    // UTF-8 and change its length.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    const int size = sqlite3_column_bytes(handle_, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

std::optional<QString> Statement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return int64(column);
}

int Statement::column(std::string_view name) const {
    // Built on the first lookup by name and kept with the statement. emplace keeps the first of
    // duplicate names, so with two columns called id the name finds the left one.
    if (names_.empty()) {
        const int count = sqlite3_column_count(handle_);
        for (int i = 0; i < count; ++i) names_.emplace(sqlite3_column_name(handle_, i), i);
    }
    const auto found = names_.find(std::string(name));
    if (found == names_.end())
        throw DatabaseError(QStringLiteral("no such column: %1").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))),
                            SQLITE_ERROR);
    return found->second;
}

Query::~Query() {
    if (statement_) statement_->reset();
}

Connection::Connection(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

Connection::~Connection() { close(); }

std::unique_ptr<Connection> Connection::open(const QString& path) {
    sqlite3* db = nullptr;
    const QByteArray name = QDir::toNativeSeparators(path).toUtf8();
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the handle, so threads that share it
    // depend on Use.
    const int rc = sqlite3_open_v2(name.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(message, rc);
    }
    std::unique_ptr<Connection> connection(new Connection(db, path));
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    connection->exec("PRAGMA foreign_keys = ON");
    return connection;
}

Query Connection::query(std::string_view sql) {
    if (!db_) throw DatabaseError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE);
    // The statement cache is shared by every thread that reaches this connection; a caller that
    // already holds Use takes the lock again at no cost.
    const Use use(*this);
    std::string key(sql);
    auto found = statements_.find(key);
    if (found == statements_.end()) {
        sqlite3_stmt* handle = nullptr;
        const int rc = sqlite3_prepare_v3(db_, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
        if (rc != SQLITE_OK) raise(rc);
        auto statement = std::make_unique<Statement>(*this, handle, is_data_change(key));
        found = statements_.emplace(std::move(key), std::move(statement)).first;
    }
    // Callers asking for the same text share one Statement, so an inner Query with that text would
    // reset the outer one's rows. The lock taken above ends here too; stepping needs the caller's
    // own Use.
    return Query(*found->second);
}

void Connection::exec(std::string_view sql) {
    if (!db_) throw DatabaseError(QStringLiteral("Cannot operate on a closed database."), SQLITE_MISUSE);
    // BEGIN is itself no data change, so the call back into exec() from begin_if_needed() goes no
    // deeper.
    if (is_data_change(sql)) begin_if_needed();
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw DatabaseError(message, rc);
    }
}

void Connection::begin_if_needed() {
    if (db_ && sqlite3_get_autocommit(db_)) exec("BEGIN");
}

bool Connection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

void Connection::commit() {
    if (commit_holds_ > 0) return;
    if (in_transaction()) exec("COMMIT");
}

void Connection::rollback() {
    if (in_transaction()) exec("ROLLBACK");
}

void Connection::rollback_quietly() noexcept {
    // Calls SQLite directly, since exec() could throw out of a noexcept function.
    if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Savepoint::Savepoint(Connection& conn) : conn_(conn) {
    // Opened inside the connection's transaction, so that releasing it never commits.
    conn_.begin_if_needed();
    conn_.query("SAVEPOINT piece")->run();
}

Savepoint::~Savepoint() {
    if (released_ || !conn_.in_transaction()) return;
    ++conn_.savepoint_rollbacks_;
    try {
        // ROLLBACK TO undoes the writes but keeps the savepoint on the stack; RELEASE then removes
        // it.
        conn_.query("ROLLBACK TO piece")->run();
        conn_.query("RELEASE piece")->run();
    } catch (const DatabaseError&) {
        // SQLite may have ended the whole transaction already; then there is nothing to undo here.
    }
}

void Savepoint::release() {
    conn_.query("RELEASE piece")->run();
    // Set only after RELEASE succeeded, so a failure leaves the destructor to undo the writes.
    released_ = true;
}

SingleCommit::~SingleCommit() {
    if (done_) return;
    --conn_.commit_holds_;
    conn_.rollback_quietly();
}

void SingleCommit::commit() {
    if (done_) return;
    // Marked first so that a throwing commit does not make the destructor lower the count twice.
    // When nested, the inner call lowers 2 to 1 and commits nothing; the outer one reaches 0 and
    // commits.
    done_ = true;
    --conn_.commit_holds_;
    try {
        conn_.commit();
    } catch (...) {
        conn_.rollback_quietly();
        throw;
    }
}

void Connection::close() {
    if (!db_) return;
    // Statements must be finalized while the handle lives. No Query may outlast this, as its
    // destructor would touch a destroyed Statement.
    statements_.clear();
    // Closing discards an open transaction, as a crash would.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

void Connection::raise(int code) const {
    // sqlite3_errmsg describes the latest call on the handle, so raise() has to follow the failing
    // call directly.
    throw DatabaseError(QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)), code);
}

}  // namespace veskar::db
