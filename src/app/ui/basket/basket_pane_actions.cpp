// What the user does with what is in the basket: the basket's context menu, deleting copies shot by
// mistake (the copies only, never their sources), taking folders out of the basket or deleting them
// from disk, emptying the basket list (nothing on disk), copying paths and opening a folder.

#include "app/ui/basket/basket_pane.h"

#include "app/platform/platform.h"
#include "app/platform/shell.h"
#include "app/services/file_action_service.h"
#include "app/ui/basket/basket_texts.h"
#include "app/ui/dialogs/message_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/results/file_operations.h"
#include "app/utils/errors.h"
#include "app/utils/status_feedback.h"
#include "app/utils/text.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace veskar::ui {
namespace {

// Result codes of the three-way folder dialog; any other way of closing it rejects, which cancels.
constexpr int FOLDER_DIALOG_REMOVE = 2;
// The codes start at 2 because QDialog already uses 0 for Rejected and 1 for Accepted, so neither
// answer can be mistaken for a plain close.
constexpr int FOLDER_DIALOG_DELETE = 3;

// Order and repeats are kept: copies called a.txt in two different folders give a.txt twice, so
// the list shown has one name for each path.
QStringList file_names_of(const QStringList& paths) {
    QStringList names;
    names.reserve(paths.size());
    for (const QString& path : paths) names.append(file_name_of(path));
    return names;
}

}  // namespace

// The position is in viewport coordinates, which both itemAt() and the final mapping to the screen
// expect.
void BasketPane::open_context_menu(const QPoint& position) {
    // A right click on an item outside the selection acts on that item alone; on empty space the
    // selection stays.
    if (QTreeWidgetItem* item = tree_->itemAt(position); item && !item->isSelected())
        tree_->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
    // Counted after the selection was adjusted: with two folders selected, a right click on an
    // unselected copy gives 1 copy and 0 folders, so the removal entry speaks of that copy alone.
    const int copy_count = static_cast<int>(selected_paths_by_type(basket::ITEM_FILE).size());
    const int folder_count = static_cast<int>(selected_paths_by_type(basket::ITEM_FOLDER).size());
    const bool any_selected = copy_count + folder_count > 0;

    QMenu menu(this);
    // The handlers take no arguments and read the selection again when they run; the counts above
    // only decide the wording and which entries are enabled.
    const auto add = [&](const QString& text, bool enabled, void (BasketPane::*handler)()) {
        QAction* action = menu.addAction(text);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, handler);
    };
    add(basket::MENU_CREATE_FOLDER, true, &BasketPane::create_folder);
    menu.addSeparator();
    add(basket::MENU_COPY_PATHS, any_selected, &BasketPane::copy_selected_paths);
    add(basket::MENU_OPEN_DIRECTORY, any_selected, &BasketPane::open_selected_directory);
    menu.addSeparator();
    add(basket::removal_menu_entry(copy_count, folder_count), any_selected, &BasketPane::remove_selected_files);
    // Depends on the model and not on the selection, since clearing takes out every folder
    // whatever is selected.
    add(basket::MENU_CLEAR, !model_.is_empty(), &BasketPane::clear);
    menu.exec(tree_->viewport()->mapToGlobal(position));
}

// Both lists are read before any dialog opens. Removing copies rebuilds the tree, so the folder
// step works from the paths gathered here and not from tree items that may be gone by then.
void BasketPane::remove_selected_files() {
    const QStringList copies = selected_paths_by_type(basket::ITEM_FILE);
    const QStringList folders = selected_paths_by_type(basket::ITEM_FOLDER);
    if (copies.isEmpty() && folders.isEmpty()) {
        Q_EMIT status_changed(basket::STATUS_SELECT_IN_BASKET_FIRST);
        return;
    }
    // Each with its own confirmation: cancelling the first does not skip the second.
    if (!copies.isEmpty()) remove_selected_file_entries(copies);
    if (!folders.isEmpty()) remove_selected_folders(folders);
}

bool BasketPane::confirm_file_removal(const QStringList& copies) {
    const basket::Confirmation confirmation = basket::copy_removal_confirmation(file_names_of(copies));
    return confirm_large(this, confirmation.title, confirmation.heading, confirmation.detail, confirmation.accept_text);
}

// A copy leaves the model only once the service reports it removed, so one that could not be
// deleted stays listed and can be tried again. With three copies and one failure, the model loses
// two, the warning lists the third and the status counts two.
void BasketPane::remove_selected_file_entries(const QStringList& copies) {
    if (!confirm_file_removal(copies)) return;
    // Only copies the basket made are deleted, and only the copy: a link is removed as a link, and
    // a folder that took a copy's name is left alone.
    QStringList own;
    // folder_of() gives empty text for a path the model does not list, which is what filters it
    // out here.
    for (const QString& copy : copies)
        if (!model_.folder_of(copy).isEmpty()) own.append(copy);
    const BasketRemovalOutcome outcome = service_.delete_copies(own);
    // This also drops the copy's (folder, source) key, so the same source can be put into that
    // folder again.
    for (const QString& copy : outcome.removed) model_.remove_copy(copy);
    const int removed = static_cast<int>(outcome.removed.size());
    const QStringList failures = basket::failure_lines(outcome.failures);
    // One rebuild for the whole batch, done before the warning so that the tree already matches
    // the model when the failures are shown.
    update_view();
    if (!failures.isEmpty())
        prompts::warning(this, basket::TITLE_COPY_REMOVAL_FAILURES, basket::failure_list_text(failures));
    Q_EMIT status_changed(basket::copies_removed_status(removed));
}

// Turns the dialog's result code into an answer. The dialog lives on the stack and owns its three
// buttons, so they go with it on return.
BasketPane::FolderRemoval BasketPane::confirm_folder_removal(const QStringList& folders) {
    QDialog dialog(this);
    QHBoxLayout* row = build_message_dialog(dialog, basket::TITLE_REMOVE_FOLDERS,
                                            basket::folder_removal_heading(static_cast<int>(folders.size())),
                                            basket::folder_removal_detail(file_names_of(folders)));
    dialog.setMinimumWidth(560);
    dialog.layout()->setSpacing(14);
    auto* cancel = new QPushButton(basket::FOLDER_REMOVAL_CANCEL, &dialog);
    auto* remove = new QPushButton(basket::FOLDER_REMOVAL_REMOVE, &dialog);
    auto* remove_and_delete = new QPushButton(basket::FOLDER_REMOVAL_DELETE, &dialog);
    remove_and_delete->setObjectName(QStringLiteral("dangerButton"));
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(remove, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(FOLDER_DIALOG_REMOVE); });
    connect(remove_and_delete, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(FOLDER_DIALOG_DELETE); });
    row->addWidget(cancel);
    row->addWidget(remove);
    row->addWidget(remove_and_delete);
    // The harmless answer is the one Enter gives.
    cancel->setDefault(true);
    // Focus matters as well as the default mark: in a QDialog a focused push button takes over as
    // the default, so focus on another button would change what Enter does.
    cancel->setFocus();
    switch (prompts::exec(dialog, basket::folder_removal_heading(static_cast<int>(folders.size())))) {
    case FOLDER_DIALOG_REMOVE: return FolderRemoval::Remove;
    case FOLDER_DIALOG_DELETE: return FolderRemoval::Delete;
    // Covers the 0 of a rejected dialog, from the cancel button or Esc, so nothing is removed
    // without an explicit choice.
    default: return FolderRemoval::Cancel;
    }
}

// Both answers other than cancel take the folders out of the list; only the delete answer touches
// the disk first.
void BasketPane::remove_selected_folders(const QStringList& folders) {
    const FolderRemoval answer = confirm_folder_removal(folders);
    if (answer == FolderRemoval::Cancel) return;
    if (answer == FolderRemoval::Delete) {
        // Only folders the basket lists are ever deleted.
        QStringList own;
        // This check has to run before the folders leave the model, or has_folder() would be false
        // for each of them and nothing would be deleted.
        for (const QString& folder : folders)
            if (model_.has_folder(folder)) own.append(folder);
        const QStringList failures = basket::failure_lines(service_.delete_folders(own));
        if (!failures.isEmpty())
            prompts::warning(this, basket::TITLE_FOLDER_REMOVAL_FAILURES, basket::failure_list_text(failures));
    }
    remove_folders_from_view(folders);
    Q_EMIT status_changed(basket::folders_removed_status(static_cast<int>(folders.size()), answer == FolderRemoval::Delete));
}

// The model also drops the folders' copies and expansion marks, and the default target if it was
// among them. It does not notify the tree, hence the rebuild.
void BasketPane::remove_folders_from_view(const QStringList& folders) {
    model_.remove_folders(QSet<QString>(folders.cbegin(), folders.cend()));
    update_view();
}

// Empty means no folders: a basket with one folder and no copies still asks, with the figures 1
// and 0.
void BasketPane::clear() {
    if (model_.is_empty()) {
        Q_EMIT status_changed(basket::STATUS_BASKET_EMPTY);
        return;
    }
    // The figures must be read before model_.clear(), after which both would be 0.
    const basket::Confirmation confirmation =
        basket::clear_confirmation(static_cast<int>(model_.folders().size()), model_.total_count());
    if (!confirm_large(this, confirmation.title, confirmation.heading, confirmation.detail, confirmation.accept_text)) return;
    model_.clear();
    update_view();
    Q_EMIT status_changed(basket::STATUS_CLEARED);
}

void BasketPane::copy_selected_paths() {
    // Takes copies and folders alike, in the tree's selection order and without repeats.
    const QStringList paths = selected_paths();
    if (paths.isEmpty()) {
        Q_EMIT status_changed(basket::STATUS_SELECT_IN_BASKET_FIRST);
        return;
    }
    QGuiApplication::clipboard()->setText(file_action_service_.build_clipboard_text(paths, FileActionService::COPY_PATH));
    Q_EMIT status_changed(basket::copied_paths_status(static_cast<int>(paths.size())));
}

void BasketPane::open_selected_directory() {
    const QStringList copies = selected_paths_by_type(basket::ITEM_FILE);
    const QStringList folders = selected_paths_by_type(basket::ITEM_FOLDER);
    if (copies.isEmpty() && folders.isEmpty()) {
        Q_EMIT status_changed(basket::STATUS_SELECT_IN_BASKET_FIRST);
        return;
    }
    // Copies win over folders, and only the first of them counts: with /b and /a/x.txt selected,
    // /a opens. path() works on the text alone, so a copy already gone from disk still leads to
    // its folder.
    const QString directory =
        platform::normalize_path(copies.isEmpty() ? folders.first() : QFileInfo(copies.first()).path());
    if (!QFileInfo(directory).isDir()) {
        prompts::warning(this, TITLE_DIRECTORY_MISSING, directory);
        return;
    }
    // The directory is captured by value, so the status text does not depend on this method's
    // locals when the callback runs. An empty failure means the folder was opened.
    platform::open_path(this, directory, [this, directory](const platform::OpenFailure& failure) {
        Q_EMIT status_changed(failure ? status_feedback::open_failed_message(*failure)
                                      : opened_directory_status(directory));
    });
}

}  // namespace veskar::ui
