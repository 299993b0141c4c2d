// Scanning folders and single files into the catalogue, and the outcome every scan leaves.

#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "app/utils/logging_config.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utime.h>

using namespace veskar;
using test::TempCatalogue;
using test::native;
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

template <typename Call>
QString refusal_of(Call&& call) {
    try {
        call();
    } catch (const Refusal& refusal) {
        return refusal.message();
    } catch (const std::exception& error) {
        return QStringLiteral("<not a refusal> ") + failure_message(error);
    }
    return QStringLiteral("<no refusal>");
}

// The log written while it lives.
struct LogCapture {
    QTemporaryDir dir;
    LogCapture() { logging::configure_logging_to(dir.filePath(QStringLiteral("test.log"))); }
    ~LogCapture() { logging::shutdown_logging(); }
    QString text() const {
        QFile file(dir.filePath(QStringLiteral("test.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

QString content_of(TempCatalogue& c, const QString& path) {
    auto q = c.conn().query("SELECT group_concat(content_text, '|') FROM file_content_index WHERE file_path = ?1");
    q->bind(1, path);
    return q->step() ? q->text(0) : QString();
}

}  // namespace

class TestIndexing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scan_takes_supported_regular_files() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/REPORT.TXT")), "quarterly");
        write_file(native(root + QStringLiteral("/.txt")), "no extension");
        write_file(native(root + QStringLiteral("/a.tar.gz")), "archive");
        write_file(native(root + QStringLiteral("/.hidden.md")), "unsupported");
        write_file(native(root + QStringLiteral("/.隐藏.txt")), "hidden but supported");
        test::mark_hidden(native(root + QStringLiteral("/.隐藏.txt")));
        write_file(native(root + QStringLiteral("/中文/季度 Report.DocX")), "not really a docx");
        write_file(native(root + QStringLiteral("/Mixed/Case.Jpg")), "");
#ifdef Q_OS_WIN
        // Windows drops a name's trailing dot itself, and its links are not made by QFile::link.
        const QStringList expected = {".隐藏.txt", "Case.Jpg", "REPORT.TXT", "季度 Report.DocX"};
#else
        write_file(native(root + QStringLiteral("/notes.txt.")), "trailing dot");
        QVERIFY(QFile::link(native(root + QStringLiteral("/REPORT.TXT")), native(root + QStringLiteral("/Mixed/link.txt"))));
        QVERIFY(QFile::link(root, native(root + QStringLiteral("/Mixed/loop"))));            // a link loop
        QVERIFY(QFile::link(native(root + QStringLiteral("/中文")), native(root + QStringLiteral("/dirlink"))));  // not entered
        QVERIFY(QFile::link(native(root + QStringLiteral("/gone.txt")), native(root + QStringLiteral("/broken.txt"))));
        const QStringList expected = {".隐藏.txt", "Case.Jpg", "REPORT.TXT", "link.txt", "季度 Report.DocX"};
#endif

        QCOMPARE(c.indexing().index_directory(root), std::int64_t(expected.size()));
        QCOMPARE(names_in_catalogue(c), expected);
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(dirs[0].path, root);
        QCOMPARE(dirs[0].file_count, std::int64_t(expected.size()));
        QCOMPARE(dirs[0].last_scan_status.value_or(QString()), QStringLiteral("success"));
        const auto file = c.files().get_file_by_path(native(root + QStringLiteral("/中文/季度 Report.DocX")));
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
            write_file(native(root + QStringLiteral("/f%1.txt")).arg(i), "x");
            write_file(native(root + QStringLiteral("/sub%1/g.txt")).arg(i), "x");
            write_file(native(root + QStringLiteral("/sub%1/deep/h.txt")).arg(i), "x");
        }
        QStringList seen;
        platform::walk_files(root, [&](const QString& path) { seen.append(QDir::fromNativeSeparators(path.mid(root.size() + 1))); });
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
        for (int i = 0; i < 60; ++i) write_file(native(root + QStringLiteral("/f%1.txt")).arg(i, 2, 10, QLatin1Char('0')), "x");
        QList<std::int64_t> calls;
        QCOMPARE(c.indexing().index_directory(root, false, std::nullopt,
                                              [&](std::int64_t n, const QString&) { calls.append(n); }),
                 60);
        QCOMPARE(calls, QList<std::int64_t>({25, 50}));
        auto history = c.indexing().list_scan_history();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].added_count, 60);

        const QString first_indexed = c.files().get_file_by_path(native(root + QStringLiteral("/f00.txt")))->indexed_at;
        set_mtime(native(root + QStringLiteral("/f01.txt")), 1'000'000'000);  // touched: same size, new time
        QFile::remove(native(root + QStringLiteral("/f02.txt")));             // gone from disk, row stays
        QTest::qWait(1100);  // so that indexed_at visibly moves
        QCOMPARE(c.indexing().index_directory(root), 59);
        history = c.indexing().list_scan_history();
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].added_count, 0);
        QCOMPARE(history[0].updated_count, 1);
        QVERIFY(c.files().get_file_by_path(native(root + QStringLiteral("/f02.txt"))));
        QVERIFY(c.files().get_file_by_path(native(root + QStringLiteral("/f00.txt")))->indexed_at > first_indexed);

        // reindex clears first, so the vanished file goes.
        const auto id = c.indexing().list_directories()[0].id;
        QCOMPARE(c.indexing().reindex_directory(id), 59);
        QVERIFY(!c.files().get_file_by_path(native(root + QStringLiteral("/f02.txt"))));
    }

    void failure_mid_scan_keeps_files_and_records_it() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 30; ++i) write_file(native(root + QStringLiteral("/f%1.txt")).arg(i), "x");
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

    // Only the library folder itself failing to list fails the scan (lack of permission included).
    void unlistable_library_folder_fails_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("no permission") << 0;
        QTest::newRow("read without search permission") << int(S_IRUSR | S_IWUSR);
    }
    void unlistable_library_folder_fails() {
        QFETCH(int, mode);
#ifdef Q_OS_WIN
        QSKIP("no permission bits on Windows: Qt can only set the read-only attribute, which does not stop a listing");
#endif
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("locked"));
        write_file(native(root + QStringLiteral("/a.txt")), "x");
        QCOMPARE(chmod(QFile::encodeName(root).constData(), mode_t(mode)), 0);
        QString message;
        {
            test::PermissionsBind bind;
            QVERIFY(bind.ok());
            message = refusal_of([&] { c.indexing().index_directory(root); });
        }
        chmod(QFile::encodeName(root).constData(), S_IRWXU);
        QVERIFY2(message.contains(root), qPrintable(message));
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs[0].last_scan_status.value_or(QString()), QStringLiteral("failure"));
        QCOMPARE(c.indexing().list_scan_history().at(0).status, QStringLiteral("failure"));
    }

    // A subfolder that cannot be listed is skipped, counted in the scan's record and logged; the
    // rest of the library is scanned.
    void unlistable_subfolder_is_skipped_data() {
        QTest::addColumn<QString>("kind");
#ifndef Q_OS_WIN  // no permission bits there: Qt can only set the read-only attribute
        QTest::newRow("read without search permission") << "no-search";
        QTest::newRow("no permission") << "no-permission";
#endif
        QTest::newRow("deleted during the scan") << "deleted";
#ifndef Q_OS_WIN  // the deep chain is made through descriptors
        QTest::newRow("path longer than the system allows") << "too-long";
#endif
    }
    void unlistable_subfolder_is_skipped() {
        QFETCH(QString, kind);
        LogCapture log;
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 25; ++i) write_file(native(root + QStringLiteral("/f%1.txt")).arg(i), "x");
        QString bad = native(root + QStringLiteral("/bad"));
        write_file(bad + QStringLiteral("/inside.txt"), "x");
        write_file(bad + QStringLiteral("/deeper/more.txt"), "x");
        IndexingService::ProgressCallback callback;
        if (kind == QLatin1String("no-search")) QVERIFY(QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (kind == QLatin1String("no-permission")) QVERIFY(QFile::setPermissions(bad, QFileDevice::Permissions()));
        if (kind == QLatin1String("deleted"))
            callback = [&](std::int64_t n, const QString&) {
                // The library folder's own files all come before its subfolders are entered.
                if (n == 25) QVERIFY(QDir(bad).removeRecursively());
            };
#ifndef Q_OS_WIN
        if (kind == QLatin1String("too-long")) {
            QVERIFY(QDir(bad).removeRecursively());
            bad = test::make_too_deep_tree(root);
        }
#endif
        std::int64_t indexed = 0;
        QString failure;
        {
            test::PermissionsBind bind;
            QVERIFY(bind.ok());
            try {
                indexed = c.indexing().index_directory(root, false, std::nullopt, callback);
            } catch (const std::exception& error) {
                failure = failure_message(error);
            }
        }
        QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#ifndef Q_OS_WIN
        if (kind == QLatin1String("too-long")) test::remove_deep_tree(bad);
#endif

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(indexed, 25);
        const ManagedDirectory dir = c.indexing().list_directories().at(0);
        QCOMPARE(dir.last_scan_status.value_or(QString()), QStringLiteral("success"));
        QCOMPARE(dir.last_scan_message.value_or(QString()), QStringLiteral("1 个子文件夹无法读取，已跳过"));
        const ScanHistoryRecord history = c.indexing().list_scan_history().at(0);
        QCOMPARE(history.failure_summary, dir.last_scan_message);
        QVERIFY(history.error_excerpt.value_or(QString()).startsWith(QStringLiteral("无法读取：") + root + QDir::separator()));
        QVERIFY2(log.text().contains(QStringLiteral("Skipped a folder that cannot be listed: ") + root + QDir::separator()),
                 qPrintable(log.text()));
    }

    // A link that loops, alone or in a pair, is not a file: the scan goes on without it.
    void link_loops_are_not_files() {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut on Windows, a plain file that cannot loop");
#endif
        LogCapture log;
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/real.txt")), "x");
        write_file(native(root + QStringLiteral("/sub/deep.txt")), "x");
        QVERIFY(QFile::link(native(root + QStringLiteral("/self.txt")), native(root + QStringLiteral("/self.txt"))));
        QVERIFY(QFile::link(native(root + QStringLiteral("/sub/pong.docx")), native(root + QStringLiteral("/ping.docx"))));
        QVERIFY(QFile::link(native(root + QStringLiteral("/ping.docx")), native(root + QStringLiteral("/sub/pong.docx"))));
        std::int64_t indexed = 0;
        QVERIFY_THROWS_NO_EXCEPTION(indexed = c.indexing().index_directory(root));
        QCOMPARE(indexed, 2);
        QCOMPARE(names_in_catalogue(c), QStringList({"deep.txt", "real.txt"}));
        const ManagedDirectory dir = c.indexing().list_directories().at(0);
        QCOMPARE(dir.last_scan_status.value_or(QString()), QStringLiteral("success"));
        QVERIFY(!dir.last_scan_message);
        QVERIFY(log.text().contains(QStringLiteral("Skipped an entry whose kind cannot be read: ") + root +
                                    QStringLiteral("/self.txt")));
        QCOMPARE(refusal_of([&] { c.indexing().index_file(native(root + QStringLiteral("/self.txt"))); }),
                 QStringLiteral("文件不存在，无法加入索引。"));
    }

    // On Linux a backslash is part of a name: the file keeps its whole name and its folder.
    void backslash_is_part_of_a_name() {
#ifdef Q_OS_WIN
        QSKIP("the backslash separates folders on Windows");
#endif
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        const QString path = native(root + QStringLiteral("/季度\\汇总.txt"));
        write_file(path, "x");
        QCOMPARE(c.indexing().index_directory(root), 1);
        QCOMPARE(names_in_catalogue(c), QStringList({QStringLiteral("季度\\汇总.txt")}));
        const auto solo = c.path(QStringLiteral("solo/a\\b.json"));
        write_file(solo, "{}");
        QCOMPARE(c.indexing().index_file(solo), 1);
        const auto file = c.files().get_file_by_path(solo);
        QVERIFY(file);
        QCOMPARE(file->file_name, QStringLiteral("a\\b.json"));
        QCOMPARE(c.files().get_directory_by_id(file->directory_id)->path, c.path(QStringLiteral("solo")));
    }

#ifndef Q_OS_WIN  // Windows names are UTF-16: none can be invalid bytes
    // Names that are not UTF-8 (GBK from archives made on Chinese Windows) cannot be stored and
    // given back unchanged: they are counted and said, never passed over in silence.
    void names_that_are_not_utf8() {
        LogCapture log;
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/ok.txt")), "fine");
        const QByteArray raw = QFile::encodeName(root);
        // The temporary folder's own clean-up cannot name these entries.
        struct RemoveByBytes {
            QByteArray path;
            ~RemoveByBytes() {
                std::error_code ignored;
                std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
            }
        } clean_up{raw};
        test::write_raw_file(raw + "/\xb2\xe2\xca\xd4.txt", "name in GBK");
        test::write_raw_file(raw + "/\xd6\xd0\xce\xc4/inner.docx", "in a folder named in GBK");
        test::write_raw_file(raw + "/\xff.bin", "not a supported type: not counted");
        std::int64_t indexed = 0;
        QVERIFY_THROWS_NO_EXCEPTION(indexed = c.indexing().index_directory(root));
        QCOMPARE(indexed, 1);
        const ManagedDirectory dir = c.indexing().list_directories().at(0);
        QCOMPARE(dir.last_scan_status.value_or(QString()), QStringLiteral("success"));
        QCOMPARE(dir.last_scan_message.value_or(QString()),
                 QStringLiteral("2 个文件的名称不是有效的 UTF-8 编码，无法加入索引"));
        const ScanHistoryRecord history = c.indexing().list_scan_history().at(0);
        QCOMPARE(history.failure_summary, dir.last_scan_message);
        QVERIFY(history.error_excerpt.value_or(QString()).contains(QStringLiteral("\\xb2\\xe2\\xca\\xd4.txt")));
        QVERIFY(log.text().contains(QStringLiteral("Skipped a file whose name is not valid UTF-8: ") + root +
                                    QStringLiteral("/\\xb2\\xe2\\xca\\xd4.txt")));

        // Chosen on their own, by the name as the program reads it, they get a message that says why.
        const QString why = QStringLiteral("文件名不是有效的 UTF-8 编码，无法加入索引；请将文件重命名后再试。");
        QCOMPARE(refusal_of([&] { c.indexing().index_file(QFile::decodeName(raw + "/\xb2\xe2\xca\xd4.txt")); }), why);
        QCOMPARE(refusal_of([&] { c.indexing().index_file(QFile::decodeName(raw + "/\xd6\xd0\xce\xc4/inner.docx")); }),
                 why);
        QCOMPARE(refusal_of([&] { c.indexing().index_file(native(root + QStringLiteral("/missing.txt"))); }),
                 QStringLiteral("文件不存在，无法加入索引。"));
    }
#endif

    // Text after U+0000 (every other byte of a UTF-16 file) must be findable.
    void text_with_nul_characters_is_searchable() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        const QString text = QStringLiteral("quarterly report 2024");
        QByteArray utf16le("\xff\xfe");
        for (const QChar ch : text) utf16le += char(ch.unicode()) + QByteArray(1, '\0');
        write_file(native(root + QStringLiteral("/notes.txt")), utf16le);
        QCOMPARE(c.indexing().index_directory(root), 1);
        QCOMPARE(content_of(c, native(root + QStringLiteral("/notes.txt"))), text);
        const auto hits = c.indexing().search_file_matches(QStringLiteral("report"));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].match_rank, 20);
    }

    // A file that grows after it was listed is read no further than the size seen then.
    void growing_file_is_read_to_its_listed_size() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        QVERIFY(QDir().mkpath(root));
        const auto id = c.indexing().add_directory(root);
        const QString log_file = native(root + QStringLiteral("/app.log"));
        const QString rtf_file = native(root + QStringLiteral("/memo.rtf"));
        write_file(log_file, "first line\nwritten later");
        write_file(rtf_file, "{\\rtf1 listed} written later");
        c.indexing()._index_one_file(id, log_file, 10, QStringLiteral("2024-01-01 00:00:00"));
        c.indexing()._index_one_file(id, rtf_file, 15, QStringLiteral("2024-01-01 00:00:00"));
        c.conn().commit();
        QCOMPARE(content_of(c, log_file), QStringLiteral("first line"));
        QCOMPARE(content_of(c, rtf_file), QStringLiteral("listed"));
    }

    // Whatever form the caller gives, the catalogue stores absolute, normalised paths.
    void relative_paths_are_stored_absolute_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot slash") << "./";
        QTest::newRow("down and up") << "sub/..";
        QTest::newRow("up and down") << "../lib";
        QTest::newRow("doubled separators") << ".//sub/..//.";
    }
    void relative_paths_are_stored_absolute() {
        QFETCH(QString, form);
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/a.txt")), "x");
        write_file(native(root + QStringLiteral("/sub/b.txt")), "x");
        std::int64_t id = 0;
        {
            struct InFolder {
                const QString previous = QDir::currentPath();
                ~InFolder() { QDir::setCurrent(previous); }
            } in_root;
            QVERIFY(QDir::setCurrent(root));
            QVERIFY_THROWS_NO_EXCEPTION(id = c.indexing().add_directory(form));
            QVERIFY_THROWS_NO_EXCEPTION(c.indexing().index_directory(form));
            QVERIFY_THROWS_NO_EXCEPTION(c.indexing().index_file(form + QStringLiteral("/sub/b.txt")));
        }
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs.size(), 2);
        QCOMPARE(dirs[0].id, id);
        QCOMPARE(dirs[0].path, root);
        QCOMPARE(dirs[1].path, native(root + QStringLiteral("/sub")));
        QVERIFY(c.files().get_file_by_path(native(root + QStringLiteral("/a.txt"))));
        QVERIFY(c.files().get_file_by_path(native(root + QStringLiteral("/sub/b.txt"))));
        QCOMPARE(c.indexing().list_scan_history().at(0).directory_path, root);
    }

    // An id that names no directory is refused before anything is written, and the connection is
    // left without a transaction (which would hold the store's write lock).
    void unknown_directory_id_is_refused() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/a.txt")), "x");
        QCOMPARE(refusal_of([&] { c.indexing().index_directory(root, false, 42); }),
                 QStringLiteral("目录不存在，无法扫描。"));
        QVERIFY(!c.conn().in_transaction());
        QCOMPARE(refusal_of([&] { c.indexing().index_directory(root, true, 42); }),
                 QStringLiteral("目录不存在，无法扫描。"));
        QVERIFY(!c.conn().in_transaction());
        QCOMPARE(refusal_of([&] { c.indexing().index_file(native(root + QStringLiteral("/a.txt")), 42); }),
                 QStringLiteral("目录不存在，无法加入索引。"));
        QVERIFY(!c.conn().in_transaction());
        QVERIFY(c.indexing().list_directories().isEmpty());
        QVERIFY(c.indexing().search_files().isEmpty());
        QVERIFY(c.indexing().list_scan_history().isEmpty());
    }

    void paths_are_normalised_and_ownership_moves() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/sub/a.txt")), "x");
        write_file(native(root + QStringLiteral("/b.txt")), "x");
        const auto sub = c.indexing().add_directory(native(root + QStringLiteral("//sub/./")));
        QCOMPARE(c.indexing().add_directory(native(root + QStringLiteral("/sub"))), sub);
        QCOMPARE(c.indexing().index_directory(native(root + QStringLiteral("/sub/"))), 1);
        // Adding the parent moves the subfolder's file; the subfolder's row stays with no files.
        QCOMPARE(c.indexing().index_directory(root), 2);
        const auto dirs = c.indexing().list_directories();
        QCOMPARE(dirs.size(), 2);
        QCOMPARE(dirs[0].path, root);
        QCOMPARE(dirs[0].file_count, 2);
        QCOMPARE(dirs[1].file_count, 0);
        // A single file registers its own folder and moves there, without a scan outcome.
        QCOMPARE(c.indexing().index_file(native(root + QStringLiteral("/sub//a.txt"))), 1);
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

    // Another process reading the catalogue (a search that takes its time) does not make a scan
    // fail: its commits pass the reader.
    void scan_commits_while_another_process_reads() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 3; ++i) write_file(native(root + QStringLiteral("/f%1.txt")).arg(i), "x");
        const auto id = c.indexing().add_directory(root);
        QCOMPARE(c.indexing().index_directory(root, false, id), 3);
        auto reader = db::Connection::open(c.db_path());
        reader->exec("BEGIN");
        {
            auto q = reader->query("SELECT COUNT(*) FROM indexed_files");
            QVERIFY(q->step());
            QCOMPARE(q->int64(0), 3);
        }
        write_file(native(root + QStringLiteral("/f3.txt")), "x");
        QCOMPARE(c.indexing().reindex_directory(id), 4);
        reader->rollback();
        QCOMPARE(c.files().get_directory_by_id(id)->last_scan_status.value_or(QString()), QStringLiteral("success"));
        QCOMPARE(c.indexing().list_scan_history().size(), 2);
    }

    void scan_is_one_transaction() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        for (int i = 0; i < 5; ++i) write_file(native(root + QStringLiteral("/f%1.txt")).arg(i), "x");
        const auto id = c.indexing().add_directory(root);
        // Interrupt the walk after the first file, then drop the connection without committing:
        // nothing of that scan survives.
        auto& repo = c.files();
        repo.upsert_file(id, native(root + QStringLiteral("/f0.txt")), 1, QStringLiteral("2024-01-01 00:00:00"));
        QVERIFY(c.conn().in_transaction());
        const QString db = c.db_path();
        c.app->connection->close();
        auto fresh = db::get_connection(db);
        auto q = fresh->query("SELECT COUNT(*) FROM indexed_files");
        QVERIFY(q->step());
        QCOMPARE(q->int64(0), 0);
    }

    // A search from another thread while a folder scan runs (as the window's thread does when an
    // assistive program sets the search text under the progress dialog) waits for the scan and
    // then answers from the finished catalogue; nothing of the scan's half-done state is seen.
    void searches_during_a_scan_on_another_thread() {
        TempCatalogue c;
        const QString old_library = c.path(QStringLiteral("old"));
        write_file(old_library + QStringLiteral("/记录_旧.txt"), "old");
        c.indexing().index_directory(old_library);
        QCOMPARE(c.indexing().match_files(QStringLiteral("记录")).size(), 1);  // the index is loaded

        const QString root = c.path(QStringLiteral("lib"));
        constexpr int FILES = 1500;  // several hand-overs to the index's following thread
        for (int i = 0; i < FILES; ++i)
            write_file(native(root + QStringLiteral("/part%1/记录_%2.txt")).arg(i % 7).arg(i), "内容 " + QByteArray::number(i));
        const std::int64_t id = c.indexing().add_directory(root);

        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        std::int64_t scanned = 0;
        std::thread scan([&] {
            scanned = c.indexing().index_directory(root, false, id, [&](std::int64_t indexed, const QString&) {
                if (indexed >= 100) started = true;
            });
            finished = true;
        });
        while (!started && !finished) std::this_thread::yield();
        QList<qsizetype> sizes;
        for (int round = 0; round < 3; ++round) {
            sizes.append(c.indexing().match_files(QStringLiteral("记录")).size());
            sizes.append(c.indexing().match_files(QStringLiteral("内容")).size());
            sizes.append(c.indexing().match_files(QString()).size());
            QVERIFY(c.indexing().search_ready());
            QList<ManagedDirectory> directories = c.indexing().list_directories();
            QCOMPARE(directories.size(), 2);
        }
        scan.join();
        QCOMPARE(scanned, FILES);
        const qsizetype all = FILES + 1;
        QCOMPARE(sizes, (QList<qsizetype>{all, FILES, all, all, FILES, all, all, FILES, all}));
    }

    // Another program holds the catalogue's write lock longer than a statement waits: the scan
    // fails, and its failure is recorded once the lock is free, not left as the last success.
    void a_scan_failed_by_another_writer_is_recorded_as_failed() {
        TempCatalogue c;
        const QString root = c.path(QStringLiteral("lib"));
        write_file(native(root + QStringLiteral("/a.txt")), "x");
        const auto id = c.indexing().add_directory(root);
        QCOMPARE(c.indexing().index_directory(root, false, id), 1);
        write_file(native(root + QStringLiteral("/b.txt")), "y");
        std::atomic<bool> holding{false};
        std::thread other([&] {
            auto writer = db::get_connection(c.db_path());
            writer->exec("BEGIN IMMEDIATE");
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(db::Connection::BUSY_TIMEOUT_MS + 2000));
            writer->exec("ROLLBACK");
        });
        while (!holding) std::this_thread::yield();
        bool failed = false;
        try {
            c.indexing().index_directory(root, false, id);
        } catch (const std::exception&) {
            failed = true;
        }
        other.join();
        QVERIFY(failed);
        const auto dir = c.files().get_directory_by_id(id);
        QCOMPARE(dir->last_scan_status.value_or(QString()), QStringLiteral("failure"));
        const auto history = c.indexing().list_scan_history();
        QStringList statuses;
        for (const ScanHistoryRecord& record : history) statuses.append(record.status);
        statuses.sort();
        QCOMPARE(statuses, (QStringList{QStringLiteral("failure"), QStringLiteral("success")}));
    }
};

QTEST_GUILESS_MAIN(TestIndexing)
#include "test_indexing.moc"
