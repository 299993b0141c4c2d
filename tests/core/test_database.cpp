// Schema creation, migrations, administrator seeding, password hashing and the transaction rule.

#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/utils/security.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QTest>

#include <sys/stat.h>

using namespace veskar;

namespace {

// Ordering by rowid lists the names as they were created, so the expected lists below also fix the
// order of creation. The filter leaves out SQLite's own entries, such as sqlite_sequence and the
// automatic indexes behind UNIQUE columns.
QStringList names_of(db::Connection& conn, const char* type) {
    auto q = conn.query("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
    q->bind(1, QString::fromLatin1(type));
    QStringList names;
    while (q->step()) names.append(q->text(0));
    return names;
}

QStringList columns_of(db::Connection& conn, const QString& table) {
    auto q = conn.query("SELECT name FROM pragma_table_info(?1)");
    q->bind(1, table);
    QStringList names;
    while (q->step()) names.append(q->text(0));
    return names;
}

}  // namespace

// The tests share one temporary folder, but init() gives each test, and each data row, a database
// file of its own. What one test leaves in its database cannot reach another.
class TestDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Has the same name as the namespace. That works because a name before :: is looked up among
    // namespaces and types only, so db::get_connection(db) means the namespace first and this path
    // second.
    QString db;

private Q_SLOTS:
    void init() {
        QVERIFY(dir.isValid());
        // The application derives its runtime folders from the base directory, so it must point
        // into the temporary folder before any test starts a catalogue.
        settings::set_base_dir(dir.path());
        // Static, because the number has to go on counting from one call to the next: t1.db, t2.db
        // and so on.
        static int counter = 0;
        db = dir.filePath(QStringLiteral("t%1.db").arg(++counter));
    }
    // Also runs after a failed test, so a base directory set by one test does not carry over to
    // the next.
    void cleanup() { settings::set_base_dir(QString()); }

    void hash_test_vector() {
        // A fixed result pins the algorithm itself. The checks further down would still pass if
        // hashing and verifying changed together, but stored passwords would then stop working.
        QCOMPARE(hash_password(QStringLiteral("quill507"), QStringLiteral("0123456789abcdef0123456789abcdef")),
                 QStringLiteral("9c91bd4b8efedc47d45e1a1bbad3a2080882034e749264cb923247efd62e99ec"));
        const QString salt = generate_salt();
        // 32 hexadecimal digits stand for 16 bytes.
        QCOMPARE(salt.size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(salt).hasMatch());
        QVERIFY(salt != generate_salt());
        const QString hash = hash_password(QStringLiteral("密码"), salt);
        QVERIFY(verify_password(QStringLiteral("密码"), salt, hash));
        // The extra space at the end must count: passwords are compared as typed, without
        // trimming.
        QVERIFY(!verify_password(QStringLiteral("密码 "), salt, hash));
        // The full hash has 64 digits. A stored value cut to 63 must not match, even though all
        // the digits it has are right.
        QVERIFY(!verify_password(QStringLiteral("密码"), salt, hash.left(63)));
    }

    void new_database_has_schema_and_admin() {
        db::initialize_database(db);
        // The folders are created below the base directory, although the path of the database is
        // passed in explicitly.
        for (const char* folder : {"runtime", "runtime/logs", "runtime/exports", "sample_data"})
            QVERIFY2(QFileInfo(dir.filePath(QString::fromLatin1(folder))).isDir(), folder);
        auto conn = db::get_connection(db);
        // The order is that of creation, see names_of(). A table added to the schema in the middle
        // changes this list as much as a missing one does.
        QCOMPARE(names_of(*conn, "table"),
                 QStringList({"users", "indexed_directories", "indexed_files", "file_content_index",
                              "recent_opened_files", "recent_exports", "user_preferences", "directory_scan_history",
                              "saved_field_selection_presets", "saved_filter_presets", "saved_export_naming_presets",
                              "saved_directory_group_presets", "last_task_snapshot", "operation_logs",
                              "import_recovery_snapshots", "catalogue_generation"}));
        QCOMPARE(names_of(*conn, "index"),
                 QStringList({"idx_files_name", "idx_files_modified_at", "idx_file_content_file",
                              "idx_file_content_path", "idx_recent_opened_at", "idx_recent_exported_at",
                              "idx_user_preferences_key", "idx_scan_history_dir", "idx_scan_history_status",
                              "idx_field_presets_user", "idx_filter_presets_user", "idx_export_naming_presets_user",
                              "idx_directory_group_presets_user", "idx_operation_logs_recent"}));
        QCOMPARE(columns_of(*conn, QStringLiteral("saved_filter_presets")),
                 QStringList({"id", "user_id", "name", "keyword", "time_filter_enabled", "date_range_mode",
                              "start_date", "end_date", "directory_paths_json", "note", "last_used_at", "usage_count",
                              "is_pinned", "created_at", "updated_at"}));
        auto q = conn->query("SELECT username, role, force_password_change, last_login_at, password_salt, "
                             "password_hash, length(created_at) FROM users");
        QVERIFY(q->step());
        QCOMPARE(q->text(0), QStringLiteral("admin"));
        QCOMPARE(q->text(1), QStringLiteral("admin"));
        // The first administrator has a known default password and is therefore told to change it.
        QCOMPARE(q->int64(2), 1);
        QVERIFY(q->is_null(3));
        QVERIFY(verify_password(QStringLiteral("quill507"), q->text(4), q->text(5)));
        // 19 is the length of a time written like 2000-01-01 00:00:00.
        QCOMPARE(q->int64(6), 19);
        // There must be no second user.
        QVERIFY(!q->step());
    }

    // Every kind of write to the file tables advances the generation, inside the writer's own
    // transaction: a rollback takes the step back with the write. Other tables leave it alone.
    void file_writes_advance_the_generation() {
        db::initialize_database(db);
        auto conn = db::get_connection(db);
        // Captures conn by reference, so the lambda goes on working after conn is replaced by a
        // new connection near the end of the test. Without a row it gives -1.
        const auto generation = [&] {
            auto q = conn->query("SELECT generation FROM catalogue_generation");
            return q->step() ? q->int64(0) : -1;
        };
        const auto catalogue_id = [&] {
            auto q = conn->query("SELECT catalogue_id FROM catalogue_generation");
            return q->step() ? q->text(0) : QString();
        };
        const QString id = catalogue_id();
        QCOMPARE(id.size(), 32);
        // The files below need a directory to belong to. It gets id 1, being the first row of a
        // new table. The generation is read after this insert, so only the file writes are
        // counted.
        conn->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/d', 'x')");
        const std::int64_t start = generation();
        // The order matters. The content row refers to the file, so the file comes first. The
        // content is deleted before the file, so that the last delete has nothing to cascade to
        // and each statement changes exactly one row.
        const char* const writes[] = {
            "INSERT INTO indexed_files (directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
            "indexed_at) VALUES (1, 'a', '/d/a', '', 1, 'm', 'i')",
            "UPDATE indexed_files SET size_bytes = 2",
            "INSERT INTO file_content_index (file_id, file_path, source_label, content_text, updated_at) "
            "VALUES (1, '/d/a', 'l', 't', 'u')",
            "UPDATE file_content_index SET content_text = 'u'",
            "DELETE FROM file_content_index",
            "DELETE FROM indexed_files",
        };
        std::int64_t expected = start;
        for (const char* sql : writes) {
            conn->exec(sql);
            // Each statement must add exactly one step, so the six of them end at start + 6.
            QVERIFY2(generation() == ++expected, sql);
        }
        // Keeps the six steps. Without it the rollback below would undo them as well and the count
        // would fall back to where it was before them.
        conn->commit();
        conn->exec("INSERT INTO indexed_files (directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
                   "indexed_at) VALUES (1, 'b', '/d/b', '', 1, 'm', 'i')");
        conn->rollback();
        // The insert had advanced the number inside its transaction, and the rollback took that
        // step back together with the row.
        QCOMPARE(generation(), expected);
        conn->exec("UPDATE indexed_directories SET last_scan_status = 'ok'");
        conn->commit();
        QCOMPARE(generation(), expected);
        // A later start keeps the row as it is.
        conn->close();
        db::initialize_database(db);
        conn = db::get_connection(db);
        QCOMPARE(generation(), expected);
        QCOMPARE(catalogue_id(), id);
    }

    void reserved_defaults() {
        db::initialize_database(db);
        auto conn = db::get_connection(db);
        // Only the columns without a default are given, so the values read below are those of the
        // schema. User 1 is the administrator seeded into the empty table.
        conn->exec("INSERT INTO saved_filter_presets (user_id, name, created_at, updated_at) VALUES (1, 'x', 'a', 'b')");
        auto q = conn->query("SELECT keyword, time_filter_enabled, date_range_mode, directory_paths_json, note, "
                             "usage_count, is_pinned FROM saved_filter_presets");
        QVERIFY(q->step());
        QCOMPARE(q->text(0), QString());
        QCOMPARE(q->int64(1), 0);
        QCOMPARE(q->text(2), QStringLiteral("last_7_days"));
        QCOMPARE(q->text(3), QStringLiteral("[]"));
        QCOMPARE(q->text(4), QString());
        QCOMPARE(q->int64(5), 0);
        QCOMPARE(q->int64(6), 0);
    }

    void admin_password_upgrades_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("flag");
        // The flag is force_password_change, before the start and after it. salt_changes tells
        // whether the start is expected to write a new password.
        QTest::addColumn<bool>("salt_changes");
        QTest::addColumn<int>("flag_after");
        QTest::addColumn<QString>("password_after");
        // The old default is replaced by the current one under a new salt. The current default
        // keeps its hash and only has its flag raised from 0 to 1. A password of the user's own is
        // left alone, whichever way the flag stands.
        QTest::newRow("legacy default") << "Vexor@274" << 0 << true << 1 << "quill507";
        QTest::newRow("current default") << "quill507" << 0 << false << 1 << "quill507";
        QTest::newRow("own password") << "secret" << 0 << false << 0 << "secret";
        QTest::newRow("own password, flag kept") << "secret" << 1 << false << 1 << "secret";
    }
    void admin_password_upgrades() {
        QFETCH(QString, password);
        QFETCH(int, flag);
        QFETCH(bool, salt_changes);
        QFETCH(int, flag_after);
        QFETCH(QString, password_after);
        db::initialize_database(db);
        const QString salt = generate_salt();
        {
            auto conn = db::get_connection(db);
            // No WHERE is needed, since the new catalogue has one user.
            auto u = conn->query("UPDATE users SET password_salt = ?1, password_hash = ?2, force_password_change = ?3");
            u->bind_all(salt, hash_password(password, salt), std::int64_t(flag));
            u->run();
            conn->commit();
        }
        db::initialize_database(db);
        auto conn = db::get_connection(db);
        auto q = conn->query("SELECT password_salt, password_hash, force_password_change FROM users");
        QVERIFY(q->step());
        // A new password comes with a new salt, so comparing the salts shows whether the start has
        // rewritten it.
        QCOMPARE(q->text(0) != salt, salt_changes);
        QCOMPARE(q->int64(2), flag_after);
        QVERIFY(verify_password(password_after, q->text(0), q->text(1)));
        // The start changes the existing administrator and does not add another.
        QVERIFY(!q->step());
    }

    void missing_admin_is_seeded_again() {
        db::initialize_database(db);
        {
            auto conn = db::get_connection(db);
            // Only the name changes; the role stays admin. The start nevertheless seeds a new
            // user, so it goes by the name and not by the role.
            conn->exec("UPDATE users SET username = 'someone'");
            conn->commit();
        }
        db::initialize_database(db);
        auto conn = db::get_connection(db);
        auto q = conn->query("SELECT username FROM users ORDER BY id");
        QStringList names;
        while (q->step()) names.append(q->text(0));
        QCOMPARE(names, QStringList({"someone", "admin"}));
    }

    void old_database_gains_columns() {
        {
            // Builds a catalogue by hand with two tables in an earlier form: users without
            // force_password_change, and directories with three columns and nothing about scans.
            auto conn = db::get_connection(db);
            conn->exec("CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, "
                       "password_hash TEXT NOT NULL, password_salt TEXT NOT NULL, role TEXT NOT NULL, "
                       "created_at TEXT NOT NULL, last_login_at TEXT)");
            conn->exec("CREATE TABLE indexed_directories (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL "
                       "UNIQUE, created_at TEXT NOT NULL)");
            const QString salt = generate_salt();
            // The administrator has a password of its own, so the upgrade of default passwords
            // leaves its flag alone and the 0 read below is the value the new column gives to old
            // rows.
            auto u = conn->query("INSERT INTO users (username, password_hash, password_salt, role, created_at) "
                                 "VALUES ('admin', ?1, ?2, 'admin', 'x'), ('other', 'h', 's', 'user', 'y')");
            u->bind_all(hash_password(QStringLiteral("mine"), salt), salt);
            u->run();
            conn->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/d', 'z')");
            conn->commit();
        }
        db::initialize_database(db);
        auto conn = db::get_connection(db);
        QVERIFY(columns_of(*conn, QStringLiteral("users")).contains(QStringLiteral("force_password_change")));
        // The three columns of the old table have grown to seven.
        QCOMPARE(columns_of(*conn, QStringLiteral("indexed_directories")).size(), 7);
        auto q = conn->query("SELECT force_password_change FROM users ORDER BY id");
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 0);
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 0);
        auto d = conn->query("SELECT last_scan_status FROM indexed_directories");
        QVERIFY(d->step());
        // A directory from before the scan columns has no status at all, neither success nor
        // failure.
        QVERIFY(d->is_null(0));
    }

    void uncommitted_writes_leave_no_trace() {
        db::initialize_database(db);
        {
            auto conn = db::get_connection(db);
            conn->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/a', 'x')");
            // No BEGIN was issued here: the connection opens a transaction by itself before the
            // first write, and it lasts until commit() or rollback().
            QVERIFY(conn->in_transaction());
            conn->exec("CREATE TABLE IF NOT EXISTS users (id INTEGER)");  // schema statements don't commit it
            QVERIFY(conn->in_transaction());
            // Closed without commit, as after a crash.
        }
        // Opened after the writer's connection is gone. SQLite rolls an open transaction back when
        // its connection closes, so the row must be missing.
        auto conn = db::get_connection(db);
        auto q = conn->query("SELECT COUNT(*) FROM indexed_directories");
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 0);
    }

    void cascades_and_foreign_keys() {
        db::initialize_database(db);
        auto conn = db::get_connection(db);
        // The ids are given explicitly so that the rows below can refer to them.
        conn->exec("INSERT INTO indexed_directories (id, path, created_at) VALUES (1, '/a', 'x')");
        conn->exec("INSERT INTO indexed_files (id, directory_id, file_name, file_path, file_ext, size_bytes, "
                   "modified_at, indexed_at) VALUES (1, 1, 'f', '/a/f', '', 0, 'm', 'i')");
        conn->exec("INSERT INTO file_content_index (file_id, file_path, source_label, content_text, updated_at) "
                   "VALUES (1, '/a/f', 'l', 't', 'u')");
        // Names the same path as the indexed file, but only as text and without a reference to its
        // row. The entry must therefore outlive the file.
        conn->exec("INSERT INTO recent_opened_files (file_path, file_name, opened_at) VALUES ('/a/f', 'f', 'o')");
        conn->commit();
        // There is no directory 9. SQLite checks foreign keys only on connections where this is
        // switched on, so the refusal also shows that get_connection() does so.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError,
                                 conn->exec("INSERT INTO indexed_files (directory_id, file_name, file_path, file_ext, "
                                            "size_bytes, modified_at, indexed_at) VALUES (9, 'g', '/g', '', 0, 'm', 'i')"));
        conn->rollback();
        // One delete has to empty two further tables: the file goes with its directory, and the
        // content goes with the file it refers to by file_id.
        conn->exec("DELETE FROM indexed_directories");
        conn->commit();
        for (const char* table : {"indexed_files", "file_content_index"}) {
            // A table name cannot be bound as a parameter, so it is put into the statement. The
            // names come from the list above.
            auto q = conn->query(std::string("SELECT COUNT(*) FROM ") + table);
            QVERIFY(q->step());
            QCOMPARE(q->int64(0), 0);
        }
        auto q = conn->query("SELECT COUNT(*) FROM recent_opened_files");
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 1);
    }

    // Another process may write for a long time (a scan of its own); a start that has nothing to
    // change must not wait for it, or every start would fail with "database is locked".
    void start_with_nothing_to_change_writes_nothing_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("administrator still on the default password") << "quill507";
        QTest::newRow("own password") << "secret";
    }
    void start_with_nothing_to_change_writes_nothing() {
        QFETCH(QString, password);
        db::initialize_database(db);
        {
            auto conn = db::get_connection(db);
            const QString salt = generate_salt();
            // Leaves force_password_change as the first start set it. For the default password
            // that is already the value a start wants, so there is nothing left to write.
            auto u = conn->query("UPDATE users SET password_salt = ?1, password_hash = ?2");
            u->bind_all(salt, hash_password(password, salt));
            u->run();
            conn->commit();
        }
        db::initialize_database(db);  // whatever the first start left to do is done now
        auto writer = db::get_connection(db);
        // Takes the write lock right away and keeps it over the start below, as a long scan in
        // another process would.
        writer->exec("BEGIN IMMEDIATE");
        writer->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/w', 'x')");
        // Any write would wait for the writer's lock and fail with "database is locked".
        db::initialize_database(db);
        auto reader = db::get_connection(db);
        auto q = reader->query("SELECT COUNT(*) FROM indexed_directories");
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 0);  // the writer's row is not committed, and reading does not wait for it
        writer->rollback();
    }

    // A scan commits while another process holds a read transaction open.
    void commit_passes_a_reader() {
        db::initialize_database(db);
        auto reader = db::get_connection(db);
        // A plain BEGIN takes no lock yet. It is the SELECT below that starts the read and fixes
        // what the reader sees.
        reader->exec("BEGIN");
        {
            // The block ends the query but not the transaction, so the reader still holds its view
            // of the database when the writer commits.
            auto q = reader->query("SELECT COUNT(*) FROM users");
            QVERIFY(q->step());
        }
        auto writer = db::get_connection(db);
        sqlite3_busy_timeout_for_test(*writer);
        writer->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/a', 'x')");
        writer->commit();
        reader->rollback();
        // The mode is the reason the commit went through. With a rollback journal it would have to
        // wait for the reader to finish.
        auto mode = writer->query("PRAGMA journal_mode");
        QVERIFY(mode->step());
        QCOMPARE(mode->text(0), QStringLiteral("wal"));
    }

    void schema_version_is_recorded() {
        db::initialize_database(db);
        QCOMPARE(user_version_of(db), db::SCHEMA_VERSION);
        // An earlier catalogue, without a recorded version, gets one at its first start.
        const QString old = dir.filePath(QStringLiteral("old.db"));
        {
            auto conn = db::Connection::open(old);
            conn->exec("CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, "
                       "password_hash TEXT NOT NULL, password_salt TEXT NOT NULL, role TEXT NOT NULL, "
                       "created_at TEXT NOT NULL, last_login_at TEXT)");
        }
        // SQLite reports 0 for a file in which no version was ever set, and that is how an earlier
        // catalogue is recognized.
        QCOMPARE(user_version_of(old), 0);
        db::initialize_database(old);
        QCOMPARE(user_version_of(old), db::SCHEMA_VERSION);
    }

    // The schema changes, the migrations and the seeding are one transaction: a start that fails
    // part-way (here a users table without its salt column) leaves the file as it was.
    void failed_start_commits_nothing() {
        {
            // The missing column is password_salt, which seeding the administrator cannot do
            // without.
            auto conn = db::Connection::open(db);
            conn->exec("CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, "
                       "password_hash TEXT NOT NULL, role TEXT NOT NULL, created_at TEXT NOT NULL, last_login_at TEXT)");
        }
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, db::initialize_database(db));
        auto conn = db::Connection::open(db);
        // Neither the added column nor any of the new tables may be left, and the version must
        // still be 0. Otherwise the next start would meet a half-migrated file.
        QVERIFY(!columns_of(*conn, QStringLiteral("users")).contains(QStringLiteral("force_password_change")));
        QCOMPARE(names_of(*conn, "table"), QStringList({"users"}));
        conn->close();
        QCOMPARE(user_version_of(db), 0);
    }

    // A later version's catalogue: this version's tables and more, and a higher version number.
    void newer_catalogue_is_refused_untouched() {
        db::initialize_database(db);
        {
            auto conn = db::Connection::open(db);
            conn->exec("CREATE TABLE future_things (id INTEGER PRIMARY KEY)");
            // Any number above SCHEMA_VERSION would do here.
            conn->exec("PRAGMA user_version = 99");
        }
        // Taken after the block has closed its connection. Closing the last connection moves the
        // contents of the write-ahead log into the file, so the checksum covers everything.
        const QByteArray before = checksum_of(db);
        try {
            db::initialize_database(db);
            QFAIL("a catalogue of a newer version must be refused");
        } catch (const Failure& error) {
            // Only the beginning of the message is fixed; whatever follows it is shown if the
            // check fails.
            QVERIFY2(error.message().startsWith(QStringLiteral("资料库由更新版本的软件创建，本版本无法打开")),
                     qPrintable(error.message()));
        }
        QCOMPARE(checksum_of(db), before);
        // A log or journal beside the file would mean that the refused start had begun to write,
        // or had left a connection open.
        QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(db + QStringLiteral("-journal")));
    }

    void damaged_file_fails_with_sqlite_text() {
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes without the header that every SQLite file starts with.
        file.write(QByteArray(4096, 'x'));
        file.close();
        try {
            db::initialize_database(db);
            QFAIL("a damaged file must not open");
        } catch (const db::DatabaseError& error) {
            // This is SQLite's own wording, passed on unchanged.
            QCOMPARE(error.message(), QStringLiteral("file is not a database"));
        }
    }

    void locked_database_reports_locked() {
        db::initialize_database(db);
        auto holder = db::get_connection(db);
        // In write-ahead mode this locks out other writers but not readers, so the second
        // connection can still be opened.
        holder->exec("BEGIN EXCLUSIVE");
        auto other = db::get_connection(db);
        sqlite3_busy_timeout_for_test(*other);
        // Readers pass a writer in the write-ahead log; a second writer meets the lock.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError,
                                 other->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/b', 'x')"));
        other->rollback_quietly();
        holder->rollback();
    }

    // The catalogue copies text out of private files and holds the password hash: the runtime
    // folder is the owner's alone, and so are the database and its journal, also where an earlier
    // version left them readable to everyone.
    void runtime_folder_and_catalogue_are_private_data() {
        QTest::addColumn<bool>("left_open_before");
        QTest::newRow("first start") << false;
        QTest::newRow("earlier files readable to all") << true;
    }
    void runtime_folder_and_catalogue_are_private() {
        QFETCH(bool, left_open_before);
#ifdef Q_OS_WIN
        QSKIP("no permission bits on Windows: the runtime folder keeps the access rules of the program's folder");
#endif
        // A base of its own, because the runtime folder in the shared one already exists from
        // other tests and the first start could not be tried there.
        QTemporaryDir base;
        settings::set_base_dir(base.path());
        // With this mask new folders would get 0755 and new files 0644. The stricter modes
        // expected below can then only come from the program and not from the environment. The old
        // mask is kept because it applies to the whole process.
        const mode_t previous_mask = umask(022);
        const QString db_file = settings::DB_PATH();
        const QString journal = db_file + QStringLiteral("-journal");
        if (left_open_before) {
            for (const QString& folder : {settings::RUNTIME_DIR(), settings::LOG_DIR(), settings::EXPORT_DIR()}) {
                QVERIFY(QDir().mkpath(folder));
                chmod(QFile::encodeName(folder).constData(), 0755);
            }
            // The first start creates the database. Its file and the journal are then opened up by
            // hand, and the start further down has to tighten them again.
            db::initialize_database();
            test::write_file(journal, QByteArray());  // an empty journal left behind is no hot journal
            chmod(QFile::encodeName(db_file).constData(), 0644);
            chmod(QFile::encodeName(journal).constData(), 0644);
        }
        db::initialize_database();
        auto conn = db::get_connection();
        const auto mode = [](const QString& path) {
            struct stat st {};
            // Keeps the permission bits and drops those for the file type. A path that does not
            // exist gives -1, which equals none of the expected modes.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        for (const QString& folder : {settings::RUNTIME_DIR(), settings::LOG_DIR(), settings::EXPORT_DIR()})
            QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(db_file), 0600);
        // Checked only where the test put a journal there. In write-ahead mode a normal start
        // leaves none.
        if (left_open_before) QCOMPARE(mode(journal), 0600);
        // The log SQLite writes during a transaction has the database file's permissions.
        conn->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/a', 'x')");
        QCOMPARE(mode(db_file + QStringLiteral("-wal")), 0600);
        conn->rollback();
        umask(previous_mask);
        QCOMPARE(mode(settings::SAMPLE_DATA_DIR()), 0755);  // sample data is not private
    }

    void file_in_the_way_of_runtime() {
        const QString base = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(base));
        settings::set_base_dir(base);
        // A plain file with the name of the runtime folder, so the folder cannot be created.
        QFile blocker(base + QStringLiteral("/runtime"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(Failure, db::initialize_database(db));
        QFile::remove(blocker.fileName());
    }

private:
    static std::int64_t user_version_of(const QString& file) {
        auto conn = db::Connection::open(file);
        auto q = conn->query("PRAGMA user_version");
        return q->step() ? q->int64(0) : -1;
    }
    // Reads the file's bytes without SQLite, so that looking at the database cannot change it.
    static QByteArray checksum_of(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Limits the wait for a held lock to 50 ms, so that a test meeting a lock gets its answer
    // quickly.
    static void sqlite3_busy_timeout_for_test(db::Connection& conn) { conn.exec("PRAGMA busy_timeout = 50"); }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
