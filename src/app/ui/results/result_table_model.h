#pragma once

// The rows of the result table. Cells are produced on demand from the hits instead of being built
// as items, so refilling the table costs the same for ten rows as for a hundred thousand.

#include "app/models/entities.h"
#include "app/search/result_list.h"
#include "app/ui/results/file_types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace veskar::ui {

inline const QColor RESULT_CELL_COLOR = QColor(0x1d, 0x1d, 0x1f);

enum ResultColumn { ColumnName = 0, ColumnType, ColumnModified, ColumnSize, ColumnFolder, ResultColumnCount };

// Header labels of the five columns.
const QStringList& RESULT_HEADER_LABELS();

// Text of one cell of a hit, as the table shows it.
QString result_cell_text(const FileSearchResult& result, int column);

class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // icons is the window's icon cache; it must outlive the model.
    explicit ResultTableModel(FileIconCache& icons, QObject* parent = nullptr);

    // Replaces every row (row i shows results[i]). The model owns the list the window reads as its
    // current results.
    void set_results(SearchResultList results);
    const SearchResultList& results() const { return rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Drag data of the rows of the dragged cells: the files that still exist, as local-file URLs
    // and as text, one path a line. Empty when none of them exists.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    // The record of a row: a view asks for several cells and roles of one row in turn.
    const FileSearchResult& row_record(int row) const;

    FileIconCache& icons;
    SearchResultList rows;
    mutable int cached_row = -1;
    mutable FileSearchResult cached;
};

}  // namespace veskar::ui
