/*
 * Draws result cells with two changes to the standard look: listed rows appear selected, and
 * folder texts lose their start instead of their end. paint chooses the option and hands it to the
 * base class, which calls initStyleOption in turn, so a highlighted folder cell gets both changes.
 * Highlighting follows highlighted_rows, not the view's own selection.
 */
#include "app/ui/results/result_table_item_delegate.h"

#include "app/ui/results/path_elision.h"
#include "app/ui/results/result_table_model.h"

#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace veskar::ui {

ResultTableItemDelegate::ResultTableItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Only stores the rows; a change becomes visible at the next repaint, which this call does not
// request.
void ResultTableItemDelegate::set_highlighted_rows(const QSet<int>& rows) { highlighted_rows = rows; }

QStyleOptionViewItem ResultTableItemDelegate::highlighted_option(const QStyleOptionViewItem& option) {
    QStyleOptionViewItem highlighted(option);
    highlighted.state |= QStyle::State_Selected;
    // Setting the active and inactive groups alike keeps the colours when focus leaves; the
    // current group covers any other state.
    for (QPalette::ColorGroup group :
         {highlighted.palette.currentColorGroup(), QPalette::Active, QPalette::Inactive}) {
        highlighted.palette.setColor(group, QPalette::Highlight, RESULT_HIGHLIGHT_COLOR);
        highlighted.palette.setColor(group, QPalette::HighlightedText, RESULT_HIGHLIGHT_TEXT_COLOR);
    }
    return highlighted;
}

void ResultTableItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // Must run first: it fills in the text that is shortened below.
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != ColumnFolder || !option->widget) return;
    // The room the style leaves for the text: the cell less its text margins on both sides.
    const QStyle* style = option->widget->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    // With a style margin of 2 and a cell 200 wide, margin is 3 and room is 192.
    const int room = option->rect.width() - 2 * margin - 2;
    option->text = elide_path_keeping_end(option->text, option->fontMetrics, room);
    option->textElideMode = Qt::ElideLeft;
}

void ResultTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (highlighted_rows.contains(index.row())) {
        QStyledItemDelegate::paint(painter, highlighted_option(option), index);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace veskar::ui
