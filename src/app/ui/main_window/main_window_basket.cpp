// The basket's named operations, forwarded to the basket pane (basket/basket_pane), and what the
// window gives it: the result paths a click on a folder or the table menu's entry sends.

#include "app/ui/basket/basket_pane.h"
#include "app/ui/main_window/main_window.h"

namespace veskar::ui {

// Passes the window's basket methods to basket_pane_ and turns table results into the paths the
// basket can take. The forwarding methods keep no state and add no checks: arguments and return
// values go through unchanged, and basket_pane_ must be set before they are called. Only
// _basket_result_paths does work of its own. It shares table_menu_open and pending_delete_results
// with the table's context menu, so the paths it returns depend on whether that menu is running.
const BasketModel& MainWindow::basket_model() const { return basket_pane_->model(); }

void MainWindow::_update_basket_view() { basket_pane_->update_view(); }
QWidget* MainWindow::_basket_folder_widget(const QString& path, int count, bool highlighted, bool flashed, bool active) { return basket_pane_->folder_widget(path, count, highlighted, flashed, active); }
void MainWindow::_fit_basket_cards() { basket_pane_->fit_cards(); }
std::optional<QString> MainWindow::_basket_folder_at_position(const QPoint& position) const { return basket_pane_->folder_at_position(position); }
void MainWindow::_flash_basket_folder(const QString& folder, int added_count) { basket_pane_->flash_folder(folder, added_count); }
void MainWindow::_clear_basket_flash() { basket_pane_->clear_flash(); }
void MainWindow::_set_basket_hover_folder(const QPoint& position) { basket_pane_->set_hover_folder(position); }
void MainWindow::_clear_basket_hover_folder() { basket_pane_->clear_hover_folder(); }
QStringList MainWindow::_selected_basket_paths() const { return basket_pane_->selected_paths(); }
QStringList MainWindow::_selected_basket_paths_by_type(const std::optional<QString>& item_type) const { return basket_pane_->selected_paths_by_type(item_type); }
QStringList MainWindow::_basket_files_for_folder(const QString& folder) const { return basket_pane_->files_for_folder(folder); }
void MainWindow::_scroll_basket_folder_into_view(const QString& folder) { basket_pane_->scroll_folder_into_view(folder); }
void MainWindow::_keep_active_basket_folder_visible() { basket_pane_->keep_active_folder_visible(); }
void MainWindow::_on_basket_item_expanded(QTreeWidgetItem* item) { basket_pane_->on_item_expanded(item); }
void MainWindow::_on_basket_item_collapsed(QTreeWidgetItem* item) { basket_pane_->on_item_collapsed(item); }
void MainWindow::_on_basket_item_clicked(QTreeWidgetItem* item, int column) { basket_pane_->on_item_clicked(item, column); }
void MainWindow::_open_basket_item_on_double_click(QTreeWidgetItem* item, int column) { basket_pane_->open_item_on_double_click(item, column); }
void MainWindow::_update_basket_actions() { basket_pane_->update_actions(); }
void MainWindow::_create_basket_folder() { basket_pane_->create_folder(); }
QStringList MainWindow::_basket_parent_dir_candidates() const { return basket_pane_->parent_dir_candidates(); }
// Called on the class, not on basket_pane_, so this name helper and the next one use no state of
// the pane and work from the path alone.
QString MainWindow::_unique_basket_folder_path(const QString& path) { return BasketPane::unique_folder_path(path); }
QString MainWindow::_unique_basket_target_path(const QString& path) { return BasketPane::unique_target_path(path); }
void MainWindow::_add_paths_to_basket(const QStringList& paths, const QPoint& drop_position) { basket_pane_->add_paths(paths, drop_position); }
void MainWindow::_add_paths_to_basket_folder(const QStringList& paths, const QString& folder) { basket_pane_->add_paths_to_folder(paths, folder); }
// The table's context menu connects to this method through a member pointer without parameters, so
// the signature must stay as it is. When started from there, it runs while table_menu_open is
// still true.
void MainWindow::_add_selected_results_to_basket() { basket_pane_->add_selected_results(); }
std::optional<QString> MainWindow::_choose_basket_folder_for_context_action() { return basket_pane_->choose_folder_for_context_action(); }
void MainWindow::_open_basket_context_menu(const QPoint& position) { basket_pane_->open_context_menu(position); }
void MainWindow::_remove_selected_basket_files() { basket_pane_->remove_selected_files(); }
void MainWindow::_remove_selected_basket_file_entries(const QStringList& copies) { basket_pane_->remove_selected_file_entries(copies); }
void MainWindow::_remove_selected_basket_folders(const QStringList& folders) { basket_pane_->remove_selected_folders(folders); }
void MainWindow::_remove_basket_folders_from_view(const QStringList& folders) { basket_pane_->remove_folders_from_view(folders); }
bool MainWindow::_confirm_basket_file_removal(const QStringList& copies) { return basket_pane_->confirm_file_removal(copies); }
void MainWindow::_clear_basket() { basket_pane_->clear(); }
void MainWindow::_copy_selected_basket_paths() { basket_pane_->copy_selected_paths(); }
void MainWindow::_open_selected_basket_directory() { basket_pane_->open_selected_directory(); }

// Returns one path for each result, in the order of the list chosen, without removing duplicates
// or checking the disk. With no results the list is empty.
QStringList MainWindow::_basket_result_paths() const {
    // Both conditions are needed. A right press already fills pending_delete_results before the
    // menu opens, so the list alone does not show that a menu is running; outside the menu the
    // table's present selection counts. With the menu open on three pending results, those three
    // paths are returned even if the selection has changed meanwhile.
    const QList<FileSearchResult> results =
        table_menu_open && !pending_delete_results.isEmpty() ? pending_delete_results : _selected_results();
    QStringList paths;
    paths.reserve(results.size());
    for (const FileSearchResult& result : results) paths.append(result.file.file_path);
    return paths;
}

}  // namespace veskar::ui
