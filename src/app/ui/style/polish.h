#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <functional>

class QPainter;
class QWidget;

namespace veskar::ui::style {

// Sets a boolean property the style sheet selects on and polishes the widget again, only when the
// value changes: re-polishing costs a full style pass, and drag moves arrive many times a second.
void set_polished_property(QWidget* widget, const char* name, bool value);

// An icon painted in logical coordinates (antialiased, on transparency) at the pixel ratios a
// screen may have, so that it stays sharp at 150 % or 200 % scaling.
QIcon painted_icon(QSize logical, const std::function<void(QPainter&)>& paint);

// A picture scaled smoothly to fit `logical` (its aspect ratio kept) for a screen of pixel ratio
// `ratio`: it has ratio times the pixels and draws at the logical size.
QPixmap scaled_for_screen(const QPixmap& source, QSize logical, qreal ratio);

}  // namespace veskar::ui::style
