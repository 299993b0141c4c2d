// Filling the basket: creating basket folders (the dialog with its name, parent and preview), and
// copying files into a folder from a drop, a click on the folder or the table menu's entry, each
// source at most once per folder and never over anything already there.

#include "app/ui/basket/basket_pane.h"

#include "app/services/basket_files.h"
#include "app/ui/basket/basket_texts.h"
#include "app/ui/dialogs/prompts.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::ui {

// The default name is taken once and handed to the dialog, where it is the starting text, the
// fallback for a blank edit and part of the preview, so a clock tick while the dialog is open
// cannot change it. The folder reaches the model only after the service has returned its path; a
// failure leaves the basket as it was.
void BasketPane::create_folder() {
    const QString default_name = basket::default_folder_name(QDateTime::currentDateTime());
    const std::optional<FolderChoice> choice = choose_folder_target(default_name);
    if (!choice) return;
    QString target;
    try {
        // The path that comes back, not the parent joined with the name, is what the model and the
        // status use from here on.
        target = service_.create_folder(choice->parent, choice->name);
    } catch (const std::exception& error) {
        prompts::warning(this, basket::TITLE_CREATE_FAILED, failure_message(error));
        return;
    }
    model_.add_folder(target);  // the first folder becomes the default target
    update_view();
    Q_EMIT status_changed(basket::folder_created_status(target));
}

// An empty result means cancelled, a refused name or no parent to create in. Of these only the
// refused name shows a warning, and the dialog is not opened again, so the user starts over with a
// new default name.
std::optional<BasketPane::FolderChoice> BasketPane::choose_folder_target(const QString& folder_name) {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("confirmDialog"));
    dialog.setWindowTitle(basket::TITLE_CREATE_FOLDER);
    dialog.setModal(true);
    dialog.setMinimumWidth(520);
    // The widgets below are owned by the stack dialog and go with it on return, so the name and
    // parent must be read out as strings before that.
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(14);

    auto* heading = new QLabel(basket::DIALOG_HEADING, &dialog);
    heading->setObjectName(QStringLiteral("confirmHeading"));
    auto* detail = new QLabel(basket::DIALOG_DETAIL, &dialog);
    detail->setObjectName(QStringLiteral("confirmDetail"));
    detail->setWordWrap(true);
    auto* name_caption = new QLabel(basket::DIALOG_NAME_CAPTION, &dialog);
    name_caption->setObjectName(QStringLiteral("detailName"));
    auto* name_edit = new QLineEdit(folder_name, &dialog);
    name_edit->selectAll();
    name_caption->setBuddy(name_edit);
    auto* parent_caption = new QLabel(basket::DIALOG_PARENT_CAPTION, &dialog);
    parent_caption->setObjectName(QStringLiteral("detailName"));
    auto* parent_combo = new QComboBox(&dialog);
    parent_combo->setMinimumHeight(38);
    // Each path is stored both as the entry's text and as its data, and later reads use the data,
    // so the shown text could change without affecting the folder created.
    for (const QString& parent : parent_dir_candidates()) parent_combo->addItem(parent, parent);
    parent_caption->setBuddy(parent_combo);
    auto* preview = new QLabel(&dialog);
    preview->setObjectName(QStringLiteral("detailValue"));
    preview->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* accept = buttons->button(QDialogButtonBox::Ok);
    accept->setText(basket::DIALOG_ACCEPT);
    // The box has polished its buttons already: the new name's look needs a fresh polish.
    accept->setObjectName(QStringLiteral("primaryButton"));
    accept->style()->unpolish(accept);
    accept->style()->polish(accept);
    buttons->button(QDialogButtonBox::Cancel)->setText(basket::DIALOG_CANCEL);
    for (QWidget* widget : std::initializer_list<QWidget*>{heading, detail, name_caption, name_edit, parent_caption,
                                                           parent_combo, preview, buttons})
        layout->addWidget(widget);

    // Capturing locals by reference works because the dialog runs inside this function, while they
    // are still alive.
    const auto update_preview = [&] {
        preview->setText(basket::creation_preview(parent_combo->currentData().toString(), name_edit->text(), folder_name));
    };
    // The starting values were set before the signals are connected, so without this call the
    // preview would stay blank until the first edit.
    update_preview();
    connect(parent_combo, &QComboBox::currentIndexChanged, &dialog, update_preview);
    connect(name_edit, &QLineEdit::textChanged, &dialog, update_preview);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    name_edit->setFocus();

    if (prompts::exec(dialog, basket::DIALOG_DETAIL) != QDialog::Accepted) return std::nullopt;
    // The preview resolves the text by the same function, so both agree on the name: " 合同 "
    // becomes "合同", and blanks alone become the default name.
    const QString name = basket::final_folder_name(name_edit->text(), folder_name);
    if (const std::optional<QString> problem = basket::folder_name_problem(name)) {
        prompts::warning(this, basket::TITLE_NAME_UNUSABLE, *problem);
        return std::nullopt;
    }
    const QString parent = parent_combo->currentData().toString();
    // With no parent candidates the combo box is empty and its data converts to an empty string;
    // stopping here keeps the service from being given a name without a parent.
    if (parent.isEmpty()) return std::nullopt;
    return FolderChoice{parent, name};
}

QStringList BasketPane::parent_dir_candidates() const { return service_.parent_candidates(); }

QString BasketPane::unique_folder_path(const QString& path) { return basket_files::unique_folder_path(path); }

QString BasketPane::unique_target_path(const QString& path) { return basket_files::unique_target_path(path); }

// A drop that hits no folder copies nothing, and the hint depends on the cause: an empty basket
// asks for a folder first, otherwise the user is told to aim at one.
void BasketPane::add_paths(const QStringList& paths, const QPoint& drop_position) {
    const std::optional<QString> folder = folder_at_position(drop_position);
    if (!folder) {
        Q_EMIT status_changed(model_.is_empty() ? basket::STATUS_CREATE_FOLDER_FIRST : basket::STATUS_DROP_ON_A_FOLDER);
        return;
    }
    add_paths_to_folder(paths, *folder);
}

// Drops and the table menu's entry meet here. The service copies and asks the model, through the
// callback, whether a source is already in the folder; the model is updated only after copy_into
// returns, so the answers reflect the state before this batch.
void BasketPane::add_paths_to_folder(const QStringList& paths, const QString& folder) {
    const BasketCopyOutcome outcome = service_.copy_into(
        paths, folder, [this, &folder](const QString& source) { return model_.contains_source(folder, source); });
    for (const BasketCopy& copy : outcome.copied) model_.add_copy(folder, copy.target, copy.source);
    const int added = static_cast<int>(outcome.copied.size());
    const int skipped = outcome.skipped;
    const QStringList failures = basket::failure_lines(outcome.failures);
    // With 3 copied, 1 skipped and 1 failed, the folder opens and flashes +3, the warning lists
    // the one failure, and the status names 3 and 1.
    if (added > 0) {
        model_.set_expanded(folder, true);
        flash_folder(folder, added);
        scroll_folder_into_view(folder);
    } else {
        update_view();
    }
    if (!failures.isEmpty()) prompts::warning(this, basket::TITLE_COPY_FAILURES, basket::failure_list_text(failures));
    // When every file failed, both counts are 0 and there is no status, so the warning above is
    // the only report.
    if (const std::optional<QString> status = basket::copy_status(added, skipped, folder)) Q_EMIT status_changed(*status);
}

// The selection is read before a folder is chosen, so an empty one never leads to a pointless
// folder question.
void BasketPane::add_selected_results() {
    const QStringList paths = result_paths_();
    if (paths.isEmpty()) {
        Q_EMIT status_changed(basket::STATUS_SELECT_RESULTS_FIRST);
        return;
    }
    const std::optional<QString> folder = choose_folder_for_context_action();
    if (!folder) return;
    add_paths_to_folder(paths, *folder);
}

// Asks only when it must: a usable active folder wins, then a sole folder, and only then does the
// list appear.
std::optional<QString> BasketPane::choose_folder_for_context_action() {
    const QStringList& folders = model_.folders();
    if (folders.isEmpty()) {
        Q_EMIT status_changed(basket::STATUS_CREATE_FOLDER_FIRST);
        return std::nullopt;
    }
    const QString& active = model_.active_folder();
    // The active folder must still be listed and still be a directory on disk; otherwise the
    // choice falls through to the steps below.
    if (!active.isEmpty() && folders.contains(active) && QFileInfo(active).isDir()) return active;
    if (folders.size() == 1) return folders.first();
    const QStringList entries = basket::folder_choice_entries(folders);
    bool accepted = false;
    const QString chosen = prompts::getItem(this, basket::TITLE_CHOOSE_FOLDER, basket::LABEL_CHOOSE_FOLDER, entries, 0,
                                            false, &accepted);
    // Entries and folders run in parallel, so the entry's index finds the folder. Each entry
    // includes the full path, which keeps two folders of the same name apart.
    const qsizetype index = entries.indexOf(chosen);
    if (!accepted || chosen.isEmpty() || index < 0) return std::nullopt;
    return folders.at(index);
}

}  // namespace veskar::ui
