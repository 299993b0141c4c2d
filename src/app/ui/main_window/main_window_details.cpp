// The detail pane: the seven fields of one file, the summary of several, and the list of the
// selected files on which the pane's own buttons act. The outline of a large document is read in
// the background, so selecting a row never waits for it.

#include "app/services/document_outline_loader.h"
#include "app/services/indexing_service.h"
#include "app/ui/details/detail_fields.h"
#include "app/ui/main_window/main_window.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace veskar::ui {
namespace {

outline::DocumentOutlineLoader& outline_loader(MainWindow& window) {
    if (!window.detail_outline_loader) {
        window.detail_outline_loader = new outline::DocumentOutlineLoader(detail_media_extensions(), &window);
        QObject::connect(window.detail_outline_loader, &outline::DocumentOutlineLoader::ready, &window,
                         &MainWindow::_on_detail_structure_ready);
    }
    return *window.detail_outline_loader;
}

}  // namespace

void MainWindow::_refresh_detail_panel() {
    if (detail_labels.isEmpty()) return;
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
    const IndexedFile& file = result->file;
    // A large workbook's outline arrives later through ready(); the other fields show at once.
    const std::optional<QString> structure = outline_loader(*this).request(file.file_path);
    detail_structure_pending_path = structure ? QString() : file.file_path;
    const QStringList values = single_file_detail_values(file, indexing_service.latest_opened_at(file.file_path),
                                                         structure.value_or(DETAIL_STRUCTURE_LOADING));
    for (qsizetype i = 0; i < DETAIL_KEYS().size(); ++i) detail_labels.value(DETAIL_KEYS().at(i))->setText(values.at(i));
    _set_detail_file_list({file});
}

void MainWindow::_refresh_multi_selection_detail_panel(const QList<FileSearchResult>& results) {
    if (detail_outline_loader) detail_outline_loader->forget();
    detail_structure_pending_path.clear();
    QList<IndexedFile> files;
    files.reserve(results.size());
    for (const FileSearchResult& result : results) files.append(result.file);
    const QStringList values = multi_file_detail_values(files);
    for (qsizetype i = 0; i < DETAIL_KEYS().size(); ++i) detail_labels.value(DETAIL_KEYS().at(i))->setText(values.at(i));
    _set_detail_file_list(files);
}

void MainWindow::_clear_detail_panel() {
    if (detail_outline_loader) detail_outline_loader->forget();
    detail_structure_pending_path.clear();
    for (QLabel* label : std::as_const(detail_labels)) label->setText(DETAIL_EMPTY_VALUE);
    _set_detail_file_list({});
}

void MainWindow::_on_detail_structure_ready(const QString& path, const QString& text) {
    // Only the file still shown; the loader already drops answers to superseded requests.
    if (path.isEmpty() || path != detail_structure_pending_path) return;
    detail_structure_pending_path.clear();
    detail_labels.value(QStringLiteral("文档结构"))->setText(text);
}

void MainWindow::_set_detail_file_list(const QList<IndexedFile>& files) {
    if (!detail_file_list) return;
    detail_file_list->clear();
    for (const IndexedFile& file : files) {
        auto* item = new QListWidgetItem(file.file_name);
        item->setToolTip(file.file_path);
        item->setData(Qt::UserRole, file.file_path);
        item->setData(Qt::UserRole + 1, QVariant::fromValue<qlonglong>(file.directory_id));
        detail_file_list->addItem(item);
    }
    const bool several = files.size() > 1;
    for (QWidget* widget : std::initializer_list<QWidget*>{detail_file_list_title, detail_file_list, detail_rename_button,
                                                           detail_copy_path_button, detail_delete_button})
        widget->setVisible(several);
    _update_detail_file_actions();
}

QString MainWindow::_document_structure_text(const QString& path) const {
    return outline::document_structure_text(path, detail_media_extensions());
}

QList<IndexedFile> MainWindow::_detail_selected_files() const {
    // In the list's order, so previews and copied text follow what the user sees.
    QStringList paths;
    if (detail_file_list) {
        for (int i = 0; i < detail_file_list->count(); ++i) {
            const QListWidgetItem* item = detail_file_list->item(i);
            if (item->isSelected()) paths.append(item->data(Qt::UserRole).toString());
        }
    }
    return detail_selected_files(paths, current_results());
}

void MainWindow::_update_detail_file_actions() {
    if (!detail_rename_button) return;
    const DetailActionStates states = detail_action_states(_detail_selected_files().size());
    detail_rename_button->setEnabled(states.rename);
    detail_copy_path_button->setEnabled(states.copy_path);
    detail_delete_button->setEnabled(states.remove);
}

}  // namespace veskar::ui
