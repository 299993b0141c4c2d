// The library list, the search and the filling of the result table: a plain version that lists
// every directory and every hit in the catalogue's own order. Type filters, sorting, type names,
// icons and sizes replace it with the result list.

#include "app/services/indexing_service.h"
#include "app/ui/main_window.h"
#include "app/ui/result_table_widget.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidgetItem>

#include <algorithm>

namespace veskar::ui {

void MainWindow::_refresh_directories() {
    directory_list->clear();
    for (const ManagedDirectory& directory : indexing_service.list_directories()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 | %2 | %3 个文件").arg(directory.id).arg(directory.path).arg(directory.file_count));
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(directory.id));
        item->setData(Qt::UserRole + 1, directory.path);
        directory_list->addItem(item);
    }
}

void MainWindow::_search(std::optional<int> focus_row) {
    const QString keyword = search_edit ? search_edit->text().trimmed() : QString();
    current_results = indexing_service.search_file_matches(keyword);
    _populate_table(current_results);
    _set_status(QStringLiteral("找到 %1 个文件").arg(current_results.size()));
    if (current_results.isEmpty()) return;
    const int row = std::clamp(focus_row.value_or(0), 0, int(current_results.size()) - 1);
    table->selectRow(row);
    table->scrollToItem(table->item(row, 0), QAbstractItemView::PositionAtCenter);
}

void MainWindow::_populate_table(const QList<FileSearchResult>& results) {
    table->clearContents();
    table->setRowCount(int(results.size()));
    for (int row = 0; row < results.size(); ++row) {
        const IndexedFile& file = results.at(row).file;
        const QString texts[] = {
            file.file_name,
            file.file_ext,
            file.modified_at,
            QString::number(file.size_bytes),
            QDir::toNativeSeparators(QFileInfo(file.file_path).absolutePath()),
        };
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setData(Qt::UserRole, file.file_path);
            table->setItem(row, column, item);
        }
    }
    _position_table_corner_button();
}

QStringList MainWindow::_load_visible_optional_filters() {
    return settings.value(QStringLiteral("mainWindow/visibleOptionalFilters")).toStringList();
}

void MainWindow::_refresh_type_filter_buttons(bool) {
    // Only "全部" for now: the optional type chips and the "更多格式" entries come with the filters.
    while (QLayoutItem* item = type_button_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    delete type_group;
    type_group = new QButtonGroup(this);
    type_group->setExclusive(true);
    auto* all = new QPushButton(QStringLiteral("全部"));
    all->setObjectName(QStringLiteral("filterButton"));
    all->setCheckable(true);
    all->setChecked(true);
    type_group->addButton(all);
    type_button_layout->addWidget(all);
    active_type_filter = QStringLiteral("全部");
}

}  // namespace veskar::ui
