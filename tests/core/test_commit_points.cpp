// Commit points, seen from outside: what each committing operation reports is durable for a
// connection opened afterwards; an operation that fails part-way, or is refused for a lock, leaves
// the state committed before it and never the connection inside a transaction; a scan that does
// not finish never leaves "success" behind, and its record counts only what is really stored.

#include "app/db/database.h"
#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "app/repositories/recent_activity_repository.h"
#include "app/repositories/scan_history_repository.h"
#include "app/repositories/user_repository.h"
#include "support/test_support.h"

#include <QDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using namespace veskar;
using test::TempCatalogue;
using test::write_file;

namespace {

// A catalogue with something in every table that a committing operation touches: a scanned
// library folder with two files, 50 history rows and full recent-activity lists, so that the trims
// have rows to delete.
struct Baseline {
    QString root;
    std::int64_t dir = 0;
    std::int64_t admin = 0;

    // The folder is indexed before the row writes below because the history rows need its id. That
    // first scan also leaves a history row of its own, which is why the loop adds 49 rows and not
    // 50.
    explicit Baseline(TempCatalogue& c) : root(c.path(QStringLiteral("lib"))) {
        write_file(root + QStringLiteral("/a.txt"), "alpha");
        write_file(root + QStringLiteral("/b.txt"), "beta");
        // This file lies outside lib, so the scan below does not index it. The add_directory and
        // index_file cases need a folder and a file that the catalogue does not know yet.
        write_file(c.path(QStringLiteral("other/new.txt")), "gamma");
        c.indexing().index_directory(root);
        dir = c.indexing().list_directories().at(0).id;
        // The rows below are written under one SingleCommit and become durable with one.commit().
        // Without that commit fingerprint(), which reads on another connection, would not see
        // them.
        db::SingleCommit one(c.conn());
        for (int i = 0; i < 49; ++i) {
            // The seconds are padded to two digits, so i = 7 gives 00:00:07 and the last one, 48,
            // is still a valid time. All of them lie in 2000, long before the scan's own row and
            // the 2030 row of the add_history_record case.
            const QString at = QStringLiteral("2000-01-01 00:00:%1").arg(i, 2, 10, QLatin1Char('0'));
            c.app->scan_history_repository->add_history_record(dir, root, at, at, 1, QStringLiteral("success"), 0, 0,
                                                              std::nullopt, std::nullopt);
        }
        // Ten entries fill each list. The record_opened_file and record_export cases add an
        // eleventh and expect ten afterwards, so the trim has to delete one, and that delete is
        // what their triggers catch.
        for (int i = 0; i < 10; ++i) {
            c.app->recent_activity_repository->record_opened_file(QStringLiteral("/r/%1").arg(i), QString::number(i));
            c.app->recent_activity_repository->record_export(QStringLiteral("/e/%1").arg(i), QString::number(i),
                                                             std::nullopt);
        }
        one.commit();
        // Needs a user named admin in the new catalogue. The login and password cases address the
        // user by this id.
        admin = c.app->user_repository->get_by_username(QStringLiteral("admin"))->id;
    }

    // The path has to be spelled as it is stored in file_path, because the cases look it up with
    // plain equality in SQL.
    QString a() const { return test::native(root + QStringLiteral("/a.txt")); }
    QString b() const { return test::native(root + QStringLiteral("/b.txt")); }
};

// Returns the first column of the first row, or -1 without a row, so a missing row is told apart
// from a count of 0. The parameter is bound as text. Ids can be passed that way too, since SQLite
// converts the text to a number when it compares it with an INTEGER column: '7' matches 7.
std::int64_t value(db::Connection& conn, const char* sql, const std::optional<QString>& parameter = std::nullopt) {
    auto q = conn.query(sql);
    if (parameter) q->bind(1, *parameter);
    if (!q->step()) return -1;
    return q->int64(0);
}

// Everything the operations below can change, read on a connection of its own.
QStringList fingerprint(const QString& db_path) {
    // A second connection sees only what has been committed. Read on the catalogue's own
    // connection, pending changes would show up as well and the comparison would prove nothing
    // about durability.
    auto conn = db::get_connection(db_path);
    // Counts alone would miss a changed status, time or password, so the contents are joined into
    // the result too. The ifnull calls matter: NULL joined with || gives NULL, and group_concat
    // skips NULL, so a user who never logged in would drop out of the fingerprint altogether.
    auto q = conn->query(
        "SELECT (SELECT COUNT(*) FROM indexed_directories), (SELECT COUNT(*) FROM indexed_files), "
        "(SELECT COUNT(*) FROM file_content_index), (SELECT COUNT(*) FROM directory_scan_history), "
        "(SELECT group_concat(id || ':' || last_scan_status || ':' || ifnull(last_scan_message, '')) "
        " FROM indexed_directories), "
        "(SELECT group_concat(file_path || ':' || directory_id) FROM indexed_files), "
        "(SELECT group_concat(file_path || ':' || opened_at) FROM recent_opened_files), "
        "(SELECT group_concat(file_path || ':' || exported_at) FROM recent_exports), "
        "(SELECT group_concat(ifnull(last_login_at, '') || ':' || password_hash) FROM users)");
    QStringList values;
    if (q->step())
        for (int i = 0; i < q->column_count(); ++i) values.append(q->text(i));
    return values;
}

// One committing operation with the means to break it and to check it. committing_operations()
// runs act three times on the same catalogue: with the trigger in place, against a held lock, and
// undisturbed. Only the result of the third run goes to durable. Each trigger must be named
// injected, because the test drops it by that name.
struct CommitCase {
    const char* name;
    // Runs the operation and returns what it reports (an id, a count, or 0).
    std::function<std::int64_t(TempCatalogue&, const Baseline&)> act;
    // Makes the operation fail part-way (after an earlier statement of its own has run, where it
    // has one).
    const char* trigger;
    // What the operation reported, checked on a connection opened afterwards.
    std::function<bool(db::Connection&, const Baseline&, std::int64_t)> durable;
};

// The list is built once and keeps its order, so the index stored by the data function still means
// the same case in the test, and references into the list stay valid.
const QList<CommitCase>& commit_cases() {
    static const QList<CommitCase> cases = {
        {"ensure_directory",
         [](TempCatalogue& c, const Baseline&) { return c.files().ensure_directory(QStringLiteral("/new")); },
         "CREATE TRIGGER injected BEFORE INSERT ON indexed_directories BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t id) {
             // The first check finds exactly one row for the path, the second that the id handed
             // back is the id of that row and not of some other one.
             return value(conn, "SELECT COUNT(*) FROM indexed_directories WHERE path = ?1", QStringLiteral("/new")) == 1 &&
                    value(conn, "SELECT id FROM indexed_directories WHERE path = ?1", QStringLiteral("/new")) == id;
         }},
        {"update_scan_result",
         [](TempCatalogue& c, const Baseline& b) {
             c.files().update_scan_result(b.dir, QStringLiteral("failure"), 7, QStringLiteral("boom"));
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE UPDATE ON indexed_directories BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             return value(conn, "SELECT COUNT(*) FROM indexed_directories WHERE last_scan_message = 'boom'") == 1;
         }},
        {"delete_directory",
         [](TempCatalogue& c, const Baseline& b) {
             c.files().delete_directory(b.dir);
             return std::int64_t(0);
         },
         // The cascade reaches the history after the files.
         "CREATE TRIGGER injected BEFORE DELETE ON directory_scan_history BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             // All three tables must be empty. The baseline put two files and 50 history rows
             // under the directory, so a cascade that stops early leaves a count above 0.
             return value(conn, "SELECT COUNT(*) FROM indexed_directories") == 0 &&
                    value(conn, "SELECT COUNT(*) FROM indexed_files") == 0 &&
                    value(conn, "SELECT COUNT(*) FROM directory_scan_history") == 0;
         }},
        {"delete_files_for_directory",
         [](TempCatalogue& c, const Baseline& b) {
             // The trigger for this case refuses only b.txt, so the rows of a.txt can already be
             // deleted when the failure comes. They have to be back after it.
             c.files().delete_files_for_directory(b.dir);
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE DELETE ON file_content_index WHEN old.file_path LIKE '%b.txt' "
         "BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             // Unlike delete_directory, this operation keeps the directory row, hence the count of
             // 1.
             return value(conn, "SELECT COUNT(*) FROM indexed_files") == 0 &&
                    value(conn, "SELECT COUNT(*) FROM indexed_directories") == 1;
         }},
        {"remove_file",
         [](TempCatalogue& c, const Baseline& b) {
             c.indexing().remove_file(b.a());
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE DELETE ON file_content_index BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline& b, std::int64_t) {
             // The file row and its content row must go together. Content left without its file
             // would be an orphan.
             return value(conn, "SELECT COUNT(*) FROM indexed_files WHERE file_path = ?1", b.a()) == 0 &&
                    value(conn, "SELECT COUNT(*) FROM file_content_index WHERE file_path = ?1", b.a()) == 0;
         }},
        {"remove_files",
         [](TempCatalogue& c, const Baseline& b) {
             // Four paths, but only two deletions: a.txt is named twice and the last path was
             // never indexed. The operation must report 2, the rows removed, and not the length of
             // the list.
             return c.indexing().remove_files({b.a(), b.b(), b.a(), QStringLiteral("/not/there.txt")});
         },
         "CREATE TRIGGER injected BEFORE DELETE ON indexed_files WHEN old.file_path LIKE '%b.txt' "
         "BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t removed) {
             return removed == 2 && value(conn, "SELECT COUNT(*) FROM indexed_files") == 0;
         }},
        {"remove_directory",
         [](TempCatalogue& c, const Baseline& b) {
             c.indexing().remove_directory(b.dir);
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE DELETE ON directory_scan_history BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             return value(conn, "SELECT COUNT(*) FROM indexed_directories") == 0 &&
                    value(conn, "SELECT COUNT(*) FROM file_content_index") == 0;
         }},
        {"add_directory",
         [](TempCatalogue& c, const Baseline&) { return c.indexing().add_directory(c.path(QStringLiteral("other"))); },
         "CREATE TRIGGER injected BEFORE INSERT ON indexed_directories BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t id) {
             // The id is the one the operation returned, so a row under any other id does not
             // satisfy the check.
             return value(conn, "SELECT COUNT(*) FROM indexed_directories WHERE id = ?1", QString::number(id)) == 1;
         }},
        {"index_file",
         [](TempCatalogue& c, const Baseline&) { return c.indexing().index_file(c.path(QStringLiteral("other/new.txt"))); },
         // The file row is written before its content.
         "CREATE TRIGGER injected BEFORE INSERT ON file_content_index BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             // The text is what Baseline wrote to other/new.txt. Finding it shows that the content
             // was stored, and not just the file row written before it.
             return value(conn, "SELECT COUNT(*) FROM file_content_index WHERE content_text = 'gamma'") == 1;
         }},
        {"add_history_record",
         [](TempCatalogue& c, const Baseline& b) {
             // This is the 51st history row, so the trim has to delete one. The start in 2030
             // makes it the newest row and easy to find with LIKE.
             c.app->scan_history_repository->add_history_record(
                 b.dir, b.root, QStringLiteral("2030-01-01 00:00:00"), QStringLiteral("2030-01-01 00:00:01"), 1000,
                 QStringLiteral("success"), 3, 4, std::nullopt, std::nullopt);
             return std::int64_t(0);
         },
         // The trim runs after the insert.
         "CREATE TRIGGER injected BEFORE DELETE ON directory_scan_history BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             // The first check shows that the trim did not take the new row, since a missing row
             // would give -1 and not 3. The second shows that it took exactly one old row: 50 + 1
             // - 1 = 50.
             return value(conn, "SELECT added_count FROM directory_scan_history WHERE started_at LIKE '2030%'") == 3 &&
                    value(conn, "SELECT COUNT(*) FROM directory_scan_history") == 50;
         }},
        {"record_opened_file",
         [](TempCatalogue& c, const Baseline&) {
             // The doubled slash is deliberate. The check looks for the normalized form of
             // /r/new.txt, so the case also shows that the path is normalized before it is stored.
             c.app->recent_activity_service->record_opened_file(QStringLiteral("/r//new.txt"));
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE DELETE ON recent_opened_files BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             return value(conn, "SELECT COUNT(*) FROM recent_opened_files WHERE file_path = ?1",
                          platform::normalize_path(QStringLiteral("/r/new.txt"))) == 1 &&
                    value(conn, "SELECT COUNT(*) FROM recent_opened_files") == 10;
         }},
        {"record_export",
         [](TempCatalogue& c, const Baseline&) {
             c.app->recent_activity_service->record_export(QStringLiteral("/e/new.xlsx"), QStringLiteral("/src.xlsx"));
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE DELETE ON recent_exports BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             return value(conn, "SELECT COUNT(*) FROM recent_exports WHERE source_file_path = '/src.xlsx'") == 1 &&
                    value(conn, "SELECT COUNT(*) FROM recent_exports") == 10;
         }},
        {"update_last_login",
         [](TempCatalogue& c, const Baseline& b) {
             c.app->user_repository->update_last_login(b.admin);
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE UPDATE ON users BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             // No user of the baseline has logged in, so the only row with a login time is the one
             // this operation changed.
             return value(conn, "SELECT COUNT(*) FROM users WHERE last_login_at IS NOT NULL") == 1;
         }},
        {"update_password",
         [](TempCatalogue& c, const Baseline& b) {
             c.app->user_repository->update_password(b.admin, QStringLiteral("h"), QStringLiteral("s"), false);
             return std::int64_t(0);
         },
         "CREATE TRIGGER injected BEFORE UPDATE ON users BEGIN SELECT RAISE(ABORT, 'injected'); END",
         [](db::Connection& conn, const Baseline&, std::int64_t) {
             // Hash and flag are checked in the same row, so a write that stored the password but
             // left the flag as it was does not pass.
             return value(conn, "SELECT COUNT(*) FROM users WHERE password_hash = 'h' AND force_password_change = 0") == 1;
         }},
    };
    return cases;
}

// Refuses every commit of a connection while it lives and refuse is set, as a full disk would:
// SQLite rolls the transaction back and the commit fails.
struct CommitRefusal {
    // The handle is borrowed from the connection, which has to outlive this object because the
    // destructor still uses it.
    sqlite3* db;
    // Starts off, so that commits go through until a test switches the refusal on at the moment it
    // wants.
    bool refuse = false;
    explicit CommitRefusal(db::Connection& conn) : db(conn.native_handle()) {
        // A commit hook that returns non-zero makes SQLite turn the commit into a rollback. The
        // lambda captures nothing, as it must to become a plain C function pointer, and gets the
        // object through the pointer passed as the last argument.
        sqlite3_commit_hook(db, [](void* self) { return static_cast<CommitRefusal*>(self)->refuse ? 1 : 0; }, this);
    }
    // Takes the hook off again. Otherwise the next commit would call it with a pointer to a
    // destroyed object.
    ~CommitRefusal() { sqlite3_commit_hook(db, nullptr, nullptr); }
    // SQLite holds the address of this object. A copy would not be the one the hook reads, and its
    // destructor would remove the hook of the original.
    CommitRefusal(const CommitRefusal&) = delete;
    CommitRefusal& operator=(const CommitRefusal&) = delete;
};

// Gives status and message as one text, for example "success:" when there is no message, or an
// empty text when the directory has no row. The connection is a new one, so a call from within a
// running scan sees only what the scan has committed so far.
QString scan_status(const QString& db_path, std::int64_t dir) {
    auto conn = db::get_connection(db_path);
    auto q = conn->query("SELECT last_scan_status || ':' || ifnull(last_scan_message, '') FROM indexed_directories "
                         "WHERE id = ?1");
    q->bind(1, dir);
    return q->step() ? q->text(0) : QString();
}

// Like scan_status(), this counts on a connection of its own, so rows the scan has written but not
// committed are left out.
std::int64_t files_of(const QString& db_path, std::int64_t dir) {
    auto conn = db::get_connection(db_path);
    return value(*conn, "SELECT COUNT(*) FROM indexed_files WHERE directory_id = ?1", QString::number(dir));
}

}  // namespace

class TestCommitPoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows carry an index and not the case itself, because a test column needs a type known to
    // Qt's meta-type system, which int is and CommitCase is not.
    void committing_operations_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < commit_cases().size(); ++i) QTest::newRow(commit_cases().at(i).name) << i;
    }

    // The three rounds build on each other: the first two must leave the baseline as it was, which
    // is also what lets the same act run again with the same expectations.
    void committing_operations() {
        QFETCH(int, index);
        const CommitCase& op = commit_cases().at(index);
        TempCatalogue c;
        const Baseline b(c);
        const QStringList before = fingerprint(c.db_path());

        // Failing part-way: rolled back at once, so a later commit cannot make half of it durable.
        c.conn().exec(op.trigger);
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError, op.act(c, b));
        QVERIFY(!c.conn().in_transaction());
        // The trigger has to go before the next rounds, which would otherwise fail because of it
        // and not because of the lock.
        c.conn().exec("DROP TRIGGER injected");
        // If the failed operation had left anything pending, this commit would make it durable and
        // the fingerprint below would differ.
        c.conn().commit();
        QCOMPARE(fingerprint(c.db_path()), before);

        // Refused for another connection's write lock: no transaction (and no lock) stays behind.
        c.conn().exec("PRAGMA busy_timeout = 20");
        {
            auto holder = db::get_connection(c.db_path());
            // Takes the write lock at once, without writing anything. Readers are not held up by
            // it.
            holder->exec("BEGIN IMMEDIATE");
            try {
                op.act(c, b);
                QFAIL("the write must be refused while another connection holds the lock");
            } catch (const db::DatabaseError& error) {
                // The exact text separates a refusal for the lock from any other database error,
                // which would be caught here as well.
                QCOMPARE(error.message(), QStringLiteral("database is locked"));
            }
            QVERIFY(!c.conn().in_transaction());
            // Frees the lock for the third round, where the operation must succeed.
            holder->rollback();
        }
        c.conn().commit();
        QCOMPARE(fingerprint(c.db_path()), before);

        // Done: what it reports holds for a connection opened afterwards.
        const std::int64_t reported = op.act(c, b);
        QVERIFY(!c.conn().in_transaction());
        auto fresh = db::get_connection(c.db_path());
        QVERIFY(op.durable(*fresh, b, reported));
    }

    void scan_outcome_is_durable() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 3; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i), "words");
        // The scan returns the number of files it indexed. The same 3 has to appear in the file
        // rows, the content rows and the history record below.
        QCOMPARE(c.indexing().index_directory(root), 3);
        QVERIFY(!c.conn().in_transaction());
        const std::int64_t dir = c.indexing().list_directories().at(0).id;
        // Nothing follows the colon: a successful scan leaves no message.
        QCOMPARE(scan_status(c.db_path(), dir), QStringLiteral("success:"));
        QCOMPARE(files_of(c.db_path(), dir), 3);
        auto fresh = db::get_connection(c.db_path());
        QCOMPARE(value(*fresh, "SELECT COUNT(*) FROM file_content_index"), 3);
        QCOMPARE(value(*fresh, "SELECT added_count FROM directory_scan_history WHERE status = 'success'"), 3);
    }

    // A scan that fails part-way keeps (and records) exactly the files it stored: those written
    // before a failure of its own stay, a refused write of the store does not count.
    void scan_failing_part_way_data() {
        // The message is expected twice, as the text of the error that reaches the caller and as
        // the message stored with the directory.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("progress callback fails") << "callback" << "stopped";
        QTest::newRow("store refuses one file") << "trigger" << QStringLiteral("资料库操作失败");
        QTest::newRow("disk full") << "full" << QStringLiteral("磁盘空间不足");
    }

    void scan_failing_part_way() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        // The phrase has 18 characters, so each file holds 2160 bytes plus its number, and the 120
        // files together about 259 KB. The disk-full row depends on this volume.
        const QByteArray text = QByteArray("quarterly figures ").repeated(120);  // ~2 KB of content each
        // The number is padded to three digits, so the pattern %f042.txt in the trigger below
        // matches exactly one file.
        for (int i = 0; i < 120; ++i)
            write_file(root + QStringLiteral("/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), text + QByteArray::number(i));
        // Registers the folder without scanning it. The scan under test is therefore the first,
        // and its history row the only one.
        const std::int64_t dir = c.indexing().add_directory(root);
        // Stays empty for the other two kinds, which fail inside the store.
        IndexingService::ProgressCallback callback;
        if (kind == QLatin1String("callback"))
            callback = [](std::int64_t n, const QString&) {
                if (n == 50) throw Failure(QStringLiteral("stopped"));
            };
        if (kind == QLatin1String("trigger"))
            c.conn().exec("CREATE TRIGGER injected BEFORE INSERT ON file_content_index WHEN new.file_path LIKE '%f042.txt' "
                          "BEGIN SELECT RAISE(ABORT, 'injected'); END");
        if (kind == QLatin1String("full")) {
            // Lets the database grow by 12 pages only. With SQLite's default page of 4096 bytes
            // that is 49152 bytes, far less than the 259 KB of text, so the scan runs out of room
            // part-way. The limit belongs to the connection, so it is set on the catalogue's own.
            const std::int64_t pages = value(c.conn(), "PRAGMA page_count");
            c.conn().exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 12).toStdString());
        }
        try {
            c.indexing().index_directory(root, false, dir, callback);
            QFAIL("the scan must fail");
        } catch (const std::exception& error) {
            QCOMPARE(failure_message(error), message);
        }
        QVERIFY(!c.conn().in_transaction());
        c.conn().commit();

        const std::int64_t stored = files_of(c.db_path(), dir);
        // Only an upper bound, because the number of files stored depends on the kind of failure.
        // The checks below compare everything with this number.
        QVERIFY(stored < 120);
        QCOMPARE(scan_status(c.db_path(), dir), QStringLiteral("failure:") + message);
        auto fresh = db::get_connection(c.db_path());
        // The failed scan is recorded once, and its count is the number of files found in the
        // table. Even with the disk full the record itself had to be stored.
        QCOMPARE(value(*fresh, "SELECT COUNT(*) FROM directory_scan_history"), 1);
        QCOMPARE(value(*fresh, "SELECT added_count FROM directory_scan_history"), stored);
        // As many content rows as file rows: the file that failed has not left its row behind
        // without content.
        QCOMPARE(value(*fresh, "SELECT COUNT(*) FROM file_content_index"), stored);
    }

    // What a scan leaves at any moment before it ends, as a killed program would leave it: never
    // "success". With clear_existing the old rows are gone at once.
    void unfinished_scan_leaves_no_success_data() {
        QTest::addColumn<bool>("clear_existing");
        QTest::addColumn<qint64>("files_meanwhile");
        // With clear_existing another connection finds no files during the walk. A rescan leaves
        // the 30 earlier rows visible until it is done.
        QTest::newRow("clear_existing (as reindex_directory scans)") << true << qint64(0);
        QTest::newRow("rescan") << false << qint64(30);
    }

    void unfinished_scan_leaves_no_success() {
        QFETCH(bool, clear_existing);
        QFETCH(qint64, files_meanwhile);
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 30; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i), "x");
        QCOMPARE(c.indexing().index_directory(root), 30);
        const std::int64_t dir = c.indexing().list_directories().at(0).id;
        QCOMPARE(scan_status(c.db_path(), dir), QStringLiteral("success:"));

        // Everything not committed when the walk is at its 25th file is what a kill would lose.
        QString status_meanwhile;
        // Starts at -1, which neither row expects, so the test fails if the callback never reaches
        // the 25th file.
        qint64 files_seen = -1;
        QCOMPARE(c.indexing().index_directory(root, clear_existing, dir,
                                              [&](std::int64_t n, const QString&) {
                                                  // 25 of 30 is well into the walk but before its end,
                                                  // so the final commit has not happened yet.
                                                  if (n != 25) return;
                                                  status_meanwhile = scan_status(c.db_path(), dir);
                                                  files_seen = files_of(c.db_path(), dir);
                                              }),
                 30);
        // The scan commits this failure text, which says that it is unfinished, before it walks
        // the files, and replaces it only at the end. A program killed in between needs no
        // clean-up to be shown correctly.
        QCOMPARE(status_meanwhile, QStringLiteral("failure:扫描未完成"));
        QCOMPARE(files_seen, files_meanwhile);
        QCOMPARE(scan_status(c.db_path(), dir), QStringLiteral("success:"));
        QCOMPARE(files_of(c.db_path(), dir), 30);
        QCOMPARE(c.indexing().reindex_directory(dir), 30);
        QCOMPARE(scan_status(c.db_path(), dir), QStringLiteral("success:"));
    }

    // The final commit refused (a reader no longer refuses one, since the catalogue keeps a
    // write-ahead log; a full disk still does): nothing of the scan is stored, and neither the
    // earlier "success" nor a history row claiming files remains.
    void refused_final_commit_leaves_no_success() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 30; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i), "x");
        QCOMPARE(c.indexing().index_directory(root), 30);
        const std::int64_t dir = c.indexing().list_directories().at(0).id;
        // Ten new files make 40 on disk. Had the scan been stored, the catalogue would hold 40
        // rows, so the 30 found below show that it was not.
        for (int i = 30; i < 40; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i), "x");

        // Held by pointer so that the hook can be removed in the middle of the test. Declared
        // after c, it is also destroyed before the connection it points into.
        auto refusal = std::make_unique<CommitRefusal>(c.conn());
        try {
            c.indexing().index_directory(root, false, dir, [&](std::int64_t n, const QString&) {
                // Commits made before the 25th file still pass, among them the one that replaces
                // the earlier success. From here on every commit on this connection is refused.
                if (n == 25) refusal->refuse = true;
            });
            QFAIL("the commit must be refused");
        } catch (const db::DatabaseError& error) {
            // SQLite reports a commit turned down by a hook as a constraint error.
            QCOMPARE(error.code(), SQLITE_CONSTRAINT);
        }
        QVERIFY(!c.conn().in_transaction());
        // The hook has to go first. Otherwise the commit below would be refused too and could not
        // bring leftovers to light.
        refusal.reset();
        c.conn().commit();

        // Only the start is compared: while commits are refused no later message can be stored on
        // this connection, so the text may still be the one written when the scan began.
        QVERIFY(scan_status(c.db_path(), dir).startsWith(QStringLiteral("failure:")));
        QCOMPARE(files_of(c.db_path(), dir), 30);
        auto fresh = db::get_connection(c.db_path());
        // The one row with a count above 0 is that of the first scan, with its 30 files. A row for
        // the refused scan may exist but must not claim any.
        QCOMPARE(value(*fresh, "SELECT COUNT(*) FROM directory_scan_history WHERE added_count > 0"), 1);
        QCOMPARE(value(*fresh, "SELECT MAX(added_count) FROM directory_scan_history"), 30);
    }
};

QTEST_GUILESS_MAIN(TestCommitPoints)
#include "test_commit_points.moc"
