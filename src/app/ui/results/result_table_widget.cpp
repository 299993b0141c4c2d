/*
 * Shows search hits in a table whose columns share the viewport width. The table owns a model and
 * passes rows, counts, paths and drag data through to it. Width changes arrive at
 * on_section_resized, which refits the last column or trades width between two neighbours. Both
 * paths call setColumnWidth, which can report a resize again, so two flags shared by these methods
 * stop a correction from starting another.
 */
#include "app/ui/results/result_table_widget.h"

#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace veskar::ui {
namespace {

// Sets a flag for the lifetime of a scope, whatever happens inside it.
class FlagGuard {
public:
    // The destructor writes false rather than the earlier value, so guards on one flag must not be
    // nested: the inner one would clear it too early.
    explicit FlagGuard(bool& flag) : flag(flag) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag;
};

}  // namespace

// The model is a child of the table and is deleted with it, since setModel takes no ownership.
ResultTableWidget::ResultTableWidget(FileIconCache& icons, QWidget* parent)
    : QTableView(parent), model_(new ResultTableModel(icons, this)) {
    setModel(model_);
}

void ResultTableWidget::set_results(SearchResultList results) { model_->set_results(std::move(results)); }

int ResultTableWidget::rowCount() const { return model_->rowCount(); }

int ResultTableWidget::columnCount() const { return model_->columnCount(); }

int ResultTableWidget::currentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString ResultTableWidget::path_at(int row) const {
    if (row < 0 || row >= rowCount()) return QString();
    return model_->index(row, ColumnName).data(Qt::UserRole).toString();
}

QMimeData* ResultTableWidget::mimeData(const QModelIndexList& indexes) const { return model_->mimeData(indexes); }

void ResultTableWidget::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fill_last_column();
}

// The signal follows the base layout, so that receivers read the new sizes.
void ResultTableWidget::updateGeometries() {
    QTableView::updateGeometries();
    Q_EMIT geometries_updated();
}

void ResultTableWidget::fill_last_column() {
    if (_filling_last_column) return;
    const int columns = columnCount();
    if (columns <= 0) return;
    const int last = columns - 1;
    int fixed = 0;
    for (int column = 0; column < last; ++column) fixed += columnWidth(column);
    // With a viewport of 800 and 650 taken by the others, the last column gets 150. With 750 taken
    // it stays at 96, and the columns together are wider than the viewport.
    const int target = std::max(viewport()->width() - fixed, fill_last_column_min_width);
    if (target <= 0 || columnWidth(last) == target) return;
    FlagGuard guard(_filling_last_column);
    setColumnWidth(last, target);
}

void ResultTableWidget::set_column_width_keeping_neighbours(int column, int width) {
    {
        // While this flag is set, a resize reported for the column takes nothing from its
        // neighbour. The inner block clears it before the last column is refitted.
        FlagGuard guard(_balancing_columns);
        setColumnWidth(column, width);
    }
    fill_last_column();
}

void ResultTableWidget::balance_adjacent_column_after_resize(int logical_index, int old_size, int new_size) {
    const int columns = columnCount();
    if (_balancing_columns || _filling_last_column || columns < 2 || logical_index < 0 ||
        logical_index >= columns - 1)
        return;
    const int delta = new_size - old_size;
    if (delta == 0) return;
    const int neighbour = logical_index + 1;
    const int next = columnWidth(neighbour);
    int neighbour_target = next - delta;
    int own_target = new_size;
    if (neighbour_target < resizable_column_min_width) {
        // The neighbour gives only what it has above the minimum.
        neighbour_target = resizable_column_min_width;
        // Example with a minimum of 96: a column dragged from 200 to 260 beside one of 120 would
        // leave 60. The neighbour stops at 96 and the column at 200 + 24 = 224, so the pair still
        // measures 320.
        own_target = old_size + std::max(0, next - resizable_column_min_width);
    } else if (neighbour_target > viewport()->width()) {
        neighbour_target = viewport()->width();
    }
    FlagGuard guard(_balancing_columns);
    if (own_target != new_size) setColumnWidth(logical_index, own_target);
    setColumnWidth(neighbour, neighbour_target);
    const int last = columns - 1;
    if (columnWidth(last) < fill_last_column_min_width) setColumnWidth(last, fill_last_column_min_width);
}

void ResultTableWidget::on_section_resized(int logical_index, int old_size, int new_size) {
    if (logical_index == columnCount() - 1) fill_last_column();
    else balance_adjacent_column_after_resize(logical_index, old_size, new_size);
}

void ResultTableWidget::apply_column_resize_policy() {
    QHeaderView* header = horizontalHeader();
    // Stretching by the header would compete with the width fill_last_column sets.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(resizable_column_min_width);
    for (int column = 0; column < columnCount(); ++column) header->setSectionResizeMode(column, QHeaderView::Interactive);
    fill_last_column();
}

void ResultTableWidget::set_empty_text(const QString& text) {
    empty_text_ = text;
    viewport()->update();
}

void ResultTableWidget::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (empty_text_.isEmpty() || rowCount() > 0) return;
    // Drawn after the base class has painted, so the text lies on top of the empty table.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, empty_text_);
}

}  // namespace veskar::ui
