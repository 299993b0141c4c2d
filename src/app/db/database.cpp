/*
 * Opens the SQLite catalogue and brings its schema up to date. initialize_database checks the
 * stored version, switches the journal mode, then runs table and index creation, column
 * migrations, generation triggers and the administrator's seeding in one transaction, on a
 * connection it closes at the end. get_connection prepares the folders and the file's permissions
 * and returns an open connection to the caller. The helpers with a leading underscore take a
 * connection and leave committing to their caller. The steps can be repeated at each start, since
 * they test for what exists before adding it.
 */
#include "app/db/database.h"

#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"
#include "app/utils/security.h"
#include "app/utils/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <string>

namespace veskar::db {
namespace {

// Tables in creation order. The texts are fixed; no outside value reaches them.
const char* const TABLES[] = {
    R"(CREATE TABLE IF NOT EXISTS users (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        username TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        password_salt TEXT NOT NULL,
        role TEXT NOT NULL,
        force_password_change INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        last_login_at TEXT
    ))",
    R"(CREATE TABLE IF NOT EXISTS indexed_directories (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        path TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL,
        last_scan_at TEXT,
        last_scan_status TEXT,
        last_scan_duration_ms INTEGER,
        last_scan_message TEXT
    ))",
    R"(CREATE TABLE IF NOT EXISTS indexed_files (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        directory_id INTEGER NOT NULL,
        file_name TEXT NOT NULL,
        file_path TEXT NOT NULL UNIQUE,
        file_ext TEXT NOT NULL,
        size_bytes INTEGER NOT NULL,
        modified_at TEXT NOT NULL,
        indexed_at TEXT NOT NULL,
        FOREIGN KEY(directory_id) REFERENCES indexed_directories(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS file_content_index (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        file_id INTEGER NOT NULL,
        file_path TEXT NOT NULL,
        source_label TEXT NOT NULL,
        content_text TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(file_id) REFERENCES indexed_files(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS recent_opened_files (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        file_path TEXT NOT NULL UNIQUE,
        file_name TEXT NOT NULL,
        opened_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS recent_exports (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        file_path TEXT NOT NULL UNIQUE,
        file_name TEXT NOT NULL,
        source_file_path TEXT,
        exported_at TEXT NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS user_preferences (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL,
        preference_key TEXT NOT NULL,
        preference_value TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        UNIQUE(user_id, preference_key),
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS directory_scan_history (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        directory_id INTEGER NOT NULL,
        directory_path TEXT NOT NULL,
        started_at TEXT NOT NULL,
        finished_at TEXT NOT NULL,
        duration_ms INTEGER NOT NULL,
        status TEXT NOT NULL,
        added_count INTEGER NOT NULL DEFAULT 0,
        updated_count INTEGER NOT NULL DEFAULT 0,
        failure_summary TEXT,
        error_excerpt TEXT,
        FOREIGN KEY(directory_id) REFERENCES indexed_directories(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS saved_field_selection_presets (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        scope_type TEXT NOT NULL,
        scope_value TEXT NOT NULL,
        fields_json TEXT NOT NULL,
        note TEXT NOT NULL DEFAULT '',
        last_used_at TEXT,
        usage_count INTEGER NOT NULL DEFAULT 0,
        is_pinned INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        UNIQUE(user_id, name),
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS saved_filter_presets (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        keyword TEXT NOT NULL DEFAULT '',
        time_filter_enabled INTEGER NOT NULL DEFAULT 0,
        date_range_mode TEXT NOT NULL DEFAULT 'last_7_days',
        start_date TEXT,
        end_date TEXT,
        directory_paths_json TEXT NOT NULL DEFAULT '[]',
        note TEXT NOT NULL DEFAULT '',
        last_used_at TEXT,
        usage_count INTEGER NOT NULL DEFAULT 0,
        is_pinned INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        UNIQUE(user_id, name),
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS saved_export_naming_presets (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        mode TEXT NOT NULL,
        prefix TEXT NOT NULL DEFAULT '',
        suffix TEXT NOT NULL DEFAULT '',
        include_datetime INTEGER NOT NULL DEFAULT 1,
        note TEXT NOT NULL DEFAULT '',
        last_used_at TEXT,
        usage_count INTEGER NOT NULL DEFAULT 0,
        is_pinned INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        UNIQUE(user_id, name),
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS saved_directory_group_presets (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        directory_paths_json TEXT NOT NULL,
        note TEXT NOT NULL DEFAULT '',
        last_used_at TEXT,
        usage_count INTEGER NOT NULL DEFAULT 0,
        is_pinned INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        UNIQUE(user_id, name),
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS last_task_snapshot (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL UNIQUE,
        search_json TEXT NOT NULL,
        fields_json TEXT NOT NULL,
        export_naming_json TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS operation_logs (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL,
        action_type TEXT NOT NULL,
        preset_type TEXT NOT NULL DEFAULT '',
        object_summary TEXT NOT NULL DEFAULT '',
        result_status TEXT NOT NULL,
        message TEXT NOT NULL DEFAULT '',
        detail_json TEXT NOT NULL DEFAULT '{}',
        created_at TEXT NOT NULL,
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    R"(CREATE TABLE IF NOT EXISTS import_recovery_snapshots (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL UNIQUE,
        created_at TEXT NOT NULL,
        expires_at TEXT NOT NULL,
        source_summary TEXT NOT NULL DEFAULT '',
        snapshot_json TEXT NOT NULL,
        consumed INTEGER NOT NULL DEFAULT 0,
        FOREIGN KEY(user_id) REFERENCES users(id) ON DELETE CASCADE
    ))",
    // One row: how often the file tables changed, and a random name of this catalogue. The search
    // index kept on disk beside the catalogue is only read when both still match it.
    R"(CREATE TABLE IF NOT EXISTS catalogue_generation (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        generation INTEGER NOT NULL,
        catalogue_id TEXT NOT NULL
    ))",
};

// Positions in TABLES counted from 0, so operation_logs, the fourteenth entry, is 13. Nothing
// checks them against the array: a table inserted in the middle shifts the later ones, and
// _apply_migrations would then run the wrong statement. Append new tables at the end or adjust
// these.
constexpr int TABLE_OPERATION_LOGS = 13;
constexpr int TABLE_IMPORT_RECOVERY = 14;
constexpr int TABLE_FILE_CONTENT = 3;
constexpr int TABLE_GENERATION = 15;

// This list runs before the column migrations, so it may only name columns that older tables
// already have. An index on a column from COLUMN_MIGRATIONS, such as last_used_at, would fail on
// an old catalogue and undo the whole start-up transaction.
const char* const INDEXES[] = {
    "CREATE INDEX IF NOT EXISTS idx_files_name ON indexed_files(file_name)",
    "CREATE INDEX IF NOT EXISTS idx_files_modified_at ON indexed_files(modified_at)",
    "CREATE INDEX IF NOT EXISTS idx_file_content_file ON file_content_index(file_id)",
    "CREATE INDEX IF NOT EXISTS idx_file_content_path ON file_content_index(file_path)",
    "CREATE INDEX IF NOT EXISTS idx_recent_opened_at ON recent_opened_files(opened_at)",
    "CREATE INDEX IF NOT EXISTS idx_recent_exported_at ON recent_exports(exported_at)",
    "CREATE INDEX IF NOT EXISTS idx_user_preferences_key ON user_preferences(user_id, preference_key)",
    "CREATE INDEX IF NOT EXISTS idx_scan_history_dir ON directory_scan_history(directory_id, started_at)",
    "CREATE INDEX IF NOT EXISTS idx_scan_history_status ON directory_scan_history(status, started_at)",
    "CREATE INDEX IF NOT EXISTS idx_field_presets_user ON saved_field_selection_presets(user_id, updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_filter_presets_user ON saved_filter_presets(user_id, updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_export_naming_presets_user ON saved_export_naming_presets(user_id, updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_directory_group_presets_user ON saved_directory_group_presets(user_id, updated_at)",
    "CREATE INDEX IF NOT EXISTS idx_operation_logs_recent ON operation_logs(user_id, created_at)",
};

// Every write to the tables the search index reads advances the generation in the same
// transaction, whoever writes: this program, its command-line tool or any other.
const char* const GENERATION_TRIGGERS[] = {
    "CREATE TRIGGER IF NOT EXISTS generation_files_insert AFTER INSERT ON indexed_files "
    "BEGIN UPDATE catalogue_generation SET generation = generation + 1; END",
    "CREATE TRIGGER IF NOT EXISTS generation_files_update AFTER UPDATE ON indexed_files "
    "BEGIN UPDATE catalogue_generation SET generation = generation + 1; END",
    "CREATE TRIGGER IF NOT EXISTS generation_files_delete AFTER DELETE ON indexed_files "
    "BEGIN UPDATE catalogue_generation SET generation = generation + 1; END",
    "CREATE TRIGGER IF NOT EXISTS generation_content_insert AFTER INSERT ON file_content_index "
    "BEGIN UPDATE catalogue_generation SET generation = generation + 1; END",
    "CREATE TRIGGER IF NOT EXISTS generation_content_update AFTER UPDATE ON file_content_index "
    "BEGIN UPDATE catalogue_generation SET generation = generation + 1; END",
    "CREATE TRIGGER IF NOT EXISTS generation_content_delete AFTER DELETE ON file_content_index "
    "BEGIN UPDATE catalogue_generation SET generation = generation + 1; END",
};

// Positions in INDEXES, from 0 as well: the two file_content_index entries are 2 and 3, and the
// operation_logs entry is last at 13.
constexpr int INDEX_FILE_CONTENT_FILE = 2;
constexpr int INDEX_FILE_CONTENT_PATH = 3;
constexpr int INDEX_OPERATION_LOGS = 13;

// One column that older catalogues may lack. The definition is spliced into ALTER TABLE as it
// stands, so it must be valid SQL; SQLite accepts NOT NULL on an added column only with a default
// that is not null.
struct ColumnMigration {
    const char* table;
    const char* column;
    const char* definition;
};

// CREATE TABLE IF NOT EXISTS leaves an existing table alone, so a column added to TABLES later
// reaches old catalogues only through an entry here. Keep each definition equal to the one in
// TABLES, or new and upgraded catalogues will differ.
const ColumnMigration COLUMN_MIGRATIONS[] = {
    {"operation_logs", "detail_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"users", "force_password_change", "INTEGER NOT NULL DEFAULT 0"},
    {"indexed_directories", "last_scan_at", "TEXT"},
    {"indexed_directories", "last_scan_status", "TEXT"},
    {"indexed_directories", "last_scan_duration_ms", "INTEGER"},
    {"indexed_directories", "last_scan_message", "TEXT"},
    {"saved_field_selection_presets", "note", "TEXT NOT NULL DEFAULT ''"},
    {"saved_field_selection_presets", "last_used_at", "TEXT"},
    {"saved_field_selection_presets", "usage_count", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_field_selection_presets", "is_pinned", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_filter_presets", "note", "TEXT NOT NULL DEFAULT ''"},
    {"saved_filter_presets", "last_used_at", "TEXT"},
    {"saved_filter_presets", "usage_count", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_filter_presets", "is_pinned", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_export_naming_presets", "note", "TEXT NOT NULL DEFAULT ''"},
    {"saved_export_naming_presets", "last_used_at", "TEXT"},
    {"saved_export_naming_presets", "usage_count", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_export_naming_presets", "is_pinned", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_directory_group_presets", "note", "TEXT NOT NULL DEFAULT ''"},
    {"saved_directory_group_presets", "last_used_at", "TEXT"},
    {"saved_directory_group_presets", "usage_count", "INTEGER NOT NULL DEFAULT 0"},
    {"saved_directory_group_presets", "is_pinned", "INTEGER NOT NULL DEFAULT 0"},
};

// Identifiers for the pragma and ALTER TABLE come only from the fixed list above; quoting them
// keeps even that list from changing the statement's shape.
QString quoted_identifier(const QString& name) {
    // Doubling the quotes follows SQL's rule: a"b becomes "a""b", still one identifier.
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The catalogue holds text copied out of private files and the password hash: a new file is
// created for the owner alone, and an existing one, with any journal SQLite left beside it, is
// tightened. SQLite gives the journals it creates later the database file's permissions.
void make_private(const QString& file) {
    if (!QFileInfo::exists(file)) {
        QFile created(file);
        // Append matters: WriteOnly alone would truncate, and another process may have created the
        // file since the check above. SQLite accepts the empty file left behind as a new database.
        if (created.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            created.close();
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) platform::restrict_to_owner(file + QLatin1String(suffix));
}

// user_version is a number in the database header that SQLite leaves to the application. A file
// that was never stamped reports 0, the same as the fallback here.
std::int64_t stored_schema_version(Connection& conn) {
    auto version = conn.query("PRAGMA user_version");
    return version->step() ? version->int64(0) : 0;
}

// The write-ahead log lets searches and listings read while another process writes, and lets a
// write commit while another process reads. The mode is kept in the file, so it is set once; a
// file that cannot switch now (another process has it open in the old mode) still works and
// switches at a later start.
void use_write_ahead_log(Connection& conn) {
    {
        // The block ends this statement before the switch below, since SQLite refuses to enter WAL
        // while another statement on the connection is still active.
        auto mode = conn.query("PRAGMA journal_mode");
        if (mode->step() && mode->text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) return;
    }
    try {
        conn.exec("PRAGMA journal_mode = WAL");
    } catch (const DatabaseError& error) {
        logging::log(logging::Level::Warning, QStringLiteral("database"),
                     QStringLiteral("The catalogue stays in rollback-journal mode for now: %1").arg(error.message()));
    }
}

}  // namespace

// Hands the caller sole ownership of a new connection. It does not create or check the schema, so
// initialize_database has to have run on the same file first.
std::unique_ptr<Connection> get_connection(const QString& path) {
    const QString file = path.isEmpty() ? settings::DB_PATH() : path;
    settings::ensure_runtime_dirs();
    // Must precede the open: SQLite would otherwise create a missing file with its own default
    // permissions.
    make_private(file);
    return Connection::open(file);
}

void initialize_database(const QString& path) {
    const QString file = path.isEmpty() ? settings::DB_PATH() : path;
    settings::ensure_runtime_dirs();
    auto conn = get_connection(file);
    // A catalogue written by a newer version may hold what this one would spoil: it is refused
    // before anything is written to it.
    if (stored_schema_version(*conn) > SCHEMA_VERSION) {
        conn->close();
        throw Failure(QStringLiteral("资料库由更新版本的软件创建，本版本无法打开：%1").arg(QDir::toNativeSeparators(file)));
    }
    // Has to come before BEGIN, because SQLite cannot change to or from WAL inside a transaction.
    // It also lies outside the try block, as there is nothing to roll back yet.
    use_write_ahead_log(*conn);
    try {
        // The schema statements, the migrations, the seeding and the version land together or not
        // at all. The transaction starts deferred: a start with nothing to change only reads, and
        // never waits for another process that is writing.
        conn->exec("BEGIN");
        for (const char* sql : TABLES) conn->exec(sql);
        for (const char* sql : INDEXES) conn->exec(sql);
        // Migrations go before seeding: the seeding query reads users.force_password_change, a
        // column that an old catalogue gets only in this step.
        _apply_migrations(*conn);
        _seed_default_admin(*conn);
        if (stored_schema_version(*conn) != SCHEMA_VERSION)
            conn->exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
        conn->commit();
    } catch (...) {
        // Undoes the statements since BEGIN; the bare throw then passes the original exception on
        // with its type intact.
        conn->rollback_quietly();
        throw;
    }
    conn->close();
}

// Repeats some creation statements that initialize_database has just run; IF NOT EXISTS makes them
// change nothing there. The other tables named in COLUMN_MIGRATIONS must exist already, because
// adding a column to a missing table fails.
void _apply_migrations(Connection& conn) {
    conn.exec(TABLES[TABLE_OPERATION_LOGS]);
    conn.exec(TABLES[TABLE_IMPORT_RECOVERY]);
    conn.exec(INDEXES[INDEX_OPERATION_LOGS]);
    conn.exec(TABLES[TABLE_FILE_CONTENT]);
    conn.exec(INDEXES[INDEX_FILE_CONTENT_FILE]);
    conn.exec(INDEXES[INDEX_FILE_CONTENT_PATH]);
    // Each entry is tested on its own, so a catalogue that lacks only some columns gets just
    // those.
    for (const ColumnMigration& migration : COLUMN_MIGRATIONS)
        _ensure_column(conn, QString::fromLatin1(migration.table), QString::fromLatin1(migration.column),
                       QString::fromLatin1(migration.definition));
    _ensure_generation(conn);
}

// Sets up change counting for the file tables. A trigger fires once for each row, so inserting
// three files and one content row for each takes generation from 0 to 6. Both file tables must
// exist, since SQLite will not attach a trigger to a missing table.
void _ensure_generation(Connection& conn) {
    conn.exec(TABLES[TABLE_GENERATION]);
    // The updates have no WHERE clause; the CHECK on id allows a single row, so they can only
    // touch that one. Until the row below is inserted they change nothing.
    for (const char* sql : GENERATION_TRIGGERS) conn.exec(sql);
    {
        // Read first: a start with nothing to change writes nothing.
        auto row = conn.query("SELECT COUNT(*) FROM catalogue_generation");
        // An existing row keeps both its count and its catalogue_id: a new id would no longer
        // match a search index saved on disk earlier.
        if (row->step() && row->int64(0) > 0) return;
    }
    auto insert = conn.query("INSERT INTO catalogue_generation (id, generation, catalogue_id) VALUES (1, 0, ?1)");
    // generate_salt serves here as a source of random text for catalogue_id; no password is
    // involved.
    insert->bind(1, generate_salt());
    insert->run();
}

// Adds the column unless the table already lists it. The name comparison is exact, while SQLite
// ignores case in column names and rejects a duplicate, so entries must be spelled exactly as in
// TABLES.
void _ensure_column(Connection& conn, const QString& table, const QString& column, const QString& definition) {
    {
        auto info = conn.query("SELECT name FROM pragma_table_info(?1)");
        info->bind(1, table);
        while (info->step())
            if (info->text(0) == column) return;
    }
    // ALTER TABLE cannot bind names, so the text is assembled, for example: ALTER TABLE "users"
    // ADD COLUMN "force_password_change" INTEGER NOT NULL DEFAULT 0. Existing rows then read the
    // default, here 0.
    conn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                  .arg(quoted_identifier(table), quoted_identifier(column), definition)
                  .toStdString());
}

// Makes sure an account under DEFAULT_ADMIN_USERNAME exists. The test is by name, not for an empty
// table, so a catalogue with other users but no such name gets the account too. As username is
// UNIQUE, an existing account must take the other path.
void _seed_default_admin(Connection& conn) {
    // The values are copied out so that the select is finished before an update or insert on users
    // runs.
    std::optional<AdminRow> admin;
    {
        // Column order matters: AdminRow is filled by position, with the salt before the hash.
        auto select = conn.query(
            "SELECT id, password_salt, password_hash, force_password_change FROM users WHERE username = ?1");
        select->bind(1, settings::DEFAULT_ADMIN_USERNAME);
        if (select->step())
            admin = AdminRow{select->int64(0), select->text(1), select->text(2), select->int64(3)};
    }
    if (admin) {
        _migrate_legacy_admin_password(conn, *admin);
        return;
    }
    // The hash is made with this salt and both are stored, because verify_password needs the pair
    // to check a password.
    const QString salt = generate_salt();
    const QString hash = hash_password(settings::DEFAULT_ADMIN_PASSWORD, salt);
    // The literal 1 sets force_password_change, marking the default password as one to be
    // replaced; last_login_at starts as NULL.
    auto insert = conn.query(
        "INSERT INTO users (username, password_hash, password_salt, role, force_password_change, created_at, "
        "last_login_at) VALUES (?1, ?2, ?3, 'admin', 1, ?4, NULL)");
    insert->bind_all(settings::DEFAULT_ADMIN_USERNAME, hash, salt, utc_now_text());
    insert->run();
}

// Sorts an existing account into three cases. With the legacy password it gets the current default
// and the flag; with the current default and flag 0 it gets only the flag; otherwise it stays
// untouched. A second start right after either update finds flag 1 and no legacy password, so it
// writes nothing.
void _migrate_legacy_admin_password(Connection& conn, const AdminRow& row) {
    if (verify_password(settings::LEGACY_ADMIN_PASSWORD, row.password_salt, row.password_hash)) {
        const QString salt = generate_salt();
        const QString hash = hash_password(settings::DEFAULT_ADMIN_PASSWORD, salt);
        // Hash and salt change in one statement, as a new hash beside the old salt would no longer
        // verify.
        auto update = conn.query(
            "UPDATE users SET password_hash = ?1, password_salt = ?2, force_password_change = 1 WHERE id = ?3");
        update->bind_all(hash, salt, row.id);
        update->run();
        return;
    }
    // A flag that is set already is not written again: a start with nothing to change writes nothing.
    if (row.force_password_change == 0 &&
        verify_password(settings::DEFAULT_ADMIN_PASSWORD, row.password_salt, row.password_hash)) {
        // Reached only with the default password and a flag of 0; hash and salt still belong
        // together and are left alone.
        auto update = conn.query("UPDATE users SET force_password_change = 1 WHERE id = ?1");
        update->bind(1, row.id);
        update->run();
    }
}

}  // namespace veskar::db
