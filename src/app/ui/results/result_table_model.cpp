/*
 * Presents a list of search hits as a read-only table and packs dragged rows as files. data
 * fetches its hit through row_record, which remembers the last row because a view asks for many
 * columns and roles of one row in succession. set_results replaces the list and clears that memory
 * inside one model reset. The file path travels under Qt::UserRole, where mimeData reads it back.
 */
#include "app/ui/results/result_table_model.h"

#include <QBrush>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace veskar::ui {

const QStringList& RESULT_HEADER_LABELS() {
    // headerData looks labels up by section number, so their order has to match the column
    // constants.
    static const QStringList labels = {QStringLiteral("文件名"), QStringLiteral("类型"), QStringLiteral("修改时间"),
                                       QStringLiteral("大小"), QStringLiteral("所在目录")};
    return labels;
}

QString result_cell_text(const FileSearchResult& result, int column) {
    const IndexedFile& file = result.file;
    switch (column) {
    case ColumnName: return file.file_name;
    case ColumnType: return type_name(file.file_ext);
    case ColumnModified: return file.modified_at;
    case ColumnSize: return format_size(file.size_bytes);
    case ColumnFolder: return QDir::toNativeSeparators(QFileInfo(file.file_path).path());
    default: return QString();
    }
}

ResultTableModel::ResultTableModel(FileIconCache& icons, QObject* parent) : QAbstractTableModel(parent), icons(icons) {}

void ResultTableModel::set_results(SearchResultList results) {
    // The list may only change between the begin and end calls; views then discard indexes that
    // belong to the old rows.
    beginResetModel();
    rows = std::move(results);
    // Without this, a row number remembered from the old list would return the old hit.
    cached_row = -1;
    cached = FileSearchResult();
    endResetModel();
}

// Holds a single hit, so the returned reference shows another hit after a call with a different
// row. Copy it when two rows are needed together. The row must be inside the list.
const FileSearchResult& ResultTableModel::row_record(int row) const {
    if (row != cached_row) {
        cached = rows.at(row);
        cached_row = row;
    }
    return cached;
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no rows beneath them.
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ResultColumnCount;
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    // Keeps rows past the end away from row_record, which does no range check of its own.
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= ResultColumnCount) return {};
    const FileSearchResult& result = row_record(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return result_cell_text(result, index.column());
    case Qt::DecorationRole:
        if (index.column() == ColumnName) return icons.icon(result.file.file_ext);
        return {};
    case Qt::ForegroundRole: return QBrush(RESULT_CELL_COLOR);
    case Qt::ToolTipRole:
        // A folder cut short in its cell reads whole here.
        if (index.column() == ColumnFolder) return result_cell_text(result, index.column());
        return {};
    // Answered for every column, so any cell of a row leads to its file.
    case Qt::UserRole: return result.file.file_path;
    default: return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ResultColumnCount)
        return RESULT_HEADER_LABELS().at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ResultTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QMimeData* ResultTableModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> dragged_rows;
    {
        // A whole-row selection delivers one index per column. Cells (3,0), (3,1) and (1,0) reduce
        // to rows 3 and 1.
        QSet<int> seen;
        for (const QModelIndex& index : indexes)
            if (index.isValid() && !seen.contains(index.row())) {
                seen.insert(index.row());
                dragged_rows.append(index.row());
            }
    }
    // Indexes arrive in selection order; sorting makes the dropped files follow the table from top
    // to bottom.
    std::sort(dragged_rows.begin(), dragged_rows.end());
    QList<QUrl> urls;
    QStringList paths;
    for (int row : dragged_rows) {
        const QModelIndex first_cell = this->index(row, ColumnName);
        if (!first_cell.isValid()) continue;
        const QString path = first_cell.data(Qt::UserRole).toString();
        // Files deleted since the search are left out rather than offered as broken drops.
        if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
        urls.append(QUrl::fromLocalFile(path));
        paths.append(path);
    }
    auto* mime = new QMimeData();
    // When no file is left, the returned object stays empty, so there are no links to drop.
    // Otherwise the text form lists one path per line for targets that take only text.
    if (!urls.isEmpty()) {
        mime->setUrls(urls);
        mime->setText(paths.join(QLatin1Char('\n')));
    }
    return mime;
}

}  // namespace veskar::ui
