// What the user does with the files a search found: open a file or its folder, save a copy, copy
// files or paths to the clipboard, rename a file on disk and remove files from the catalogue (never
// from disk), from the buttons, the shortcuts and the two context menus. Also the right button on
// the table, which keeps a multi-selection while its menu is open.

#include "app/services/file_action_service.h"
#include "app/services/indexing_service.h"
#include "app/services/recent_activity_service.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/details/detail_panel.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/file_operations.h"
#include "app/ui/results/result_selection.h"
#include "app/ui/results/result_table_widget.h"
#include "app/utils/errors.h"
#include "app/utils/status_feedback.h"
#include "app/utils/text.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>

namespace veskar::ui {
namespace {

// Turns the selection of the table or the detail pane into calls on the file, indexing and
// activity services, and reports the outcome in the status line or a warning. The handlers take no
// arguments, so menu entries can connect to them directly. While the table's menu runs, copying
// and removal work on pending_delete_results, which lives until the menu closes. Renaming and
// removal end in _search, which refills the table, so the detail pane's handlers note the selected
// paths first and restore them afterwards.
const QString TITLE_SAVE_AS_FAILED = QStringLiteral("另存为失败");

QStringList paths_of(const QList<IndexedFile>& files) {
    QStringList paths;
    paths.reserve(files.size());
    for (const IndexedFile& file : files) paths.append(file.file_path);
    return paths;
}

QList<IndexedFile> files_of(const QList<FileSearchResult>& results) {
    QList<IndexedFile> files;
    files.reserve(results.size());
    for (const FileSearchResult& result : results) files.append(result.file);
    return files;
}

// The menu owns the action, so the connection ends with the menu. The window is the receiver, and
// the handler must be a member without parameters; the checked flag that triggered carries is
// dropped.
void add_menu_entry(QMenu& menu, const QString& text, bool enabled, MainWindow* window, void (MainWindow::*handler)()) {
    QAction* action = menu.addAction(text);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, window, handler);
}

}  // namespace

// Opening.

std::optional<IndexedFile> MainWindow::_selected_existing_file() {
    // Each way out without a file has already told the user why, so callers simply return on
    // nullopt.
    std::optional<IndexedFile> file = _selected_file();
    if (!file) {
        _set_status(STATUS_SELECT_FILE_FIRST);
        return std::nullopt;
    }
    // The answer holds only for this moment. The file can still vanish before it is used, which is
    // why the callers catch Refusal too.
    if (!file_action_service.path_exists(file->file_path)) {
        prompts::warning(this, TITLE_FILE_MISSING, file->file_path);
        return std::nullopt;
    }
    return file;
}

void MainWindow::_open_selected_file() {
    const std::optional<IndexedFile> file = _selected_existing_file();
    if (!file) return;
    // The callback captures this copy by value, so it does not depend on the locals of this method
    // still being there when it runs.
    const IndexedFile opened = *file;
    // Two kinds of failure arrive by different ways: a Refusal is thrown out of the call itself,
    // while a program that could not be started is reported through the callback.
    try {
        file_action_service.open_file(opened.file_path, this, [this, opened](const platform::OpenFailure& failure) {
            // No program took the file: nothing was opened, so nothing is recorded.
            if (failure) {
                _set_status(status_feedback::open_failed_message(*failure));
                return;
            }
            recent_activity_service.record_opened_file(opened.file_path);
            _refresh_detail_panel();
            _set_status(opened_file_status(opened.file_name));
        });
    } catch (const Refusal&) {  // gone since the check
        prompts::warning(this, TITLE_FILE_MISSING, opened.file_path);
    }
}

void MainWindow::_open_selected_directory() {
    const std::optional<IndexedFile> file = _selected_file();
    if (!file) {
        _set_status(STATUS_SELECT_FILE_FIRST);
        return;
    }
    // The folder is cut from the path as text, so D:/docs/plan.txt gives D:/docs even when the
    // file is gone. Only the folder has to exist here, which is why this method does not use
    // _selected_existing_file.
    const QString folder = file_action_service.get_display_path(QFileInfo(file->file_path).path());
    if (!QFileInfo(folder).isDir()) {
        prompts::warning(this, TITLE_DIRECTORY_MISSING, folder);
        return;
    }
    try {
        file_action_service.open_containing_directory(
            file->file_path, this, [this, folder](const platform::OpenFailure& failure) {
                // An empty failure means success; only a filled one may be dereferenced.
                _set_status(failure ? status_feedback::open_failed_message(*failure) : opened_directory_status(folder));
            });
    } catch (const Refusal&) {
        prompts::warning(this, TITLE_DIRECTORY_MISSING, folder);
    }
}

void MainWindow::_save_selected_as() {
    const std::optional<IndexedFile> file = _selected_existing_file();
    if (!file) return;
    const QString target = prompts::getSaveFileName(this, TITLE_SAVE_AS, file->file_name);
    // Without a target the method ends with no message and nothing is copied.
    if (target.isEmpty()) return;
    try {
        _set_status(saved_as_status(file_action_service.save_copy_as(file->file_path, target)));
    } catch (const Refusal& refusal) {
        // The file itself as target, or a folder that is gone: nothing was written.
        prompts::warning(this, TITLE_SAVE_AS_FAILED, refusal.message());
    } catch (const Failure& failure) {
        // A Failure is reported in the status line and, unlike a Refusal, does not interrupt the
        // user with a prompt.
        _set_status(status_feedback::save_as_failed_message(failure.message()));
    }
}

// Clipboard.

QList<IndexedFile> MainWindow::_copy_target_files() const {
    // The menu's entries act on the files its counts name.
    if (table_menu_open && !pending_delete_results.isEmpty()) return files_of(pending_delete_results);
    // Outside the menu the present selection counts, even if a right press has left
    // pending_delete_results filled.
    return _selected_files();
}

void MainWindow::_copy_selected_files() {
    const QList<IndexedFile> files = _copy_target_files();
    if (files.isEmpty()) {
        _set_status(STATUS_SELECT_FILE_FIRST);
        return;
    }
    // The payload carries both the urls for the clipboard and the status text, so the message and
    // the copied files come from the same check of the disk.
    const FileCopyPayload payload =
        file_copy_payload(paths_of(files), [this](const QString& path) { return file_action_service.path_exists(path); });
    // With no url to offer, the clipboard keeps what it held before, but the status is still
    // shown. The clipboard takes ownership of the mime data.
    if (!payload.urls.isEmpty()) QGuiApplication::clipboard()->setMimeData(file_copy_mime_data(payload));
    _set_status(payload.status);
}

void MainWindow::_copy_selected_file_paths() {
    const QList<IndexedFile> files = _copy_target_files();
    if (files.isEmpty()) {
        _set_status(STATUS_SELECT_FILE_FIRST);
        return;
    }
    const QStringList paths = paths_of(files);
    QGuiApplication::clipboard()->setText(file_action_service.build_clipboard_text(paths, FileActionService::COPY_PATH));
    // Missing files do not stop the copying; this check only chooses the message. With three paths
    // of which one is gone, all three are handed to build_clipboard_text and all_exist is false.
    const bool all_exist = std::all_of(paths.cbegin(), paths.cend(),
                                       [this](const QString& path) { return file_action_service.path_exists(path); });
    _set_status(file_action_service.copy_paths_success_message(files.size(), all_exist));
}

void MainWindow::_copy_detail_selected_file_paths() {
    const QList<IndexedFile> files = _detail_selected_files();
    if (files.isEmpty()) {
        _set_status(STATUS_SELECT_DETAIL_FILE_FIRST);
        return;
    }
    QGuiApplication::clipboard()->setText(
        file_action_service.build_clipboard_text(paths_of(files), FileActionService::COPY_PATH));
    _set_status(copied_detail_paths_status(files.size()));
}

// Renaming.

std::optional<QString> MainWindow::_rename_file_on_disk_and_index(const IndexedFile& file) {
    // Shared by the table's and the detail pane's rename. The new path is returned only when both
    // the disk and the catalogue have been changed; after nullopt the callers leave the selection
    // and the status alone.
    if (!file_action_service.path_exists(file.file_path)) {
        prompts::warning(this, TITLE_FILE_MISSING, file.file_path);
        return std::nullopt;
    }
    bool accepted = false;
    const QString answer = prompts::getText(this, TITLE_RENAME_PROMPT, rename_prompt_label(), QLineEdit::Normal,
                                            rename_initial_text(file.file_name), &accepted);
    // The flag tells a cancelled prompt from an empty answer. Cancelling ends silently, while an
    // accepted answer goes to rename_file as it was typed.
    if (!accepted) return std::nullopt;
    // Tells the handler below how far the work got. If rename_file throws, the flag is false and
    // the table needs no refill; if index_file throws, the file already has its new name and the
    // table must be filled again.
    bool renamed_on_disk = false;
    try {
        const QString new_path = file_action_service.rename_file(file.file_path, answer);
        renamed_on_disk = true;
        // The old entry has to go as well, since its path no longer exists after the rename. The
        // new entry keeps the directory id of the old one.
        indexing_service.remove_file(file.file_path);
        indexing_service.index_file(new_path, file.directory_id);
        // A pinned file stays pinned under its new name.
        if (recent_added_paths.remove(file.file_path)) recent_added_paths.insert(new_path);
        return new_path;
    } catch (const std::exception& error) {
        // What was done stays done; the table is refilled so that it shows the catalogue as it is.
        if (renamed_on_disk) _search();
        prompts::warning(this, TITLE_RENAME_FAILED, failure_message(error));
        return std::nullopt;
    }
}

// Works on the table's selection, not on the menu's target list. The menu disables its entry for
// several targets, but the count is tested here too for calls that come another way.
void MainWindow::_rename_selected_file() {
    const QList<IndexedFile> files = _selected_files();
    if (files.isEmpty()) {
        _set_status(STATUS_SELECT_FILE_FIRST);
        return;
    }
    if (files.size() > 1) {
        _set_status(STATUS_RENAME_ONE_ONLY);
        return;
    }
    const std::optional<QString> new_path = _rename_file_on_disk_and_index(files.first());
    if (!new_path) return;
    // Must come before the lookup, because _focus_row_for_path searches current_results() for the
    // new path. Row 0 needs no further step, as the search has already selected it; a file found
    // at row 7 is selected and scrolled to the middle.
    _search();
    // The renamed file's row is selected (the search's first row when the keyword no longer finds it).
    if (const std::optional<int> row = _focus_row_for_path(*new_path); row && *row != 0) {
        const QModelIndex cell = table->model()->index(*row, 0);
        table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->scrollTo(cell, QAbstractItemView::PositionAtCenter);
        _apply_table_selection_visuals();
    }
    _set_status(file_action_service.rename_success_message(file_name_of(*new_path)));
}

void MainWindow::_rename_detail_selected_file() {
    const QList<IndexedFile> files = _detail_selected_files();
    if (files.isEmpty()) {
        _set_status(STATUS_SELECT_DETAIL_FILE_FIRST);
        return;
    }
    if (files.size() > 1) {
        _set_status(STATUS_DETAIL_RENAME_ONE_ONLY);
        return;
    }
    const IndexedFile& file = files.first();
    // The selection and the scroll position are read before the rename, because the search that
    // follows refills the table.
    const bool all_selected = _is_all_results_selected();
    const int scroll_value = table->verticalScrollBar()->value();
    QStringList selected_paths = _selected_result_paths();
    const std::optional<QString> new_path = _rename_file_on_disk_and_index(file);
    if (!new_path) return;
    // The old path would no longer be found in the table. With a, b and c selected and b renamed
    // to d, the paths to restore are a, d and c.
    std::replace(selected_paths.begin(), selected_paths.end(), file.file_path, *new_path);
    _search();
    // If all results were selected, they are selected again as a whole at the old scroll position,
    // without going through the list of paths.
    if (all_selected) _restore_all_results_selection(scroll_value);
    else _restore_table_selection_paths(selected_paths, *new_path);
    _refresh_detail_panel();
    _set_status(file_action_service.rename_success_message(file_name_of(*new_path)));
}

// Removal from the catalogue.

bool MainWindow::_confirm_removal(const QList<IndexedFile>& files) {
    // Table and detail pane both ask through this method, and both must leave the catalogue
    // untouched when it returns false.
    QStringList names;
    names.reserve(files.size());
    for (const IndexedFile& file : files) names.append(file.file_name);
    const RemovalConfirmation confirmation = removal_confirmation(names);
    return _confirm_large(confirmation.title, confirmation.heading, confirmation.detail, confirmation.accept_text);
}

void MainWindow::_remove_selected_file_from_index() {
    // The row numbers are noted before anything is removed, since they refer to the table as it is
    // now. With rows 2 and 5 removed, the focus afterwards belongs at row 2.
    const QList<int> selected_rows = _selected_result_rows();
    const QList<FileSearchResult> targets =
        removal_targets(pending_delete_results, table_menu_open, _selected_results(), _selected_result());
    if (targets.isEmpty()) return;
    const QList<IndexedFile> files = files_of(targets);
    if (!_confirm_removal(files)) return;
    const QStringList paths = paths_of(files);
    // The whole list goes in one call, and the status reports the count that comes back, not the
    // number of paths asked for.
    const std::int64_t removed_count = indexing_service.remove_files(paths);
    // A removed file must not stay pinned, or its path would remain in recent_added_paths without
    // an entry in the catalogue.
    for (const QString& path : paths) recent_added_paths.remove(path);
    // The row that takes the first removed row's place is selected (the last row when the list is
    // now shorter).
    _search(removal_focus_row(selected_rows, table->currentRow()));
    _refresh_directories();
    _set_status(removed_from_table_status(removed_count));
}

void MainWindow::_remove_detail_selected_files_from_index() {
    const QList<IndexedFile> files = _detail_selected_files();
    if (files.isEmpty()) {
        _set_status(STATUS_SELECT_DETAIL_FILE_FIRST);
        return;
    }
    if (!_confirm_removal(files)) return;
    const QStringList paths = paths_of(files);
    QStringList kept_paths = _selected_result_paths();
    // Paths about to be removed cannot be selected again. If a, b and c are selected in the table
    // and b is removed through the detail pane, a and c are restored after the search.
    kept_paths.removeIf([&paths](const QString& path) { return paths.contains(path); });
    const std::int64_t removed_count = indexing_service.remove_files(paths);
    for (const QString& path : paths) recent_added_paths.remove(path);
    _search();
    _restore_table_selection_paths(kept_paths);
    _refresh_directories();
    _refresh_detail_panel();
    _set_status(removed_from_detail_status(removed_count));
}

// The right button and the context menus.

bool MainWindow::_handle_table_context_event(QEvent* event) {
    // Seen twice for the viewport (as application filter and as its own): every step may repeat.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            // The row is -1 when the press lands below the last row.
            const int row = table->rowAt(press->position().toPoint().y());
            const QList<int> selected = _selected_result_rows();
            if (right_press_keeps_selection(row, selected)) {
                // The press must not reduce the selection to the clicked row: the menu acts on all.
                context_menu_selection_rows = selected;
                // The results are taken now, while the row numbers still match the table.
                // Returning true then keeps the press from the table, so its own selection
                // handling does not run.
                pending_delete_results = _results_for_rows(selected);
                event->accept();
                return true;
            }
            // Rows saved by an earlier press would otherwise be restored when the menu opens for
            // this one.
            context_menu_selection_rows.clear();
        } else if (press->button() == Qt::LeftButton) {
            // A left press starts a new selection, so everything remembered from earlier ones is
            // dropped.
            context_menu_selection_rows.clear();
            pending_delete_results.clear();
            last_multi_selection_results.clear();
        }
        return false;
    }
    case QEvent::ContextMenu:
        _open_table_context_menu(static_cast<QContextMenuEvent*>(event)->pos());
        event->accept();
        return true;
    default: return false;
    }
}

// Besides the present selection and the clicked row, the last remembered multi-selection is taken
// into account, which is why a left press has to clear it.
QList<FileSearchResult> MainWindow::_context_delete_results_for_row(int row) const {
    return context_menu_targets(_selected_results(), current_results(), row, last_multi_selection_results);
}

void MainWindow::_open_table_context_menu(const QPoint& position) {
    // The saved rows are restored before the clicked row is tested, or that row could count as
    // unselected and replace them. With rows 1, 3 and 4 saved, a click on 3 brings back all three,
    // while a click on an unselected row 6 selects only row 6. Empty space gives -1 and leaves the
    // selection as it is.
    const int row = table->rowAt(position.y());
    if (!context_menu_selection_rows.isEmpty() && context_menu_selection_rows.contains(row))
        _restore_table_selection_rows(context_menu_selection_rows);
    context_menu_selection_rows.clear();
    if (row >= 0 && !_selected_result_rows().contains(row)) {
        const QModelIndex cell = table->model()->index(row, 0);
        table->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!_selected_file()) {
        pending_delete_results.clear();
        return;
    }
    // Built only after the selection has settled, since it reads the selected results.
    pending_delete_results = _context_delete_results_for_row(row);
    // The labels are made for at least one file, even if the target list is empty.
    const int selected_count = std::max<int>(1, static_cast<int>(pending_delete_results.size()));
    const QStringList labels = table_menu_labels(selected_count);

    QMenu menu(this);
    using Handler = void (MainWindow::*)();
    // Paired with the labels by index, with nullptr marking a separator: index 3 is renaming and
    // index 4 a line. A change in table_menu_labels needs the same change here, and there must not
    // be more labels than handlers.
    const Handler handlers[] = {&MainWindow::_open_selected_file,
                                &MainWindow::_open_selected_directory,
                                &MainWindow::_save_selected_as,
                                &MainWindow::_rename_selected_file,
                                nullptr,
                                &MainWindow::_add_selected_results_to_basket,
                                nullptr,
                                &MainWindow::_copy_selected_files,
                                &MainWindow::_copy_selected_file_paths,
                                nullptr,
                                &MainWindow::_remove_selected_file_from_index};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (!handlers[i]) {
            menu.addSeparator();
            continue;
        }
        const bool enabled = handlers[i] != &MainWindow::_rename_selected_file || pending_delete_results.size() == 1;
        add_menu_entry(menu, labels.at(i), enabled, this, handlers[i]);
    }

    // The entries run while the menu is still executing; they see the target list until it closes.
    table_menu_open = true;
    // Runs on every way out of the method, so the flag cannot stay set and make later copying use
    // an old list.
    const auto closed = qScopeGuard([this] {
        table_menu_open = false;
        pending_delete_results.clear();
    });
    menu.exec(table->viewport()->mapToGlobal(position));
}

void MainWindow::_open_detail_file_context_menu(const QPoint& position) {
    QListWidget* list = detail_panel_->file_list();
    QList<IndexedFile> files = _detail_selected_files();
    if (files.isEmpty()) {
        // An existing selection is kept; without one, the item under the pointer is picked.
        if (QListWidgetItem* item = list->itemAt(position)) {
            list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
            files = _detail_selected_files();
        }
        // With nothing selected and no item under the pointer there is nothing to act on, so no
        // menu appears.
        if (files.isEmpty()) return;
    }
    const int count = static_cast<int>(files.size());
    const QStringList labels = detail_menu_labels(count);
    QMenu menu(this);
    add_menu_entry(menu, labels.at(0), count == 1, this, &MainWindow::_rename_detail_selected_file);
    add_menu_entry(menu, labels.at(1), true, this, &MainWindow::_copy_detail_selected_file_paths);
    menu.addSeparator();
    // Index 2 is skipped because the separator takes that place in the labels.
    add_menu_entry(menu, labels.at(3), true, this, &MainWindow::_remove_detail_selected_files_from_index);
    menu.exec(list->viewport()->mapToGlobal(position));
}

std::optional<int> MainWindow::_focus_row_for_path(const QString& path) const {
    // Gives the first matching row in the current results and turns a negative answer into
    // nullopt, so that callers cannot use it as a row number.
    const int row = first_row_for_path(current_results(), path);
    if (row < 0) return std::nullopt;
    return row;
}

}  // namespace veskar::ui
