#pragma once

// The result table: its last column always reaches the right edge, moving a column border trades
// width with the neighbour instead of widening the table, and dragged rows carry their files.

#include "app/models/entities.h"
#include "app/ui/results/file_types.h"
#include "app/ui/results/result_table_model.h"

#include <QTableView>

class QMimeData;

namespace veskar::ui {

class ResultTableWidget : public QTableView {
    Q_OBJECT
public:
    // icons is the window's icon cache; it must outlive the table.
    explicit ResultTableWidget(FileIconCache& icons, QWidget* parent = nullptr);

    int fill_last_column_min_width = 96;
    int resizable_column_min_width = 96;

    ResultTableModel* result_model() const { return model_; }
    // Replaces every row; row i shows results[i].
    void set_results(SearchResultList results);
    void set_results(const QList<FileSearchResult>& results) { set_results(SearchResultList(results)); }
    int rowCount() const;
    int columnCount() const;
    // Row of the current index, or -1.
    int currentRow() const;
    // Path of a row (the Qt::UserRole of its cells), or empty text outside the table.
    QString path_at(int row) const;

    QMimeData* mimeData(const QModelIndexList& indexes) const;

    // Shown in the middle of the table while it has no row (a search that found nothing), so that
    // an empty table does not look like one that failed to fill.
    void set_empty_text(const QString& text);
    const QString& empty_text() const { return empty_text_; }

    void fill_last_column();
    // Sets a column's width without taking it from its neighbour (as a drag of its edge does); the
    // last column then fills what is left.
    void set_column_width_keeping_neighbours(int column, int width);
    void balance_adjacent_column_after_resize(int logical_index, int old_size, int new_size);
    // What a moved column border does: the last column snaps back to fill, any other column
    // trades width with its right neighbour.
    void on_section_resized(int logical_index, int old_size, int new_size);
    // Interactive columns, no stretching by the header, the 96-pixel minimum, last column filled.
    void apply_column_resize_policy();

Q_SIGNALS:
    // The headers and scroll bars were laid out again (after a refill they are only laid out on the
    // next turn of the event loop, so the row-number column's width is known only then).
    void geometries_updated();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;

private:
    ResultTableModel* model_;
    QString empty_text_;
    bool _filling_last_column = false;
    bool _balancing_columns = false;
};

}  // namespace veskar::ui
