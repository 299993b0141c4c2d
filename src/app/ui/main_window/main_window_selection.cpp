// Selection of result rows: reading it as hits, restoring it after a refill, the capped
// select-all, clearing, the highlight that survives losing the focus, the summary and the buttons,
// and the two-button confirmation that removals ask through.

#include "app/ui/dialogs/prompts.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/dialogs/message_dialog.h"
#include "app/ui/results/result_selection.h"
#include "app/ui/results/result_table_item_delegate.h"
#include "app/ui/results/result_table_widget.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace veskar::ui {

// Gives ascending row numbers without repeats, or an empty list when there is no table or
// selection model. The other selection readers here build on it.
QList<int> MainWindow::_selected_result_rows() const {
    // From the selection ranges, not selectedIndexes(): a full selection of a large result would
    // otherwise list five indexes per row.
    QList<int> rows;
    if (!table || !table->selectionModel()) return rows;
    for (const QItemSelectionRange& range : table->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.append(row);
    // Ranges come in no promised row order and one row can lie in several of them. std::unique
    // drops only adjacent repeats, so the sort must come first: ranges 5 to 6, 2 to 3 and 3 to 3
    // end as 2, 3, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Rows outside the shown results are skipped, so the list can be shorter than the rows given and
// its positions need not match them.
QList<FileSearchResult> MainWindow::_results_for_rows(const QList<int>& rows) const {
    const SearchResultList& shown = current_results();
    QList<FileSearchResult> results;
    for (int row : rows)
        if (row >= 0 && row < shown.size()) results.append(shown.at(row));
    return results;
}

QList<FileSearchResult> MainWindow::_selected_results() const { return _results_for_rows(_selected_result_rows()); }

QList<IndexedFile> MainWindow::_selected_files() const {
    QList<IndexedFile> files;
    for (const FileSearchResult& result : _selected_results()) files.append(result.file);
    return files;
}

QStringList MainWindow::_selected_result_paths() const {
    QStringList paths;
    for (const FileSearchResult& result : _selected_results()) paths.append(result.file.file_path);
    return paths;
}

// Follows the table's current row, not its selection, so it can still return a hit after the
// selection has been cleared. No table, or a row past the results, gives nullopt.
std::optional<FileSearchResult> MainWindow::_selected_result() const {
    const int row = table ? table->currentRow() : -1;
    const SearchResultList& shown = current_results();
    if (row < 0 || row >= shown.size()) return std::nullopt;
    return shown.at(row);
}

std::optional<IndexedFile> MainWindow::_selected_file() const {
    const std::optional<FileSearchResult> result = _selected_result();
    if (!result) return std::nullopt;
    return result->file;
}

bool MainWindow::_is_all_results_selected() const {
    const int rows = table ? table->rowCount() : 0;
    // Needs at least one row; otherwise an empty table, with 0 of 0 selected, would count as fully
    // selected.
    return rows > 0 && _selected_result_rows().size() == rows;
}

void MainWindow::_restore_table_selection_rows(const QList<int>& rows) {
    if (select_table_rows(*table, rows)) _apply_table_selection_visuals();
}

// Restores by path because row numbers may point at other hits after a refill. With no paths it
// returns at once, and the focus path is then ignored too.
void MainWindow::_restore_table_selection_paths(const QStringList& paths, const std::optional<QString>& focus_path) {
    if (paths.isEmpty()) return;
    _restore_table_selection_rows(rows_for_paths(current_results(), paths));
    if (!focus_path) return;
    const int row = first_row_for_path(current_results(), *focus_path);
    // NoUpdate moves only the current cell; a selecting flag here would alter the rows just
    // restored. A focus path that is no longer listed leaves the current cell as it is.
    if (row >= 0) table->selectionModel()->setCurrentIndex(table->model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

void MainWindow::_restore_all_results_selection(std::optional<int> scroll_value) {
    QList<int> rows;
    for (int row = 0; row < table->rowCount(); ++row) rows.append(row);
    _restore_table_selection_rows(rows);
    if (!scroll_value) return;
    QScrollBar* bar = table->verticalScrollBar();
    // The remembered position is held within the scroll bar's present range, which can differ from
    // the one it was read in.
    bar->setValue(std::clamp(*scroll_value, bar->minimum(), bar->maximum()));
}

// The plan decides how many rows to take from the row count. A count of zero only sets the status;
// otherwise the first select_count rows are selected, from the top in the order shown, after any
// notice.
void MainWindow::_select_all_results() {
    const SelectAllPlan plan = plan_select_all(table->rowCount());
    if (plan.select_count == 0) {
        _set_status(plan.status);
        return;
    }
    if (plan.show_notice) _show_notice(plan.notice_title, plan.notice_message);
    QList<int> rows;
    for (int row = 0; row < plan.select_count; ++row) rows.append(row);
    _restore_table_selection_rows(rows);
    _set_status(plan.status);
}

void MainWindow::_clear_result_selection() {
    table->clearSelection();
    // The panel would otherwise fall back to the current row, which stays.
    _clear_detail_panel();
    _update_selection_actions();
    _set_status(QStringLiteral("已清空选择"));
}

void MainWindow::_on_table_selection_changed() {
    const QList<FileSearchResult> selected = _selected_results();
    // Selections of one row or none leave the stored list alone, so the last multiple selection
    // outlives the click that collapses it. Filling the table empties it.
    if (selected.size() > 1) last_multi_selection_results = selected;
    _apply_table_selection_visuals();
    _refresh_detail_panel();
    _update_selection_actions();
}

void MainWindow::_apply_table_selection_visuals() {
    if (!table || !table_delegate) return;
    const QList<int> rows = _selected_result_rows();
    // The delegate receives the selected rows as a set, and the viewport is then asked to repaint
    // so that rows gaining or losing the highlight are redrawn.
    table_delegate->set_highlighted_rows(QSet<int>(rows.begin(), rows.end()));
    table->viewport()->update();
}

void MainWindow::_update_selection_actions() {
    const int rows = table ? table->rowCount() : 0;
    // The number of selected hits, without copying them.
    const qsizetype shown = current_results().size();
    int count = 0;
    // Counts only rows that have a hit in the model, the same bound _results_for_rows applies, so
    // the number agrees with the hits an action would receive.
    for (int row : _selected_result_rows())
        if (row < shown) ++count;
    if (selection_summary_label) {
        const SelectionSummary summary = selection_summary(count, rows);
        selection_summary_label->setText(summary.text);
        // Qt does not apply style sheet rules that depend on a dynamic property again when it
        // changes, so the label is unpolished and polished. That is skipped while the state stays
        // the same.
        if (selection_summary_label->property("selectionState").toString() != summary.state) {
            selection_summary_label->setProperty("selectionState", summary.state);
            selection_summary_label->style()->unpolish(selection_summary_label);
            selection_summary_label->style()->polish(selection_summary_label);
        }
    }
    const SelectionButtonStates states = selection_button_states(count, rows);
    const std::pair<QPushButton*, bool> buttons[] = {
        {rename_file_button, states.rename},         {copy_file_button, states.copy_file},
        {copy_path_button, states.copy_path},         {delete_selected_button, states.remove},
        {clear_selection_button, states.clear},       {select_all_button, states.select_all},
    };
    // Buttons that do not exist are passed over, so this can run with only part of them in place.
    for (const auto& [button, enabled] : buttons)
        if (button) button->setEnabled(enabled);
}

bool MainWindow::_confirm_large(const QString& title, const QString& heading, const QString& detail,
                                const QString& accept_text) {
    return confirm_large(this, title, heading, detail, accept_text);
}

}  // namespace veskar::ui
