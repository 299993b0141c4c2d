// The search, the type filter bar and the filling of the result table, with the type names, icons
// and sizes the table shows.

#include "app/search/result_sorting.h"
#include "app/services/indexing_service.h"
#include "app/services/recent_activity_service.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/file_types.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/results/type_filters.h"
#include "app/utils/text.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

namespace veskar::ui {

// Runs the whole search again: the trimmed keyword, an index that is ready, then matching and
// display. The index is prepared before match_files so that matching starts only once that call
// has returned. Without a search field the keyword is empty.
void MainWindow::_search(std::optional<int> focus_row) {
    const QString keyword = search_edit ? trim_white_space(search_edit->text()) : QString();
    _prepare_search_index();
    _show_search_results(indexing_service.match_files(keyword), keyword, focus_row);
}

// Filtering comes before sorting, so only the hits that stay visible are put in order. The keyword
// is passed on because the sort takes it as well.
void MainWindow::_show_search_results(const SearchResultList& hits, const QString& keyword,
                                      std::optional<int> focus_row) {
    _populate_table(_apply_sort(_apply_type_filter(hits), keyword));
    // Counted from the table's model after the fill, so the status gives the hits that passed the
    // type filter, not those that matched the keyword.
    const int count = static_cast<int>(current_results().size());
    _set_status(QStringLiteral("找到 %1 个文件").arg(count));
    // With no rows there is no cell to focus, so the panel and the highlight of the previous
    // result are cleared here and the selection code below is skipped.
    if (count == 0) {
        _clear_detail_panel();
        _apply_table_selection_visuals();
        return;
    }
    const int row = _normalized_focus_row(focus_row, count);
    const QModelIndex first_cell = table->model()->index(row, 0);
    // Through the selection model rather than selectRow, which would read the keyboard modifiers
    // of the keystroke that started this search (Shift extends, Ctrl toggles).
    table->selectionModel()->setCurrentIndex(
        first_cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(first_cell, QAbstractItemView::PositionAtCenter);
    _apply_table_selection_visuals();
}

// Returns a reference, not a copy: it shows the model's present list, so a caller holding it
// across a refill would see other hits. The static empty list gives a valid reference while there
// is no table.
const SearchResultList& MainWindow::current_results() const {
    static const SearchResultList none;
    return table ? table->result_model()->results() : none;
}

int MainWindow::_normalized_focus_row(std::optional<int> focus_row, int result_count) {
    return normalized_focus_row(focus_row, result_count);
}

SearchResultList MainWindow::_apply_type_filter(const SearchResultList& results) const {
    return apply_type_filter(results, type_filter_bar_->active_filter());
}

SearchResultList MainWindow::_apply_sort(const SearchResultList& results, const QString& keyword) {
    const QString choice = type_filter_bar_ ? type_filter_bar_->sort_choice() : SORT_RECENT_MODIFIED;
    // Every opening time in one read, rather than one query per hit, and only for this order.
    QHash<QString, QString> opened;
    // For the other orders the hash stays empty.
    if (choice == SORT_LAST_OPENED) opened = recent_activity_service.latest_opened_times();
    return apply_sort(results, keyword, choice, recent_added_paths, opened);
}

void MainWindow::_prepare_search_index() {
    if (indexing_service.search_ready()) return;
    // A small catalogue is read before a dialog could show; a large one shows how far it got.
    QProgressDialog dialog(QStringLiteral("正在准备搜索……"), QString(), 0, 1000, isVisible() ? this : nullptr);
    dialog.setWindowTitle(QStringLiteral("准备搜索"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(400);
    dialog.setCancelButton(nullptr);
    // Without these two, reaching the maximum would reset and hide the dialog while prepare_search
    // may still be running; it goes away when it leaves scope instead.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    indexing_service.prepare_search([&dialog](std::int64_t done, std::int64_t total) {
        // Multiplied in 64 bits before the division, so 250 of 2000 gives 125. A total of zero
        // shows 0 rather than dividing by it.
        dialog.setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
}

double MainWindow::_timestamp_value(const QString& text) { return timestamp_value(text); }

void MainWindow::_populate_table(SearchResultList results) {
    _hide_image_preview();
    // These lists describe rows and hits of the previous fill, so they are emptied before the new
    // results go in.
    context_menu_selection_rows.clear();
    last_multi_selection_results.clear();
    pending_delete_results.clear();
    table->set_results(std::move(results));
    _update_drop_hint_visibility(false);
    _position_table_corner_button();
    // Highlight and buttons are worked out from the table's rows and selection, so both follow
    // set_results.
    _apply_table_selection_visuals();
    _update_selection_actions();
}

// Type filters.

QStringList MainWindow::_load_visible_optional_filters() { return load_visible_optional_filters(settings); }

void MainWindow::_save_visible_optional_filters() {
    save_visible_optional_filters(settings, type_filter_bar_->visible_optional());
}

QStringList MainWindow::_visible_type_filters() const {
    return visible_type_filters(type_filter_bar_->visible_optional());
}

void MainWindow::_refresh_type_filter_buttons(bool reset_to_all) { type_filter_bar_->refresh_buttons(reset_to_all); }

// Type names, icons and sizes.

QString MainWindow::_type_name(const QString& ext) { return type_name(ext); }

QString MainWindow::_file_icon_key(const QString& ext) { return file_icon_key(ext); }

QIcon MainWindow::_file_icon(const QString& ext) { return file_type_icons.icon(ext); }

QIcon MainWindow::_build_file_icon(const QString& key) { return build_file_icon(key); }

QString MainWindow::_format_size(std::int64_t size) { return format_size(size); }

}  // namespace veskar::ui
