// Scanning folders and single files into the catalogue, and the outcome every scan leaves.

#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "support/test_support.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace veskar;
using test::TempCatalogue;
using test::write_file;

namespace {

QStringList names_in_catalogue(TempCatalogue& c) {
    QStringList names;
    for (const IndexedFile& f : c.indexing().search_files()) names.append(f.file_name);
    names.sort();
    return names;
}

void set_mtime(const QString& path, qint64 secs) {
    struct utimbuf times {};
    times.actime = secs;
    times.modtime = secs;
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

}  // namespace

class TestIndexing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scan_takes_supported_regular_files() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(root + QStringLiteral("/REPORT.TXT"), "quarterly");
        write_file(root + QStringLiteral("/.txt"), "no extension");
        write_file(root + QStringLiteral("/notes.txt."), "trailing dot");
        write_file(root + QStringLiteral("/a.tar.gz"), "archive");
        write_file(root + QStringLiteral("/.hidden.md"), "unsupported");
        write_file(root + QStringLiteral("/.隐藏.txt"), "hidden but supported");
        write_file(root + QStringLiteral("/中文/季度 Report.DocX"), "not really a docx");
        write_file(root + QStringLiteral("/Mixed/Case.Jpg"), "");
        QVERIFY(QFile::link(root + QStringLiteral("/REPORT.TXT"), root + QStringLiteral("/Mixed/link.txt")));
        QVERIFY(QFile::link(root, root + QStringLiteral("/Mixed/loop")));            // a link loop
        QVERIFY(QFile::link(root + QStringLiteral("/中文"), root + QStringLiteral("/dirlink")));  // not entered
        QVERIFY(QFile::link(root + QStringLiteral("/gone.txt"), root + QStringLiteral("/broken.txt")));

        QCOMPARE(c.indexing().index_directory(root), 5);
        QCOMPARE(names_in_catalogue(c), QStringList({".隐藏.txt", "Case.Jpg", "REPORT.TXT", "link.txt", "季度 Report.DocX"}));
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(dirs[0].path, root);
        QCOMPARE(dirs[0].file_count, 5);
        QCOMPARE(dirs[0].last_scan_status.value_or(QString()), QStringLiteral("success"));
        const auto file = c.files().get_file_by_path(root + QStringLiteral("/中文/季度 Report.DocX"));
        QVERIFY(file);
        QCOMPARE(file->file_ext, QStringLiteral(".docx"));
        QCOMPARE(file->size_bytes, 17);
        QCOMPARE(file->modified_at,
                 QFileInfo(file->file_path).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }

    void walk_order_lists_a_folder_before_descending() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 3; ++i) {
            write_file(root + QStringLiteral("/f%1.txt").arg(i), "x");
            write_file(root + QStringLiteral("/sub%1/g.txt").arg(i), "x");
            write_file(root + QStringLiteral("/sub%1/deep/h.txt").arg(i), "x");
        }
        QStringList seen;
        platform::walk_files(root, [&](const QString& path) { seen.append(path.mid(root.size() + 1)); });
        QCOMPARE(seen.size(), 9);
        // Files of the top folder come first; each subfolder's own files come before its subfolders.
        QVERIFY(seen.indexOf(QStringLiteral("f0.txt")) < 3 && seen.indexOf(QStringLiteral("f2.txt")) < 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(seen.indexOf(QStringLiteral("sub%1/deep/h.txt").arg(i)),
                     seen.indexOf(QStringLiteral("sub%1/g.txt").arg(i)) + 1);
    }

    void progress_every_25_files_and_rescan_counts() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 60; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        QList<std::int64_t> calls;
        QCOMPARE(c.indexing().index_directory(root, false, std::nullopt,
                                              [&](std::int64_t n, const QString&) { calls.append(n); }),
                 60);
        QCOMPARE(calls, QList<std::int64_t>({25, 50}));
        auto history = c.indexing().list_scan_history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].added_count, 60);

        const QString first_indexed = c.files().get_file_by_path(root + QStringLiteral("/f00.txt"))->indexed_at;
        set_mtime(root + QStringLiteral("/f01.txt"), 1'000'000'000);  // touched: same size, new time
        QFile::remove(root + QStringLiteral("/f02.txt"));             // gone from disk, row stays
        QTest::qWait(1100);  // so that indexed_at visibly moves
        QCOMPARE(c.indexing().index_directory(root), 59);
        history = c.indexing().list_scan_history();
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].added_count, 0);
        QCOMPARE(history[0].updated_count, 1);
        QVERIFY(c.files().get_file_by_path(root + QStringLiteral("/f02.txt")));
        QVERIFY(c.files().get_file_by_path(root + QStringLiteral("/f00.txt"))->indexed_at > first_indexed);

        // reindex clears first, so the vanished file goes.
        const auto id = c.indexing().list_directories()[0].id;
        QCOMPARE(c.indexing().reindex_directory(id), 59);
        QVERIFY(!c.files().get_file_by_path(root + QStringLiteral("/f02.txt")));
    }

    void failure_mid_scan_keeps_files_and_records_it() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 30; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i), "x");
        const auto id = c.indexing().add_directory(root);
        QString long_message = QStringLiteral("  disk\nfailure ") + QString(300, QLatin1Char('x'));
        try {
            c.indexing().index_directory(root, false, id, [&](std::int64_t, const QString&) {
                throw Failure(long_message);
            });
            QFAIL("the callback's failure must reach the caller");
        } catch (const Failure& error) {
            QCOMPARE(error.message(), long_message);
        }
        QCOMPARE(c.indexing().search_files().size(), 25);
        const auto dir = c.files().get_directory_by_id(id);
        QCOMPARE(dir->last_scan_status.value_or(QString()), QStringLiteral("failure"));
        const auto history = c.indexing().list_scan_history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].added_count, 25);
        const QString summary = history[0].failure_summary.value_or(QString());
        QCOMPARE(summary.size(), 200);
        QVERIFY(summary.startsWith(QStringLiteral("disk failure xx")));
        QCOMPARE(history[0].error_excerpt, history[0].failure_summary);
        QCOMPARE(dir->last_scan_message, history[0].failure_summary);
    }

    void refusals() {
        TempCatalogue c;
        const QString missing = c.path(QStringLiteral("missing"));
        const QString file = c.path(QStringLiteral("plain.txt"));
        write_file(file, "x");
        write_file(c.path(QStringLiteral("tool.exe")), "x");
        auto refuses = [](auto&& call, const QString& message) {
            try {
                call();
            } catch (const Refusal& refusal) {
                return refusal.message() == message;
            }
            return false;
        };
        QVERIFY(refuses([&] { c.indexing().index_directory(missing); }, QStringLiteral("目录不存在，无法扫描。")));
        QVERIFY(refuses([&] { c.indexing().index_directory(file); }, QStringLiteral("目录不存在，无法扫描。")));
        QCOMPARE(c.indexing().list_scan_history().size(), 0);  // no id, nothing recorded
        QVERIFY(refuses([&] { c.indexing().add_directory(missing); }, QStringLiteral("目录不存在，无法建立索引。")));
        QVERIFY(refuses([&] { c.indexing().remove_directory(42); }, QStringLiteral("目录不存在，无法删除。")));
        QVERIFY(refuses([&] { c.indexing().reindex_directory(42); }, QStringLiteral("目录不存在，无法重新索引。")));
        QVERIFY(refuses([&] { c.indexing().index_file(missing); }, QStringLiteral("文件不存在，无法加入索引。")));
        QVERIFY(refuses([&] { c.indexing().index_file(c.dir.path()); }, QStringLiteral("文件不存在，无法加入索引。")));
        QVERIFY(refuses([&] { c.indexing().index_file(c.path(QStringLiteral("tool.exe"))); },
                        QStringLiteral("暂不支持该文件格式。")));

        // With a known id, a missing folder is also a recorded failed scan.
        const auto id = c.indexing().add_directory(c.dir.path());
        QVERIFY(refuses([&] { c.indexing().index_directory(missing, false, id); }, QStringLiteral("目录不存在，无法扫描。")));
        const auto history = c.indexing().list_scan_history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].failure_summary.value_or(QString()), QStringLiteral("目录不存在，无法扫描。"));
    }

    void unreadable_folder_is_skipped() {
        if (geteuid() == 0) QSKIP("permissions do not bind root");
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("locked"));
        write_file(root + QStringLiteral("/a.txt"), "x");
        QVERIFY(QFile::setPermissions(root, QFileDevice::Permissions()));
        QCOMPARE(c.indexing().index_directory(root), 0);
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(c.indexing().list_directories()[0].last_scan_status.value_or(QString()), QStringLiteral("success"));
    }

    void paths_are_normalised_and_ownership_moves() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(root + QStringLiteral("/sub/a.txt"), "x");
        write_file(root + QStringLiteral("/b.txt"), "x");
        const auto sub = c.indexing().add_directory(root + QStringLiteral("//sub/./"));
        QCOMPARE(c.indexing().add_directory(root + QStringLiteral("/sub")), sub);
        QCOMPARE(c.indexing().index_directory(root + QStringLiteral("/sub/")), 1);
        // Adding the parent moves the subfolder's file; the subfolder's row stays with no files.
        QCOMPARE(c.indexing().index_directory(root), 2);
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs.size(), 2);
        QCOMPARE(dirs[0].path, root);
        QCOMPARE(dirs[0].file_count, 2);
        QCOMPARE(dirs[1].file_count, 0);
        // A single file registers its own folder and moves there, without a scan outcome.
        QCOMPARE(c.indexing().index_file(root + QStringLiteral("/sub//a.txt")), 1);
        const auto after = c.indexing().list_directories();
        QCOMPARE(after[1].file_count, 1);
        QCOMPARE(after[1].last_scan_status.value_or(QString()), QStringLiteral("success"));
        QCOMPARE(c.indexing().list_scan_history().size(), 2);
    }

    void single_file_makes_its_folder_a_library() {
        TempCatalogue c;
        const QString file = c.path(QStringLiteral("solo/a.json"));
        write_file(file, "{}");
        write_file(c.path(QStringLiteral("solo/b.json")), "{}");
        QCOMPARE(c.indexing().index_file(file), 1);
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(dirs[0].path, c.path(QStringLiteral("solo")));
        QCOMPARE(dirs[0].file_count, 1);
        QCOMPARE(dirs[0].last_scan_status.value_or(QString()), QStringLiteral("never_scanned"));
        QVERIFY(!c.conn().in_transaction());
    }

    void scan_is_one_transaction() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 5; ++i) write_file(root + QStringLiteral("/f%1.txt").arg(i), "x");
        const auto id = c.indexing().add_directory(root);
        // Interrupt the walk after the first file, then drop the connection without committing:
        // nothing of that scan survives.
        auto& repo = c.files();
        repo.upsert_file(id, root + QStringLiteral("/f0.txt"), 1, QStringLiteral("2024-01-01 00:00:00"));
        QVERIFY(c.conn().in_transaction());
        const QString db = c.db_path();
        c.app->connection->close();
        auto fresh = db::get_connection(db);
        auto q = fresh->query("SELECT COUNT(*) FROM indexed_files");
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 0);
    }
};

QTEST_GUILESS_MAIN(TestIndexing)
#include "test_indexing.moc"
