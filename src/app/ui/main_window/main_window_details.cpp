// The detail pane's named operations: the window decides what the pane shows from the table's
// selection; the pane (details/detail_panel) owns its widgets.

#include "app/ui/details/detail_panel.h"
#include "app/ui/main_window/main_window.h"

namespace veskar::ui {

// Chooses between three states of the detail pane: several files, one file or empty. More than one
// selected result goes to the list view, a single one is shown alone, and with none selected
// _selected_result() is asked before the pane is cleared. Calls made before the pane exists do
// nothing.
void MainWindow::_refresh_detail_panel() {
    if (!detail_panel_) return;
    const QList<FileSearchResult> selected = _selected_results();
    if (selected.size() > 1) {
        _refresh_multi_selection_detail_panel(selected);
        return;
    }
    const std::optional<FileSearchResult> result =
        selected.size() == 1 ? std::optional<FileSearchResult>(selected.first()) : _selected_result();
    if (!result) {
        _clear_detail_panel();
        return;
    }
    detail_panel_->show_file(result->file);
}

// Uses detail_panel_ without a check, because _refresh_detail_panel has already returned if there
// is no pane.
void MainWindow::_refresh_multi_selection_detail_panel(const QList<FileSearchResult>& results) {
    QList<IndexedFile> files;
    files.reserve(results.size());
    for (const FileSearchResult& result : results) files.append(result.file);
    detail_panel_->show_files(files);
}

void MainWindow::_clear_detail_panel() {
    // Tested here as well, so that clearing can be called on its own before the pane is made.
    if (detail_panel_) detail_panel_->clear();
}

QList<IndexedFile> MainWindow::_detail_selected_files() const { return detail_panel_->selected_files(); }

void MainWindow::_update_detail_file_actions() { detail_panel_->update_actions(); }

}  // namespace veskar::ui
