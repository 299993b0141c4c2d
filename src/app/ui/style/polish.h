#pragma once

class QWidget;

namespace veskar::ui::style {

// Sets a boolean property the style sheet selects on and polishes the widget again, only when the
// value changes: re-polishing costs a full style pass, and drag moves arrive many times a second.
void set_polished_property(QWidget* widget, const char* name, bool value);

}  // namespace veskar::ui::style
