/*
 * Arranges items in rows from left to right, wrapping at the right edge. One pass, arrange, both
 * measures and places, so the height Qt gets from heightForWidth follows the same line breaks as
 * setGeometry for an equal width. Items stay in the list, owned by the layout, until takeAt hands
 * them out.
 */
#include "app/ui/main_window/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace veskar::ui {

FlowLayout::FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), h_spacing(horizontal_spacing), v_spacing(vertical_spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Ends when takeAt finds no index 0 and returns null; each item taken out is this loop's to
// delete.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items.append(item); }

int FlowLayout::count() const { return static_cast<int>(items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items.size() ? items.at(index) : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items.size()) return nullptr;
    QLayoutItem* item = items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // The widest item: narrower than that, an item would have to be squeezed.
    QSize size;
    // Width and height are maximized separately, so the height covers one line only;
    // heightForWidth accounts for wrapping.
    for (const QLayoutItem* item : items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint()));
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // The gap precedes every shown item but the first: widths 40, 40 and 30 with spacing 10
        // give 130.
        width += hint.width() + (shown++ > 0 ? h_spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    for (QLayoutItem* item : items) {
        if (item->isEmpty()) continue;
        // QRect::right() is x + width - 1, hence the + 1 below. At width 100, spacing 10 and no
        // margins, items 40, 40 and 30 wide start at 0, 50 and, since 100 + 30 passes 100, on a
        // new line.
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        // A new line when this item would cross the right edge, unless it is the first of its line.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += line_height + v_spacing;
            line_height = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + h_spacing;
        line_height = std::max(line_height, hint.height());
    }
    // y already includes the top margin; subtracting rect.y() makes the height independent of
    // position.
    return y + line_height - rect.y() + margins.bottom();
}

}  // namespace veskar::ui
