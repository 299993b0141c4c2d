// The directory and file store and its two search queries.

#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "support/test_support.h"

#include <QTest>

using namespace veskar;
using test::TempCatalogue;

namespace {

// Keeps the order of the results, so comparing the paths checks the ranking as well.
QStringList paths_of(const QList<FileSearchResult>& results) {
    QStringList paths;
    for (const auto& r : results) paths.append(r.file.file_path);
    return paths;
}

// Returns the first column of the first row. The query must yield a row, as aggregates do, because
// the result of step is not looked at.
std::int64_t count(db::Connection& conn, const char* sql) {
    auto q = conn.query(sql);
    q->step();
    return q->int64(0);
}

}  // namespace

// Each test opens its own TempCatalogue, so rows written by one are not seen by another.
class TestCatalogueStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void directories() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto a = repo.ensure_directory(QStringLiteral("/data/b"));
        // Registering a known path returns the id it already has instead of adding a row.
        QCOMPARE(repo.ensure_directory(QStringLiteral("/data/b")), a);
        const auto upper = repo.ensure_directory(QStringLiteral("/data/B"));
        // Paths differing only in case are two directories, which makes three rows in all with the
        // next one.
        QVERIFY(upper != a);
        repo.ensure_directory(QStringLiteral("/data/中"));
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM indexed_directories"), 3);
        const auto dirs = repo.list_directories();
        QCOMPARE(dirs.size(), 3);
        QCOMPARE(dirs[0].path, QStringLiteral("/data/B"));  // binary order: upper case first
        QCOMPARE(dirs[1].path, QStringLiteral("/data/b"));
        QCOMPARE(dirs[2].path, QStringLiteral("/data/中"));
        QCOMPARE(dirs[0].file_count, 0);
        QVERIFY(!dirs[0].last_indexed_at);
        // A directory that has been registered but not yet scanned carries this status in place of
        // an empty one, while its scan time stays unset.
        QCOMPARE(dirs[0].last_scan_status.value_or(QString()), QStringLiteral("never_scanned"));
        QVERIFY(!dirs[0].last_scan_at);
        QVERIFY(!repo.get_directory_by_id(999));

        repo.update_scan_result(a, QStringLiteral("failure"), 12, QStringLiteral("boom"));
        auto d = repo.get_directory_by_id(a);
        QCOMPARE(d->last_scan_message.value_or(QString()), QStringLiteral("boom"));
        QCOMPARE(d->last_scan_duration_ms.value_or(0), 12);
        // A time is stored as text such as "2024-01-01 10:00:00", which is 19 characters long.
        QCOMPARE(d->last_scan_at->size(), 19);
        // Leaving the message out clears the old one, so "boom" does not linger beside a success.
        repo.update_scan_result(a, QStringLiteral("success"), 3);
        QVERIFY(!repo.get_directory_by_id(a)->last_scan_message);
    }

    void files_classify_upsert_move() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto d1 = repo.ensure_directory(QStringLiteral("/d1"));
        const auto d2 = repo.ensure_directory(QStringLiteral("/d2"));
        const QString path = QStringLiteral("/d1/报告.DOCX");
        // Classifying only compares with the stored row; the file counts as added until
        // upsert_file has stored it.
        QCOMPARE(repo.classify_file_change(path, 10, QStringLiteral("2024-01-01 10:00:00")), QStringLiteral("added"));
        const auto id = repo.upsert_file(d1, path, 10, QStringLiteral("2024-01-01 10:00:00"));
        auto file = repo.get_file_by_path(path);
        QCOMPARE(file->file_name, QStringLiteral("报告.DOCX"));
        // The extension is stored in lower case with its dot, while the file name keeps its
        // spelling.
        QCOMPARE(file->file_ext, QStringLiteral(".docx"));
        // A file is unchanged only if both size and time agree. One second or one byte of
        // difference, as in the next two lines, makes it updated.
        QCOMPARE(repo.classify_file_change(path, 10, QStringLiteral("2024-01-01 10:00:00")), QStringLiteral("unchanged"));
        QCOMPARE(repo.classify_file_change(path, 10, QStringLiteral("2024-01-01 10:00:01")), QStringLiteral("updated"));
        QCOMPARE(repo.classify_file_change(path, 11, QStringLiteral("2024-01-01 10:00:00")), QStringLiteral("updated"));

        // Runs of white space, the ideographic space included, shrink to one blank and the ends
        // are trimmed, so the first entry is stored as "a b". The second has nothing left after
        // that and gets no row, hence the count of 1.
        repo.replace_content_index(id, path, {{QStringLiteral("Word正文"), QStringLiteral("  a \n\u3000 b  ")},
                                              {QStringLiteral("Word表格"), QStringLiteral(" \t\n ")}});
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM file_content_index"), 1);
        {
            // The block ends the life of this query before the next write.
            auto q = c.conn().query("SELECT content_text FROM file_content_index");
            QVERIFY(q->step());
            QCOMPARE(q->text(0), QStringLiteral("a b"));
        }
        // The path identifies the file, so storing it under another directory moves the existing
        // row and keeps its id. The file counts follow: d1 drops to 0 and d2 rises to 1.
        QCOMPARE(repo.upsert_file(d2, path, 12, QStringLiteral("2024-02-02 00:00:00")), id);
        QCOMPARE(repo.get_directory_by_id(d1)->file_count, 0);
        QCOMPARE(repo.get_directory_by_id(d2)->file_count, 1);
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM file_content_index"), 1);  // content survives the move

        // Whitespace-only entries still clear earlier content.
        repo.replace_content_index(id, path, {{QStringLiteral("x"), QStringLiteral("\u2003")}});
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM file_content_index"), 0);

        // 25,000 characters after compaction are stored as their first 20,000.
        repo.replace_content_index(id, path, {{QStringLiteral("x"), QString(25000, QLatin1Char('z'))}});
        QCOMPARE(count(c.conn(), "SELECT length(content_text) FROM file_content_index"), 20000);
        c.conn().commit();

        // The result counts removed files, not given paths: the duplicate and the unknown path add
        // nothing.
        QCOMPARE(repo.delete_files_by_paths({path, path, QStringLiteral("/not/there")}), 1);
        QCOMPARE(repo.delete_files_by_paths({}), 0);
        // The indexed content goes with its file.
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM file_content_index"), 0);
    }

    void delete_directory_cascades() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto d = repo.ensure_directory(QStringLiteral("/d"));
        const auto id = repo.upsert_file(d, QStringLiteral("/d/a.txt"), 1, QStringLiteral("2024-01-01 00:00:00"));
        repo.replace_content_index(id, QStringLiteral("/d/a.txt"), {{QStringLiteral("文本内容"), QStringLiteral("x")}});
        // The history row gives the directory an entry in a third table, so the checks below cover
        // files, content and history.
        c.app->scan_history_repository->add_history_record(d, QStringLiteral("/d"), QStringLiteral("a"), QStringLiteral("b"),
                                                           1, QStringLiteral("success"), 1, 0, {}, {});
        // One call on the directory must empty the tables that depend on it, including the
        // content, which hangs on the file.
        repo.delete_directory(d);
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM indexed_files"), 0);
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM file_content_index"), 0);
        QCOMPARE(count(c.conn(), "SELECT COUNT(*) FROM directory_scan_history"), 0);
    }

    void search_ranks_summaries_and_order() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        const auto d = repo.ensure_directory(QStringLiteral("/lib"));
        // Stores a file of size 1 together with its content, so the calls below differ in path,
        // time and text alone.
        auto add = [&](const QString& path, const QString& modified, const ContentEntries& entries = {}) {
            const auto id = repo.upsert_file(d, path, 1, modified);
            repo.replace_content_index(id, path, entries);
        };
        add(QStringLiteral("/lib/REPORT.docx"), QStringLiteral("2024-03-01 08:00:00"),
            {{QStringLiteral("Word正文"), QStringLiteral("the report body")}});
        add(QStringLiteral("/lib/budget.xlsx"), QStringLiteral("2024-03-02 08:00:00"),
            {{QStringLiteral("Sheet：一月"), QStringLiteral("nothing here")},
             {QStringLiteral("Sheet：二月"), QStringLiteral("quarterly report 100% done")},
             {QStringLiteral("Sheet：三月"), QStringLiteral("another report")}});
        add(QStringLiteral("/lib/report-archive/notes.txt"), QStringLiteral("2024-03-03 08:00:00"));
        add(QStringLiteral("/lib/季度报告.txt"), QStringLiteral("2024-03-01 08:00:00"),
            {{QStringLiteral("文本内容"), QStringLiteral("季度 总结")}});
        add(QStringLiteral("/lib/abc.txt"), QStringLiteral("2024-03-01 08:00:00"));
        add(QStringLiteral("/lib/two  spaces.txt"), QStringLiteral("2024-03-01 07:00:00"),
            {{QStringLiteral("文本内容"), QStringLiteral("two  spaces")}});

        // The blanks around the keyword are trimmed, and Latin letters match regardless of case,
        // so REPORT.docx is found by its name.
        const auto hits = repo.search_file_matches(QStringLiteral("  report "));
        // The rank comes before the date: the name hit leads although it is the oldest of the
        // three. It also matches by content, yet appears once, under its better rank.
        QCOMPARE(paths_of(hits), QStringList({"/lib/REPORT.docx", "/lib/budget.xlsx", "/lib/report-archive/notes.txt"}));
        QCOMPARE(hits[0].match_rank, 10);
        QCOMPARE(hits[0].match_summary, QStringLiteral("文件名命中：report"));
        QCOMPARE(hits[1].match_rank, 20);
        // Two sheets contain the word; the summary names the first of them in the order they were
        // stored.
        QCOMPARE(hits[1].match_summary, QStringLiteral("内容命中：report，位置：Sheet：二月"));
        // Here the word occurs only in the folder's name, which ranks below name and content.
        QCOMPARE(hits[2].match_rank, 30);
        QCOMPARE(hits[2].match_summary, QStringLiteral("路径命中：report"));

        // Chinese matches exactly; % and _ are wildcards.
        QCOMPARE(paths_of(repo.search_file_matches(QStringLiteral("季度报告"))), QStringList({"/lib/季度报告.txt"}));
        // "archive" holds "arc", which a_c matches as well.
        QCOMPARE(paths_of(repo.search_file_matches(QStringLiteral("a_c"))),
                 QStringList({"/lib/abc.txt", "/lib/report-archive/notes.txt"}));
        // The percent sign stands for any text, so this finds content holding "100" and whatever
        // follows.
        QCOMPARE(repo.search_file_matches(QStringLiteral("100%")).size(), 1);
        // On its own the wildcard matches all six files.
        QCOMPARE(repo.search_file_matches(QStringLiteral("%")).size(), 6);
        // Two blanks never match compacted content, but do match a name.
        const auto spaced = repo.search_file_matches(QStringLiteral("two  spaces"));
        // The content was stored as "two spaces" with a single blank, so the hit comes from the
        // file name.
        QCOMPARE(spaced.size(), 1);
        QCOMPARE(spaced[0].match_rank, 10);

        // No keyword: everything newest first, ties by binary name order.
        const auto all = repo.search_file_matches(QStringLiteral("   "));
        QCOMPARE(all.size(), 6);
        QCOMPARE(all[0].file.file_path, QStringLiteral("/lib/report-archive/notes.txt"));
        // Three files share the time 08:00 on 1 March. Upper case sorts before lower case and both
        // before Chinese, which gives REPORT, abc and then 季度报告; the 07:00 file follows last.
        QCOMPARE(all[2].file.file_name, QStringLiteral("REPORT.docx"));
        QCOMPARE(all[3].file.file_name, QStringLiteral("abc.txt"));
        QCOMPARE(all[4].file.file_name, QStringLiteral("季度报告.txt"));
        QCOMPARE(all[0].match_rank, 50);
        QCOMPARE(all[0].match_summary, QStringLiteral("最近修改"));

        // Same-day bounds cover the whole day.
        const auto day = repo.search_file_matches(QString(), QStringLiteral("2024-03-01"), QStringLiteral("2024-03-01"));
        // The four files of that day are stamped 07:00 and 08:00, so a bound taken as midnight
        // would lose them.
        QCOMPARE(day.size(), 4);
        // REPORT.docx lies before the lower bound, and budget.xlsx has the word only in its
        // content; the notes file remains, matched by its path.
        QCOMPARE(repo.search_files(QStringLiteral("REPORT"), QStringLiteral("2024-03-02")).size(), 1);
        QCOMPARE(repo.search_files(QString(), std::nullopt, QStringLiteral("2024-03-01")).size(), 4);
        QCOMPARE(repo.search_files(QStringLiteral("body")).size(), 0);  // search_files looks at names and paths only
    }

    void latest_opened_at() {
        TempCatalogue c;
        // The lookup compares stored text, so the path has to be normalized as it is when
        // recorded.
        const QString stored = platform::normalize_path(QStringLiteral("/x"));  // as the service records it
        // A file that has not been opened yet has no time at all, rather than an empty text.
        QVERIFY(!c.files().latest_opened_at(stored));
        c.app->recent_activity_service->record_opened_file(QStringLiteral("/x"));
        const auto opened = c.files().latest_opened_at(stored);
        QVERIFY(opened);
        QCOMPARE(opened->size(), 19);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueStore)
#include "test_catalogue_store.moc"
