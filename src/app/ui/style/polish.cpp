/*
 * Makes widgets follow their style sheet after a property change and prepares pictures for scaled
 * screens; the functions are independent and keep no state between calls.
 */
#include "app/ui/style/polish.h"

#include <QPainter>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace veskar::ui::style {

void set_polished_property(QWidget* widget, const char* name, bool value) {
    // An unset property reads as false, so setting false on a fresh widget does nothing.
    if (!widget || widget->property(name).toBool() == value) return;
    widget->setProperty(name, value);
    // Qt matches property selectors while polishing, so without this pair the widget would keep
    // its old look.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace veskar::ui::style

namespace veskar::ui::style {

QIcon painted_icon(QSize logical, const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0, 3.0}) {
        // A 16 x 16 icon gets pixmaps of 16, 32 and 48 pixels a side.
        QPixmap pixmap(logical * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap scaled_for_screen(const QPixmap& source, QSize logical, qreal ratio) {
    if (source.isNull()) return source;
    // A ratio below 1 counts as 1, so the picture never gets fewer pixels than its logical size
    // asks for.
    const qreal factor = std::max<qreal>(1.0, ratio);
    QPixmap scaled = source.scaled(logical * factor, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(factor);
    return scaled;
}

}  // namespace veskar::ui::style
