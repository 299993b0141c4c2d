// Search plus table fill over a large generated catalogue: 10,000 and 100,000 results, and typing a
// keyword one character at a time (every keystroke a full search and refill). Prints figures only.
//
//   bench_results [file count, default 100000]

#include "bench_common.h"

#include "app/application.h"
#include "app/search/result_sorting.h"
#include "app/services/auth_service.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/file_types.h"
#include "app/ui/results/result_table_model.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/results/type_filters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace veskar;
using namespace veskar::ui;
using veskar::bench::cpu_seconds;
using veskar::bench::load_average;

namespace {

// Reads nanoseconds so that steps shorter than a millisecond still show. Reading does not stop the
// timer, so one start can be read several times.
double ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Every tenth file has "budget" in its name; every seventh has some extracted text.
void generate_catalogue(FileIndexRepository& repository, int count) {
    // The extension and the stem both depend on i % 10, so every "budget" file is an .xlsx. For i
    // = 1230 the path is /catalogue/library/folder30/budget_1230.xlsx.
    static const char* exts[] = {".xlsx", ".docx", ".pdf", ".jpg", ".txt", ".mp4", ".mp3", ".json", ".odp", ".csv"};
    // The fixed seed gives the same sizes and dates on every run, so figures from two runs compare
    // like with like.
    QRandomGenerator random(42);
    const std::int64_t directory = repository.ensure_directory(QStringLiteral("/catalogue/library"));
    for (int i = 0; i < count; ++i) {
        const QString stem = i % 10 == 0 ? QStringLiteral("budget_%1").arg(i) : QStringLiteral("项目资料_%1").arg(i);
        const QString path = QStringLiteral("/catalogue/library/folder%1/%2%3")
                                 .arg(i % 200)
                                 .arg(stem, QString::fromLatin1(exts[i % 10]));
        // Years run from 2010 to 2024, and days stop at 28 so that the date is valid in every
        // month. Zero padding keeps all fields at a fixed width, so sorting the text also sorts by
        // time.
        const QString modified = QStringLiteral("20%1-%2-%3 %4:%5:%6")
                                     .arg(10 + random.bounded(15))
                                     .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                                     .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                                     .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
                                     .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                                     .arg(random.bounded(60), 2, 10, QLatin1Char('0'));
        const std::int64_t id = repository.upsert_file(directory, path, random.bounded(50 * 1048576), modified);
        // File numbers divisible by 70 get both a "budget" name and content. With 100,000 files,
        // 14,286 have content (0, 7, ... 99,995).
        if (i % 7 == 0)
            repository.replace_content_index(
                id, path, {{QStringLiteral("正文"), QStringLiteral("季度汇总 第%1号 会议纪要 预算与执行情况").arg(i)}});
    }
    // One commit covers the whole loop, and it is done before the first timed search.
    repository.conn.commit();
}

// Milliseconds per stage. The timer is restarted between stages, so they do not overlap and
// total() can simply add them up.
struct Timings {
    double query = 0, filter_sort = 0, fill = 0, paint = 0;
    int hits = 0;
    double total() const { return query + filter_sort + fill + paint; }
};

// The same steps as the window's search: query, type filter, sort, refill, first row selected and
// centred, and the repaint that follows.
Timings search_and_fill(IndexingService& indexing, ResultTableWidget& table, const QString& keyword,
                        const QString& filter = ALL_TYPES_FILTER, const QString& sort = SORT_RECENT_MODIFIED) {
    Timings t;
    QElapsedTimer timer;
    timer.start();
    const QList<FileSearchResult> hits = indexing.search_file_matches(keyword);
    t.query = ms(timer);
    timer.restart();
    // The opened-at lookup is passed as a callback, so whatever lookups the sort makes count
    // towards filter_sort, not query.
    const QList<FileSearchResult> shown =
        apply_sort(apply_type_filter(hits, filter), keyword, sort, {},
                   [&indexing](const QString& path) { return indexing.latest_opened_at(path); });
    t.filter_sort = ms(timer);
    timer.restart();
    table.set_results(shown);
    // With no results there is no row 0 to select or scroll to.
    if (!shown.isEmpty()) {
        table.selectRow(0);
        table.scrollTo(table.model()->index(0, 0), QAbstractItemView::PositionAtCenter);
    }
    t.fill = ms(timer);
    timer.restart();
    // Repaints are only queued by the calls above. Running the event loop here makes them happen
    // inside this measurement instead of leaking into the next one.
    QApplication::processEvents();
    t.paint = ms(timer);
    // Counts the rows left after the type filter, which can be fewer than the query returned.
    t.hits = static_cast<int>(shown.size());
    return t;
}

// For comparison: the same rows built as five QTableWidgetItems each, row by row.
double item_table_fill(QTableWidget& table, FileIconCache& icons, const QList<FileSearchResult>& results) {
    QElapsedTimer timer;
    timer.start();
    // Removing rows deletes their items, and that would count in this figure. main() empties the
    // table after each round, so here there is nothing left to delete.
    table.setRowCount(0);
    for (const FileSearchResult& result : results) {
        const int row = table.rowCount();
        table.insertRow(row);
        for (int column = 0; column < ResultColumnCount; ++column) {
            auto* item = new QTableWidgetItem(result_cell_text(result, column));
            item->setData(Qt::UserRole, result.file.file_path);
            item->setForeground(RESULT_CELL_COLOR);
            if (column == ColumnName) item->setIcon(icons.icon(result.file.file_ext));
            // The table takes ownership of the item and deletes it when its row is removed.
            table.setItem(row, column, item);
        }
    }
    // Includes the repaint, to match the view's figure in main(), which also ends with
    // processEvents().
    QApplication::processEvents();
    return ms(timer);
}

void print(const char* label, const Timings& t) {
    std::printf("%-34s %7d hits  query %8.1f  filter+sort %7.1f  fill %6.1f  paint %6.1f  total %8.1f ms\n", label,
                t.hits, t.query, t.filter_sort, t.fill, t.paint, t.total());
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Text that is not a number converts to 0, which generates an empty catalogue.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    // Declared before the application and the widgets, so it is destroyed after them and the
    // folder outlives its users.
    QTemporaryDir dir;
    // The window reads and writes the per-user settings store: keep it in the temporary folder.
    QStandardPaths::setTestModeEnabled(true);
    // Must come before build_application(): a changed path does not affect QSettings objects that
    // already exist. The path is kept per format, hence the second call for IniFormat.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    auto application = build_application(dir.filePath(QStringLiteral("bench.db")), false);

    std::printf("load average at start: %s\n", qPrintable(load_average()));
    QElapsedTimer timer;
    timer.start();
    generate_catalogue(*application->file_index_repository, count);
    std::printf("catalogue of %d files generated in %.0f ms\n", count, ms(timer));

    FileIconCache icons;
    ResultTableWidget table(icons);
    table.resize(1200, 700);
    // The table has to be visible, otherwise there would be nothing to paint and the paint figure
    // would mean little.
    table.show();
    IndexingService& indexing = *application->indexing_service;

    // The result is dropped so that one-time costs of the first search and paint stay out of the
    // printed figures.
    search_and_fill(indexing, table, QString());  // warm-up
    print("empty keyword (every file)", search_and_fill(indexing, table, QString()));
    print("\"budget\" (a tenth of the files)", search_and_fill(indexing, table, QStringLiteral("budget")));
    // This word occurs only in the generated content text, never in a name or path.
    print("\"季度\" (content hits)", search_and_fill(indexing, table, QStringLiteral("季度")));
    print("empty, filter Excel", search_and_fill(indexing, table, QString(), QStringLiteral("Excel")));
    for (const QString& sort : SORT_OPTIONS())
        print(qPrintable(QStringLiteral("empty, sort ") + sort), search_and_fill(indexing, table, QString(), ALL_TYPES_FILTER, sort));

    std::printf("\ntyping \"budget_9\" one character at a time:\n");
    const QString keyword = QStringLiteral("budget_9");
    double typing_total = 0;
    // Eight searches, from "b" to the whole word. At the default count 1,111 names contain
    // "budget_9": 1 + 10 + 100 + 1,000 multiples of ten that start with 9.
    for (int length = 1; length <= keyword.size(); ++length) {
        const Timings t = search_and_fill(indexing, table, keyword.left(length));
        typing_total += t.total();
        print(qPrintable(QStringLiteral("  \"%1\"").arg(keyword.left(length))), t);
    }
    std::printf("  whole word: %.1f ms\n", typing_total);

    // The same through the window: every keystroke in the keyword field runs the window's search.
    {
        std::printf("\nthe window, typing \"budget_9\" into the keyword field:\n");
        // Started before the user lookup, so the figure covers the lookup, construction, showing
        // and first paint.
        timer.restart();
        const User admin = *application->auth_service->initial_setup_user();
        MainWindow window(admin, *application->auth_service, indexing, *application->recent_activity_service,
                          *application->file_action_service);
        window.show();
        QApplication::processEvents();
        std::printf("  window built with its first search (every file): %.1f ms\n", ms(timer));
        double whole = 0;
        for (int length = 1; length <= keyword.size(); ++length) {
            timer.restart();
            // setText() replaces the whole text and emits textChanged once, so each pass stands
            // for one keystroke.
            window.search_edit->setText(keyword.left(length));
            QApplication::processEvents();
            whole += ms(timer);
            std::printf("  %-10s %7d rows  %8.1f ms\n", qPrintable(QStringLiteral("\"%1\"").arg(keyword.left(length))),
                        static_cast<int>(window.current_results().size()), ms(timer));
        }
        std::printf("  whole word: %.1f ms\n", whole);
        timer.restart();
        window.search_edit->clear();
        QApplication::processEvents();
        std::printf("  cleared again (every file): %.1f ms\n", ms(timer));
        window.close();
    }

    std::printf("\nfill only, view over the rows vs. item-built QTableWidget:\n");
    // Fetched once, outside the timed parts, so the comparison below measures filling alone.
    const QList<FileSearchResult> every = indexing.search_file_matches(QString());
    QTableWidget items(0, ResultColumnCount);
    // Same size as the view, so both paint a similar area.
    items.resize(1200, 700);
    items.show();
    for (int rows : {10000, 100000}) {
        // A catalogue of 50,000 files gives only the 10,000 line; one below 10,000 gives none.
        if (rows > every.size()) continue;
        // The slice is made before the timer restarts, so copying it is not charged to the view.
        const QList<FileSearchResult> part = every.mid(0, rows);
        timer.restart();
        table.set_results(part);
        QApplication::processEvents();
        const double view = ms(timer);
        const double built = item_table_fill(items, icons, part);
        timer.restart();
        // Times the deletion of all the items and leaves the table empty for the next round.
        items.setRowCount(0);
        const double cleared = ms(timer);
        std::printf("  %6d rows: view %7.1f ms   items %8.1f ms (+ %.1f ms to clear them again)\n", rows, view, built,
                    cleared);
    }
    std::printf("\nwhole run: %.1f s CPU; load average at the end %s\n", cpu_seconds(), qPrintable(load_average()));
    return 0;
}
