#include "app/ui/results/result_table_item_delegate.h"

#include <QPalette>

namespace veskar::ui {

ResultTableItemDelegate::ResultTableItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ResultTableItemDelegate::set_highlighted_rows(const QSet<int>& rows) { highlighted_rows = rows; }

QStyleOptionViewItem ResultTableItemDelegate::highlighted_option(const QStyleOptionViewItem& option) {
    QStyleOptionViewItem highlighted(option);
    highlighted.state |= QStyle::State_Selected;
    for (QPalette::ColorGroup group :
         {highlighted.palette.currentColorGroup(), QPalette::Active, QPalette::Inactive}) {
        highlighted.palette.setColor(group, QPalette::Highlight, RESULT_HIGHLIGHT_COLOR);
        highlighted.palette.setColor(group, QPalette::HighlightedText, RESULT_HIGHLIGHT_TEXT_COLOR);
    }
    return highlighted;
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
