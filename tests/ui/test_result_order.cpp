// The type filter and the sort on result lists from the search index give exactly the rows, in
// exactly the order, that they give on the same hits as records.

#include "app/repositories/file_index_repository.h"
#include "app/search/result_sorting.h"
#include "app/ui/library/library_paths.h"
#include "app/ui/results/file_types.h"
#include "app/ui/results/type_filters.h"
#include "support/test_support.h"

#include <QTest>

#include <algorithm>

using namespace veskar;
using namespace veskar::ui;
using test::TempCatalogue;

namespace {

QStringList paths(const QList<FileSearchResult>& results) {
    QStringList list;
    for (const FileSearchResult& result : results) list.append(result.file.file_path);
    return list;
}

// Names equal but for letter case, equal sizes, equal times, several types, hits of every rank;
// no two files share both time and name, so the query's own order is fully defined.
void fill(FileIndexRepository& repo) {
    const auto d = repo.ensure_directory(QStringLiteral("/lib"));
    struct Entry {
        const char* path;
        std::int64_t size;
        const char* modified;
        const char* content;
    };
    const Entry entries[] = {
        {"/lib/Report.docx", 100, "2024-01-01 10:00:00", "annual report"},
        {"/lib/report.docx", 100, "2024-01-02 10:00:00", nullptr},
        {"/lib/a/REPORT.pdf", 300, "2024-01-01 10:00:00", nullptr},
        {"/lib/report/notes.txt", 50, "2024-01-03 10:00:00", "nothing"},
        {"/lib/report/data.xlsx", 300, "2024-01-03 10:00:00", "quarterly report figures"},
        {"/lib/b/summary.txt", 50, "2024-01-02 10:00:00", "the report said"},
        {"/lib/b/图片.jpg", 7, "2024-01-04 10:00:00", nullptr},
        {"/lib/b/odd time.txt", 9, "not a time", "report"},
        {"/lib/c/Zeta.PDF", 100, "2023-12-31 23:59:59", nullptr},
        {"/lib/c/zeta.pdf", 100, "2024-01-05 00:00:00", "report"},
        {"/lib/report/x.odp", 1, "2024-01-06 00:00:00", nullptr},
    };
    for (const Entry& e : entries) {
        const QString path = QString::fromUtf8(e.path);
        const std::int64_t id = repo.upsert_file(d, path, e.size, QString::fromUtf8(e.modified));
        if (e.content) repo.replace_content_index(id, path, {{QStringLiteral("文本内容"), QString::fromUtf8(e.content)}});
    }
    repo.conn.commit();
}

}  // namespace

class TestResultOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void same_order_as_the_record_sort_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("filter");
        QTest::newRow("every file") << QString() << ALL_TYPES_FILTER;
        QTest::newRow("report, all types") << QStringLiteral("report") << ALL_TYPES_FILTER;
        QTest::newRow("report, Word") << QStringLiteral("report") << QStringLiteral("Word");
        QTest::newRow("every file, PDF") << QString() << QStringLiteral("PDF");
        QTest::newRow("wildcard") << QStringLiteral("_") << QStringLiteral("文本");
        QTest::newRow("wildcard, all types") << QStringLiteral("_") << ALL_TYPES_FILTER;
        QTest::newRow("only a percent sign") << QStringLiteral("%") << ALL_TYPES_FILTER;
    }
    void same_order_as_the_record_sort() {
        QFETCH(QString, keyword);
        QFETCH(QString, filter);
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        fill(repo);
        const QSet<QString> pinned = {QStringLiteral("/lib/c/zeta.pdf"), QStringLiteral("/lib/b/summary.txt")};
        const QHash<QString, QString> opened = {{QStringLiteral("/lib/report.docx"), QStringLiteral("2024-02-01 09:00:00")},
                                                {QStringLiteral("/lib/report/notes.txt"), QStringLiteral("2024-02-02 09:00:00")},
                                                {QStringLiteral("/lib/a/REPORT.pdf"), QStringLiteral("garbled")},
                                                {QStringLiteral("/lib/b/图片.jpg"), QStringLiteral("1960-01-01 00:00:00")},
                                                {QStringLiteral("/elsewhere.txt"), QStringLiteral("2024-03-01 00:00:00")}};
        const auto lookup = [&](const QString& path) -> std::optional<QString> {
            if (!opened.contains(path)) return std::nullopt;
            return opened.value(path);
        };
        const QList<FileSearchResult> records = repo.search_file_matches(keyword);
        const SearchResultList indexed = repo.match_files(keyword);
        QVERIFY(indexed.is_indexed());
        QCOMPARE(paths(indexed.to_list()), paths(records));
        for (const QString& choice : SORT_OPTIONS()) {
            // The pinned set as paths, and as the flagged slots of the catalogue an addition reads.
            for (const PinnedPaths& pins : {PinnedPaths(), PinnedPaths(pinned), pinned_files(repo.match_files(QString()), {}, pinned)}) {
                const QList<FileSearchResult> expected =
                    apply_sort(apply_type_filter(records, filter), keyword, choice, pins.paths(), lookup);
                const SearchResultList actual = apply_sort(apply_type_filter(indexed, filter), keyword, choice, pins, opened);
                QVERIFY2(paths(actual.to_list()) == paths(expected),
                         qPrintable(QStringLiteral("%1: %2 / %3").arg(choice, paths(actual.to_list()).join(','), paths(expected).join(','))));
            }
            // A list not in the query's order keeps its own order among equal keys.
            QList<FileSearchResult> reversed = records;
            std::reverse(reversed.begin(), reversed.end());
            std::vector<SearchHit> hits = indexed.hits();
            std::reverse(hits.begin(), hits.end());
            QCOMPARE(paths(apply_sort(indexed.with_hits(hits), keyword, choice, pinned, opened).to_list()),
                     paths(apply_sort(reversed, keyword, choice, pinned, lookup)));
        }
    }

    // The set an addition pins keeps flags per slot of the table it was read from; a write gives the
    // next search another table, whose slots the flags must not be read for.
    void pinned_files_follow_the_catalogue() {
        TempCatalogue c;
        FileIndexRepository& repo = c.files();
        fill(repo);
        PinnedPaths pinned =
            pinned_files(repo.match_files(QString()), {QStringLiteral("/lib/report")}, {QStringLiteral("/lib/b/summary.txt")});
        const QSet<QString> expected = {QStringLiteral("/lib/report/notes.txt"), QStringLiteral("/lib/report/data.xlsx"),
                                        QStringLiteral("/lib/report/x.odp"), QStringLiteral("/lib/b/summary.txt")};
        QCOMPARE(pinned.size(), 4);
        QCOMPARE(pinned.paths(), expected);
        // The paths of the first n rows, as a set.
        const auto leading = [&](const SearchResultList& results, qsizetype n) {
            const SearchResultList sorted = apply_sort(results, QString(), SORT_OPTIONS().first(), pinned, {});
            QSet<QString> first;
            for (qsizetype i = 0; i < sorted.size() && i < n; ++i) first.insert(sorted.path_at(i));
            return first;
        };
        QCOMPARE(leading(repo.match_files(QString()), 4), expected);

        // A pinned file leaves the catalogue and another file takes a new slot.
        repo.delete_file_by_path(QStringLiteral("/lib/report/notes.txt"));
        repo.upsert_file(repo.ensure_directory(QStringLiteral("/lib")), QStringLiteral("/lib/later.txt"), 1,
                         QStringLiteral("2030-01-01 00:00:00"));
        repo.conn.commit();
        const QSet<QString> kept = {QStringLiteral("/lib/report/data.xlsx"), QStringLiteral("/lib/report/x.odp"),
                                    QStringLiteral("/lib/b/summary.txt")};
        QCOMPARE(leading(repo.match_files(QString()), 3), kept);
        QVERIFY(!leading(repo.match_files(QStringLiteral("l")), 3).contains(QStringLiteral("/lib/later.txt")));
        QVERIFY(pinned.remove(QStringLiteral("/lib/report/notes.txt")));
        QCOMPARE(pinned.size(), 3);
        QCOMPARE(leading(repo.match_files(QString()), 3), kept);
    }
};

QTEST_MAIN(TestResultOrder)
#include "test_result_order.moc"
