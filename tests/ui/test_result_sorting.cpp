/*
 * Checks the order and the filtering of result lists held as records, and how the choice of
 * visible type filters is saved and read back. apply_sort is given hits in the query's order, the
 * keyword, a sort choice, the pinned paths and, where it matters, a lookup for the last opening;
 * the tests compare only the resulting names. The filter tests follow a list of names from a
 * stored value through toggling and saving to the next load, using a settings file in a temporary
 * directory.
 */
#include "app/search/result_sorting.h"
#include "app/ui/results/file_types.h"
#include "app/ui/results/type_filters.h"

#include <QDateTime>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;

namespace {

// The defaults give hits the same rank, time and size, so a test sets only the keys it is about.
// The extension runs from the last dot in lower case, so b.PDF gets .pdf; a name whose only dot
// comes first gets none.
FileSearchResult hit(const QString& name, std::int64_t rank = 50, const QString& modified = "2024-01-01 00:00:00",
                     std::int64_t size = 100) {
    FileSearchResult result;
    result.file.file_name = name;
    result.file.file_path = QStringLiteral("/lib/") + name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    result.file.file_ext = dot > 0 ? name.mid(dot).toLower() : QString();
    result.file.modified_at = modified;
    result.file.size_bytes = size;
    result.match_rank = rank;
    return result;
}

QStringList names(const QList<FileSearchResult>& results) {
    QStringList list;
    for (const FileSearchResult& result : results) list.append(result.file.file_name);
    return list;
}

}  // namespace

class TestResultSorting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests and points QStandardPaths at test locations instead of the user's own
    // directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Only the exact stored form of date, space and time with seconds counts as valid; anything
    // else must give 0. The spring and autumn rows lie next to clock changes in Central Europe,
    // where 02:30 on 27 October occurs twice, so the result must agree with Qt's reading of local
    // time.
    void timestamp_value_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("stored form") << "2024-03-05 07:08:09" << true;
        QTest::newRow("after a spring change") << "2024-03-31 03:30:00" << true;
        QTest::newRow("autumn hour") << "2024-10-27 02:30:00" << true;
        QTest::newRow("leap day") << "2024-02-29 23:59:59" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("iso T") << "2024-03-05T07:08:09" << false;
        QTest::newRow("no seconds") << "2024-03-05 07:08" << false;
        QTest::newRow("month 13") << "2024-13-05 07:08:09" << false;
        QTest::newRow("feb 30") << "2024-02-30 07:08:09" << false;
        QTest::newRow("hour 24") << "2024-03-05 24:00:00" << false;
        QTest::newRow("letters") << "2024-03-0x 07:08:09" << false;
        // U+FF19 is a digit in Unicode but not an ASCII one, so a parser that accepts any Unicode
        // digit would fail here.
        QTest::newRow("full-width digit") << QStringLiteral("2024-03-05 07:08:0\uFF19") << false;
    }
    void timestamp_value() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const QDateTime expected = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The value is in seconds while Qt counts milliseconds, hence the division. Text that
        // cannot be read gives 0.0, which lets the sort place it after real dates.
        QCOMPARE(veskar::timestamp_value(text), valid ? expected.toMSecsSinceEpoch() / 1000.0 : 0.0);
    }

    // Hits whose keys are all equal keep the query's order under every choice; pinned hits move up
    // and keep their order among themselves.
    void equal_keys_keep_query_order_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("keyword");
        // Each choice runs with and without a keyword, because a keyword can bring the match rank
        // into the order.
        for (const QString& choice : SORT_OPTIONS()) {
            QTest::newRow(qPrintable(choice + " no keyword")) << choice << "";
            QTest::newRow(qPrintable(choice + " keyword")) << choice << "rep";
        }
    }
    void equal_keys_keep_query_order() {
        QFETCH(QString, choice);
        QFETCH(QString, keyword);
        QList<FileSearchResult> hits;
        // The names differ only in letter case, which keeps them equal as sort keys but lets the
        // test tell the hits apart in the result.
        for (const char* name : {"Rep.txt", "rep.txt", "REP.txt", "rEp.txt", "reP.txt"}) hits.append(hit(QString::fromLatin1(name), 20));
        // The same name in different folders: every key is equal.
        for (int i = 0; i < hits.size(); ++i) hits[i].file.file_path = QStringLiteral("/d%1/x.txt").arg(i);
        const auto never_opened = [](const QString&) { return std::optional<QString>(); };
        QCOMPARE(names(apply_sort(hits, keyword, choice, {}, never_opened)), names(hits));

        // The hits at 1 and 3 are pinned. They must come out as 1, 3 and then 0, 2, 4; the order
        // in which the set was written has no effect.
        const QSet<QString> pinned = {hits[3].file.file_path, hits[1].file.file_path};
        QCOMPARE(names(apply_sort(hits, keyword, choice, pinned, never_opened)),
                 QStringList({"rep.txt", "rEp.txt", "Rep.txt", "REP.txt", "reP.txt"}));
    }

    // The last ingest's files lead under every choice, whatever their keys say.
    void pinned_files_come_first_data() {
        QTest::addColumn<QString>("choice");
        for (const QString& choice : SORT_OPTIONS()) QTest::newRow(qPrintable(choice)) << choice;
    }
    void pinned_files_come_first() {
        QFETCH(QString, choice);
        // The last two hits, which get pinned, have the higher rank number, the older times, the
        // smaller sizes, the later names and no opening time, so their own keys would not carry
        // them to the front.
        const QList<FileSearchResult> hits = {
            hit("a.xlsx", 10, "2024-05-01 00:00:00", 900), hit("b.doc", 10, "2024-04-01 00:00:00", 800),
            hit("zz.wps", 30, "2001-01-01 00:00:00", 1), hit("zy.txt", 30, "2000-01-01 00:00:00", 2)};
        const auto lookup = [](const QString& path) {
            return path.endsWith("a.xlsx") ? std::optional<QString>("2024-06-01 00:00:00") : std::nullopt;
        };
        const QSet<QString> pinned = {hits[3].file.file_path, hits[2].file.file_path};
        const QStringList sorted = names(apply_sort(hits, "z", choice, pinned, lookup));
        // Compared as a set, since the order between the two pinned hits depends on the sort
        // choice.
        QCOMPARE(QSet<QString>(sorted.begin(), sorted.begin() + 2), QSet<QString>({"zz.wps", "zy.txt"}));
    }

    void recent_with_keyword_orders_rank_time_name() {
        const QList<FileSearchResult> hits = {
            hit("path-old.txt", 30, "2020-01-01 00:00:00"), hit("content.docx", 20, "2024-01-01 00:00:00"),
            hit("b-name.txt", 10, "2023-01-01 00:00:00"),   hit("A-name.txt", 10, "2023-01-01 00:00:00"),
            hit("new-name.txt", 10, "2024-01-01 00:00:00"), hit("broken.txt", 10, "yesterday"),
            hit("path-new.txt", 30, "2024-01-01 00:00:00")};
        // Rank decides first, then the newer time, then the name. Within rank 10, new-name leads
        // by its date, A-name and b-name tie on 2023 and go by name, and "yesterday" cannot be
        // read and comes last. content.docx has a 2024 date too but stays behind them with rank
        // 20.
        QCOMPARE(names(apply_sort(hits, "name", SORT_RECENT_MODIFIED, {})),
                 QStringList({"new-name.txt", "A-name.txt", "b-name.txt", "broken.txt", "content.docx",
                              "path-new.txt", "path-old.txt"}));
    }

    // Without a keyword only the time counts: equal times keep the query order, not name order.
    void recent_without_keyword_orders_by_time_only() {
        const QList<FileSearchResult> hits = {hit("b.txt", 50, "2023-01-01 00:00:00"),
                                              hit("a.txt", 50, "2023-01-01 00:00:00"),
                                              hit("c.txt", 50, "2024-01-01 00:00:00"), hit("d.txt", 50, "")};
        const QStringList expected = {"c.txt", "b.txt", "a.txt", "d.txt"};
        QCOMPARE(names(apply_sort(hits, "", SORT_RECENT_MODIFIED, {})), expected);
        // A keyword of nothing but blanks, here including the ideographic space U+3000, must count
        // as no keyword, or rank and name would enter the order.
        QCOMPARE(names(apply_sort(hits, " \u3000 ", SORT_RECENT_MODIFIED, {})), expected);
    }

    void name_type_and_size_orders() {
        const QList<FileSearchResult> hits = {hit("b.PDF", 50, "", 10), hit("A.txt", 50, "", 30),
                                              hit("c.docx", 50, "", 10), hit("a.pdf", 50, "", 30)};
        // Letter case is ignored in names: a.pdf, A.txt, b.PDF.
        QCOMPARE(names(apply_sort(hits, "", SORT_FILE_NAME, {})), QStringList({"a.pdf", "A.txt", "b.PDF", "c.docx"}));
        // Types follow their own fixed order, here Word, PDF, text. Within PDF the name decides,
        // so a.pdf passes b.PDF although the query gave it later.
        QCOMPARE(names(apply_sort(hits, "", SORT_FILE_TYPE, {})), QStringList({"c.docx", "a.pdf", "b.PDF", "A.txt"}));
        // Larger files come first. Equal sizes keep the query's order and do not go by name: A.txt
        // stays ahead of a.pdf, both at 30.
        QCOMPARE(names(apply_sort(hits, "", SORT_FILE_SIZE, {})), QStringList({"A.txt", "a.pdf", "b.PDF", "c.docx"}));
    }

    // Names compare by code point: U+FF21 sorts before U+1D49C although its UTF-16 unit is larger.
    void names_compare_by_code_point() {
        // In UTF-16 this character starts with the unit 0xD835, which is below 0xFF21, so a
        // comparison by units would leave the list as it was given.
        const QString astral = QString::fromUcs4(U"\U0001D49C.txt");
        const QString fullwidth = QStringLiteral("\uFF21.txt");
        const QList<FileSearchResult> hits = {hit(astral), hit(fullwidth)};
        QCOMPARE(names(apply_sort(hits, "", SORT_FILE_NAME, {})), QStringList({fullwidth, astral}));
    }

    // The lookup must run once for a hit, before the sorting, and not inside the comparison, where
    // the number of calls would grow with the comparisons made. Hits that were never opened keep
    // the query's order at the end.
    void last_opened_puts_never_opened_last_and_asks_once_per_hit() {
        const QList<FileSearchResult> hits = {hit("never1.txt"), hit("old.txt"), hit("never2.txt"), hit("new.txt")};
        int lookups = 0;
        const auto lookup = [&lookups](const QString& path) -> std::optional<QString> {
            ++lookups;
            if (path.endsWith("old.txt")) return QStringLiteral("2023-01-01 00:00:00");
            if (path.endsWith("new.txt")) return QStringLiteral("2024-01-01 00:00:00");
            return std::nullopt;
        };
        QCOMPARE(names(apply_sort(hits, "", SORT_LAST_OPENED, {}, lookup)),
                 QStringList({"new.txt", "old.txt", "never1.txt", "never2.txt"}));
        QCOMPARE(lookups, 4);
        lookups = 0;
        apply_sort(hits, "", SORT_FILE_SIZE, {}, lookup);
        // A choice that does not use the opening time must not ask for it at all.
        QCOMPARE(lookups, 0);
    }

    void type_filter_keeps_order_and_ignores_case() {
        QList<FileSearchResult> hits = {hit("a.xlsx"), hit("b.odp"), hit("c.csv"), hit("d.pdf")};
        // Set directly, because hit() would have turned the extension into lower case.
        hits[2].file.file_ext = QStringLiteral(".CSV");
        QCOMPARE(names(apply_type_filter(hits, "Excel")), QStringList({"a.xlsx", "c.csv"}));
        QCOMPARE(names(apply_type_filter(hits, ALL_TYPES_FILTER)), names(hits));
        // b.odp belongs to none of the manageable types, so it can be seen only under the filter
        // for all types.
        for (const QString& filter : MANAGEABLE_TYPE_FILTERS())
            QVERIFY(!names(apply_type_filter(hits, filter)).contains("b.odp"));
    }

    void focus_row_data() {
        QTest::addColumn<int>("focus");  // -1 for absent
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("row");
        QTest::newRow("no hits") << 3 << 0 << -1;
        QTest::newRow("absent") << -1 << 5 << 0;
        QTest::newRow("inside") << 3 << 5 << 3;
        QTest::newRow("past end") << 9 << 5 << 4;
        // The row is clamped to the list: 9 of 5 gives the last row, 4, and a negative one gives
        // 0. -7 is used because -1 already stands for an absent value in this table.
        QTest::newRow("negative") << -7 << 5 << 0;
    }
    void focus_row() {
        QFETCH(int, focus);
        QFETCH(int, count);
        QFETCH(int, row);
        const std::optional<int> focus_row = focus == -1 ? std::nullopt : std::optional<int>(focus);
        QCOMPARE(normalized_focus_row(focus_row, count), row);
    }

    // The stored value may be a list, a single text, a comma-separated text or something unusable.
    // Unknown and blank names are dropped, the initial filters are kept in any case, and additions
    // are put in the table's order: " 网页 ,Bogus,, 3D" adds 3D and then 网页.
    void saved_filters_are_read_as_far_as_they_make_sense_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("visible");
        const QStringList initial = INITIAL_VISIBLE_TYPE_FILTERS();
        QTest::newRow("absent") << QVariant() << initial;
        QTest::newRow("empty list") << QVariant(QStringList()) << initial;
        QTest::newRow("only unknown") << QVariant(QStringList({"Bogus", " "})) << initial;
        QTest::newRow("a number") << QVariant(5) << initial;
        QTest::newRow("subset of initial") << QVariant(QStringList({"PDF"})) << initial;
        QTest::newRow("single text") << QVariant(QStringLiteral("CAD")) << initial + QStringList({"CAD"});
        QTest::newRow("comma text") << QVariant(QStringLiteral(" 网页 ,Bogus,, 3D"))
                                    << initial + QStringList({"3D", "网页"});
        QTest::newRow("variant list") << QVariant(QVariantList({"数据", "Excel", "电子书"}))
                                      << initial + QStringList({"电子书", "数据"});
    }
    void saved_filters_are_read_as_far_as_they_make_sense() {
        QFETCH(QVariant, value);
        QFETCH(QStringList, visible);
        QCOMPARE(visible_optional_filters_from_value(value), visible);
    }

    // A removed initial chip comes back after a restart; an added optional one stays; removing all
    // leaves only "全部" for this run and the seven initial ones after a restart.
    void optional_filters_across_restarts() {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        // A new QSettings on the same file plays the part of a restart. The object in save()
        // writes its changes out when it is destroyed, so the next load reads them from disk.
        const auto restart = [&file] {
            QSettings settings(file, QSettings::IniFormat);
            return load_visible_optional_filters(settings);
        };
        const auto save = [&file](const QStringList& visible) {
            QSettings settings(file, QSettings::IniFormat);
            save_visible_optional_filters(settings, visible);
        };
        QStringList visible = restart();
        QCOMPARE(visible, INITIAL_VISIBLE_TYPE_FILTERS());

        // toggled_optional_filters returns the new list and leaves its argument alone, so the
        // result has to be assigned.
        visible = toggled_optional_filters(visible, "PDF", false);
        QVERIFY(!visible.contains("PDF"));
        save(visible);
        QCOMPARE(restart(), INITIAL_VISIBLE_TYPE_FILTERS());

        visible = toggled_optional_filters(restart(), "CAD", true);
        visible = toggled_optional_filters(visible, "CAD", true);  // no duplicate
        save(visible);
        QCOMPARE(restart(), INITIAL_VISIBLE_TYPE_FILTERS() + QStringList({"CAD"}));

        // A one-element list comes back from an INI file as a plain text.
        save({QStringLiteral("网页")});
        QCOMPARE(restart(), INITIAL_VISIBLE_TYPE_FILTERS() + QStringList({"网页"}));

        // The list still holds the initial filters and CAD from above; switching off each
        // manageable name must leave nothing.
        for (const QString& name : MANAGEABLE_TYPE_FILTERS()) visible = toggled_optional_filters(visible, name, false);
        QVERIFY(visible.isEmpty());
        // The filter for all types is not part of the optional list; visible_type_filters puts it
        // in front, so one filter remains even when the list is empty.
        QCOMPARE(visible_type_filters(visible), QStringList({ALL_TYPES_FILTER}));
        save(visible);
        QCOMPARE(restart(), INITIAL_VISIBLE_TYPE_FILTERS());
    }

    void visible_type_filters_in_table_order() {
        QCOMPARE(visible_type_filters({"网页", "Excel", "CAD"}), QStringList({"全部", "Excel", "CAD", "网页"}));
        // Adding a filter also puts those already present into table order: Word, Excel becomes
        // Excel, Word before 图片 follows.
        QCOMPARE(toggled_optional_filters({"Word", "Excel"}, "图片", true), QStringList({"Excel", "Word", "图片"}));
    }
};

QTEST_MAIN(TestResultSorting)
#include "test_result_sorting.moc"
