/*
 * Checks how rows of the result table get selected, by select-all and when an earlier selection is
 * put back, and what the summary and the buttons then report. The planning functions work on plain
 * counts, rows and paths; select_table_rows applies a row list to a real table, and the tests read
 * the outcome back from its selection model. Tests that need a table build their own Fixture, so
 * no selection carries over from one to the next.
 */
#include "app/ui/results/result_selection.h"
#include "app/ui/results/result_table_widget.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace veskar;
using namespace veskar::ui;

namespace {

// Row i holds f<i>.txt, so a row number and a file name can be read off each other until a test
// removes an entry.
QList<FileSearchResult> hits(int count) {
    QList<FileSearchResult> list;
    for (int i = 0; i < count; ++i) {
        FileSearchResult result;
        result.file.file_path = QStringLiteral("/lib/f%1.txt").arg(i);
        result.file.file_name = QStringLiteral("f%1.txt").arg(i);
        result.file.file_ext = QStringLiteral(".txt");
        list.append(result);
    }
    return list;
}

// selectedRows() makes no promise about row order, so the rows are sorted before they are compared
// with ascending lists.
QList<int> selected_rows(const QAbstractItemView& view) {
    QList<int> rows;
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The window owns both child widgets through its layout and parent. The icon cache is declared
// first and so destroyed last, after the table that was built with it.
struct Fixture {
    FileIconCache icons;
    QWidget window;
    QLineEdit* edit;
    ResultTableWidget* table;
    explicit Fixture(int rows) {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        table = new ResultTableWidget(icons, &window);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(edit);
        layout->addWidget(table);
        table->set_results(hits(rows));
        window.show();
        // Focus starts on the edit field, so a test can tell that restoring a selection moved it
        // to the table.
        edit->setFocus();
    }
};

}  // namespace

class TestResultSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void select_all_is_capped_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("summary");
        QTest::newRow("empty") << 0 << 0 << false << "当前没有可选文件"
                               << "已选 0 项。可按 Ctrl/Shift 多选，也可点“全选当前结果”。";
        QTest::newRow("one") << 1 << 1 << false << "已选中当前结果中的 1 项"
                             << "已选 1 项。可重命名原文件、复制或删除索引。";
        // 80 and 81 lie on either side of the cap. With 81 rows the summary must not claim that
        // everything is selected, since one row is left out.
        QTest::newRow("80") << 80 << 80 << false << "已选中当前结果中的 80 项"
                            << "当前结果已全选，共 80 项。所有结果都已高亮显示。";
        QTest::newRow("81") << 81 << 80 << true << "结果过多，已自动选中前 80 项。"
                            << "已选 80 项。可批量复制文件、路径，或批量删除索引。";
    }
    void select_all_is_capped() {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(bool, notice);
        QFETCH(QString, status);
        QFETCH(QString, summary);
        const SelectAllPlan plan = plan_select_all(rows);
        QCOMPARE(plan.select_count, selected);
        QCOMPARE(plan.show_notice, notice);
        QCOMPARE(plan.status, status);
        if (notice) {
            QCOMPARE(plan.notice_title, QStringLiteral("结果过多"));
            QCOMPARE(plan.notice_message,
                     QStringLiteral("当前结果共有 81 项。\n\n请勿一次选择过多，会造成卡顿。已自动选中前 80 项。"));
        }
        Fixture f(rows);
        QList<int> wanted;
        for (int row = 0; row < plan.select_count; ++row) wanted.append(row);
        select_table_rows(*f.table, wanted);
        QCOMPARE(selected_rows(*f.table).size(), selected);
        // The summary gets the count the table really has selected, not the planned one, so a row
        // lost on the way would show here.
        QCOMPARE(selection_summary(static_cast<int>(selected_rows(*f.table).size()), rows).text, summary);
    }

    void summary_states_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("state");
        QTest::newRow("none") << 0 << 10 << "idle";
        QTest::newRow("single row of one") << 1 << 1 << "partial";
        QTest::newRow("some") << 3 << 10 << "partial";
        // The summary only compares two counts and knows nothing of the select-all cap: 200 of 200
        // is still "all".
        QTest::newRow("all of 200") << 200 << 200 << "all";
    }
    void summary_states() {
        QFETCH(int, selected);
        QFETCH(int, rows);
        QFETCH(QString, state);
        QCOMPARE(selection_summary(selected, rows).state, state);
        const SelectionButtonStates buttons = selection_button_states(selected, rows);
        // Renaming needs exactly one row, while the other actions take one or more.
        QCOMPARE(buttons.rename, selected == 1);
        QCOMPARE(buttons.copy_file && buttons.copy_path && buttons.remove && buttons.clear, selected >= 1);
        QVERIFY(buttons.select_all);
        QVERIFY(!selection_button_states(0, 0).select_all);
    }

    // Rows 5, 6, 7 and 10: two ranges, two selection changes, row 5 current, focus on the table.
    void restore_rows_in_ranges() {
        Fixture f(12);
        f.table->selectRow(2);
        QCOMPARE(selection_ranges({5, 6, 7, 10}, 12), QList<RowRange>({{5, 7}, {10, 10}}));
        // The spy is attached after row 2 was selected, so its count covers only what
        // select_table_rows does, including clearing that row.
        QSignalSpy changes(f.table->selectionModel(), &QItemSelectionModel::selectionChanged);
        QVERIFY(select_table_rows(*f.table, {5, 6, 7, 10}));
        QCOMPARE(selected_rows(*f.table), QList<int>({5, 6, 7, 10}));
        QCOMPARE(changes.count(), 3);  // the clear, then one per range
        QCOMPARE(f.table->currentRow(), 5);
        QVERIFY(f.table->updatesEnabled());
        QCOMPARE(f.window.focusWidget(), f.table);
    }

    void restore_rows_outside_the_table_are_dropped() {
        Fixture f(10);
        f.table->selectRow(4);
        // Row 999 does not exist in a table of 10 and is skipped; row 3 still replaces the earlier
        // selection of row 4.
        QVERIFY(select_table_rows(*f.table, {3, 999}));
        QCOMPARE(selected_rows(*f.table), QList<int>({3}));
        QCOMPARE(f.table->currentRow(), 3);

        // Nothing inside the table: the selection is left alone.
        QVERIFY(!select_table_rows(*f.table, {-1, 10}));
        QVERIFY(!select_table_rows(*f.table, {}));
        QCOMPARE(selected_rows(*f.table), QList<int>({3}));
    }

    void restore_paths_of_which_one_is_gone() {
        Fixture f(10);
        QList<FileSearchResult> shown = hits(10);
        shown.removeAt(6);  // f6 was removed from the catalogue meanwhile
        f.table->set_results(shown);
        const QStringList paths = {"/lib/f8.txt", "/lib/f6.txt", "/lib/f2.txt"};
        // With f6 gone, f8 moves up from row 7+1 to row 7. The rows come back ascending although
        // the paths were given as f8, f6, f2.
        const QList<int> rows = rows_for_paths(shown, paths);
        QCOMPARE(rows, QList<int>({2, 7}));
        QVERIFY(select_table_rows(*f.table, rows));
        QCOMPARE(selected_rows(*f.table), QList<int>({2, 7}));
        QCOMPARE(first_row_for_path(shown, "/lib/f8.txt"), 7);
        QCOMPARE(first_row_for_path(shown, "/lib/f6.txt"), -1);
        QVERIFY(rows_for_paths(shown, {"/lib/f6.txt"}).isEmpty());
    }
};

QTEST_MAIN(TestResultSelection)
#include "test_result_selection.moc"
