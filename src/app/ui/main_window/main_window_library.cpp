// The library panel's named operations, forwarded to the panel (library/library_panel), and what
// the window does when files came in or a library left: the new files pinned on top, the search,
// the status line.

#include "app/ui/library/directory_picker.h"
#include "app/ui/library/disk_following.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/library/library_paths.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/type_filter_bar.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/text.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace veskar::ui {

// Ties the library panel to the window's result view and forwards the window's library operations
// to it. Files that came in arrive by signal with a fresh catalogue, which is shown directly when
// the keyword is blank and otherwise gives way to a search. Changes on disk arrive through a
// callback that searches again and refreshes the panel. The forwarding methods use library_panel_
// unchecked, so this bar must be built before any of them is called.
QWidget* MainWindow::_build_library_bar() {
    // idle_lock_ is dereferenced here, so the lock must exist before the bar is built.
    library_panel_ = new LibraryPanel(indexing_service, *this, *idle_lock_, this);
    connect(library_panel_, &LibraryPanel::files_added, this,
            [this](const PinnedPaths& pinned, const SearchResultList& catalogue, const QString& status) {
                // Replaced even by an empty list, so an addition that pins nothing drops the
                // earlier pins. In that case the keyword and the type filter stay as they are.
                recent_added_paths = pinned;
                if (!recent_added_paths.isEmpty()) _prepare_recent_added_view();
                _search_with_catalogue(catalogue);
                // Set after the results, so that a message written while they are shown cannot
                // replace this one.
                _set_status(status);
            });
    connect(library_panel_, &LibraryPanel::library_removed, this, [this] {
        _search();
        _set_status(QStringLiteral("资料库已移除，原文件未删除"));
    });
    connect(library_panel_, &LibraryPanel::status_changed, this, &MainWindow::_set_status);
    return library_panel_;
}

void MainWindow::_refresh_directories() { library_panel_->refresh(); }
void MainWindow::_follow_disk() {
    // A second call does nothing, so the window never has two followers at work.
    if (disk_following) return;
    disk_following = new DiskFollowing(
        indexing_service,
        [this](const DiskFollower::Step& step) {
            // A rescanned folder is enough for a new search, even when the step counts no change;
            // the status line then stays as it was unless the step has caught up.
            if (step.sync.any() || !step.rescanned.isEmpty()) _search();
            _refresh_directories();
            // Catching up is tested first and is reported even when nothing changed.
            if (step.caught_up) _set_status(QStringLiteral("已与磁盘同步：%1").arg(step.sync.text()));
            else if (step.sync.any()) _set_status(QStringLiteral("已按磁盘变化更新：%1").arg(step.sync.text()));
        },
        this);
    // Handed to the panel before the start, so the panel already knows the follower when the first
    // step arrives.
    library_panel_->set_disk_following(disk_following);
    disk_following->start();
}
void MainWindow::_add_directory() { library_panel_->add_directory(); }
std::int64_t MainWindow::_index_directory_with_progress(const QString& path, std::int64_t directory_id) {
    return library_panel_->index_directory_with_progress(path, directory_id);
}
void MainWindow::_add_files() { library_panel_->add_files(); }
void MainWindow::_ingest_paths(const QStringList& paths) { library_panel_->ingest_paths(paths); }
QString MainWindow::_resolve_ingest_target(const QString& path) const {
    // Files are catalogued where they lie; nothing is copied.
    return path;
}
QString MainWindow::_last_picker_directory() const { return library_panel_->last_picker_directory(); }
void MainWindow::_remember_picker_path(const QString& folder) { library_panel_->remember_picker_path(folder); }
void MainWindow::_select_directory_row(std::int64_t directory_id) { library_panel_->select_row(directory_id); }
bool MainWindow::_is_under_path(const QString& file, const QString& folder) { return is_under_path(file, folder); }
void MainWindow::_remove_selected_directory() { library_panel_->remove_selected(); }
std::optional<std::int64_t> MainWindow::_selected_directory_id() const { return library_panel_->selected_id(); }
std::optional<QString> MainWindow::_selected_directory_path() const { return library_panel_->selected_path(); }
QString MainWindow::_select_directory_with_visible_files() { return library_panel_->choose_directory(); }
bool MainWindow::_should_show_directory_picker_file(const QString& path) {
    return should_show_directory_picker_file(path);
}
QString MainWindow::_directory_picker_style() { return style::directory_picker_style_sheet(); }

// A keyword of spaces alone counts as empty and shows the catalogue; with "abc" the catalogue
// passed in is not used.
void MainWindow::_search_with_catalogue(const SearchResultList& catalogue) {
    // Every file is what the empty keyword finds: no need to ask the catalogue again.
    if (search_edit && trim_white_space(search_edit->text()).isEmpty())
        _show_search_results(catalogue, QString());
    else
        _search();
}

void MainWindow::_prepare_recent_added_view() {
    // A field holding only spaces is left alone, since _search_with_catalogue treats it as empty
    // anyway.
    if (search_edit && !trim_white_space(search_edit->text()).isEmpty()) {
        // Cleared without a search of its own: the caller searches once everything is in place.
        const QSignalBlocker blocker(search_edit);
        search_edit->clear();
    }
    // Otherwise a type chosen earlier could keep the new files out of view.
    type_filter_bar_->reset_to_all();
}

}  // namespace veskar::ui
