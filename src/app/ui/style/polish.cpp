#include "app/ui/style/polish.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace veskar::ui::style {

void set_polished_property(QWidget* widget, const char* name, bool value) {
    if (!widget || widget->property(name).toBool() == value) return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace veskar::ui::style
