/*
 * Works out which rows of the result table get selected, what the status text says and which
 * buttons are enabled. All functions but the last are pure calculations on counts, row lists and
 * results, so they keep no state between calls. Paths become row numbers through rows_for_paths,
 * whose list has the form select_table_rows accepts. That function merges the rows with
 * selection_ranges and is the one place that touches a widget.
 */
#include "app/ui/results/result_selection.h"

#include <QAbstractItemView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QSet>

namespace veskar::ui {

SelectAllPlan plan_select_all(int row_count) {
    SelectAllPlan plan;
    if (row_count <= 0) {
        plan.status = QStringLiteral("当前没有可选文件");
        return plan;
    }
    // The cap itself still counts as a normal selection: 80 rows are all selected without a
    // notice, 81 rows give select_count 80 and the notice.
    if (row_count > MAX_BULK_SELECT_COUNT) {
        plan.select_count = MAX_BULK_SELECT_COUNT;
        plan.show_notice = true;
        plan.notice_title = QStringLiteral("结果过多");
        // Each arg call fills the lowest-numbered marker left, so the row count has to come before
        // the cap.
        plan.notice_message =
            QStringLiteral("当前结果共有 %1 项。\n\n请勿一次选择过多，会造成卡顿。已自动选中前 %2 项。")
                .arg(row_count)
                .arg(MAX_BULK_SELECT_COUNT);
        plan.status = QStringLiteral("结果过多，已自动选中前 %1 项。").arg(MAX_BULK_SELECT_COUNT);
        return plan;
    }
    plan.select_count = row_count;
    plan.status = QStringLiteral("已选中当前结果中的 %1 项").arg(row_count);
    return plan;
}

SelectionSummary selection_summary(int selected_count, int row_count) {
    if (selected_count == 0)
        return {QStringLiteral("已选 0 项。可按 Ctrl/Shift 多选，也可点“全选当前结果”。"), SELECTION_IDLE};
    // Tested before the all-rows case, so the single row of a one-row table reports
    // SELECTION_PARTIAL, not SELECTION_ALL.
    if (selected_count == 1) return {QStringLiteral("已选 1 项。可重命名原文件、复制或删除索引。"), SELECTION_PARTIAL};
    if (row_count > 0 && selected_count == row_count)
        return {QStringLiteral("当前结果已全选，共 %1 项。所有结果都已高亮显示。").arg(selected_count), SELECTION_ALL};
    return {QStringLiteral("已选 %1 项。可批量复制文件、路径，或批量删除索引。").arg(selected_count), SELECTION_PARTIAL};
}

SelectionButtonStates selection_button_states(int selected_count, int row_count) {
    SelectionButtonStates states;
    states.rename = selected_count == 1;
    states.copy_file = selected_count >= 1;
    states.copy_path = selected_count >= 1;
    states.remove = selected_count >= 1;
    states.clear = selected_count >= 1;
    states.select_all = row_count >= 1;
    return states;
}

QList<RowRange> selection_ranges(const QList<int>& rows, int row_count) {
    QList<RowRange> ranges;
    for (int row : rows) {
        if (row < 0 || row >= row_count) continue;
        // Only a step of plus 1 extends the last range. Rows 2, 3, 4, 9, 8 in a table of 10 give
        // 2-4, 9-9 and 8-8.
        if (!ranges.isEmpty() && ranges.last().last + 1 == row) ranges.last().last = row;
        else ranges.append({row, row});
    }
    return ranges;
}

QList<int> rows_for_paths(const QList<FileSearchResult>& results, const QStringList& paths) {
    // The set makes each check cheap and absorbs repeated paths; the row order comes from the
    // results, not from paths.
    const QSet<QString> wanted(paths.begin(), paths.end());
    QList<int> rows;
    for (qsizetype i = 0; i < results.size(); ++i)
        if (wanted.contains(results.at(i).file.file_path)) rows.append(static_cast<int>(i));
    return rows;
}

int first_row_for_path(const QList<FileSearchResult>& results, const QString& path) {
    for (qsizetype i = 0; i < results.size(); ++i)
        if (results.at(i).file.file_path == path) return static_cast<int>(i);
    return -1;
}

QList<int> rows_for_paths(const SearchResultList& results, const QStringList& paths) {
    return results.rows_with_paths(QSet<QString>(paths.begin(), paths.end()));
}

int first_row_for_path(const SearchResultList& results, const QString& path) {
    const QList<int> rows = results.rows_with_paths({path});
    return rows.isEmpty() ? -1 : rows.first();
}

bool select_table_rows(QAbstractItemView& table, const QList<int>& rows) {
    QAbstractItemModel* model = table.model();
    QItemSelectionModel* selection = table.selectionModel();
    if (rows.isEmpty() || !model || !selection) return false;
    // Computed before anything is changed, so a list with no usable row leaves the old selection
    // alone.
    const QList<RowRange> ranges = selection_ranges(rows, model->rowCount());
    if (ranges.isEmpty()) return false;

    // Updates come back on and the viewport is repainted even if a selection handler throws.
    struct UpdatesGuard {
        QAbstractItemView& view;
        explicit UpdatesGuard(QAbstractItemView& v) : view(v) { view.setUpdatesEnabled(false); }
        ~UpdatesGuard() {
            view.setUpdatesEnabled(true);
            view.viewport()->update();
        }
    } guard(table);

    // The loop below only adds to the selection, so the old one has to go first.
    selection->clearSelection();
    const int last_column = std::max(0, model->columnCount() - 1);
    for (const RowRange& range : ranges) {
        selection->select(QItemSelection(model->index(range.first, 0), model->index(range.last, last_column)),
                          QItemSelectionModel::Select);
    }
    int first_row = -1;
    for (int row : rows)
        if (row >= 0 && row < model->rowCount()) {
            // Takes the first valid row in the order given, not the lowest: rows 7, 2 make 7
            // current. One exists, because ranges is not empty.
            first_row = row;
            break;
        }
    // Goes through the selection model with NoUpdate; the view's own setCurrentIndex would also
    // change the selection.
    selection->setCurrentIndex(model->index(first_row, 0), QItemSelectionModel::NoUpdate);
    table.setFocus(Qt::ShortcutFocusReason);
    return true;
}

}  // namespace veskar::ui
