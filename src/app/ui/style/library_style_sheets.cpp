// The sheets of the two dialogs that add content: the folder picker and the scan's progress dialog.

#include "app/ui/style/style_sheets.h"

namespace veskar::ui::style {
namespace {

// Rules with a # reach just the widget of that object name, so renaming a widget in code drops its
// look. Where this sheet and the inherited one set the same property, this one wins; what it
// leaves out still comes from there, such as the #172033 text of a plain QPushButton. The
// :disabled rules follow the :hover rules of the same button because both weigh the same and the
// later one wins.
const char* const DIRECTORY_PICKER_SHEET = R"QSS(
QDialog { background: #eef3f8; color: #172033; font-family: @FONT@; font-size: 14px; }
QLabel { color: #27435f; font-weight: 600; }
QLineEdit {
    background: #ffffff; border: 1px solid #bfd0df; border-radius: 8px; padding: 8px; min-height: 32px;
}
QLineEdit#directoryPath { font-family: @FONT@; }
QListWidget#directorySidebar, QListWidget#directoryFileList {
    background: #ffffff; border: 1px solid #cbd8e4; border-radius: 8px;
    selection-background-color: #0f766e; selection-color: #ffffff; outline: 0;
}
QListWidget#directorySidebar::item, QListWidget#directoryFileList::item {
    min-height: 28px; padding: 5px 8px; border-radius: 6px;
}
QListWidget#directorySidebar::item:hover, QListWidget#directoryFileList::item:hover { background: #eef7f7; }
QListWidget#directorySidebar::item:selected, QListWidget#directoryFileList::item:selected {
    background: #0f766e; color: #ffffff;
}
QPushButton {
    background: #f8fafc; border: 1px solid #b7c6d6; border-radius: 8px; padding: 9px 16px; font-weight: 700;
}
QPushButton:hover { background: #eef7f7; border-color: #0f9f9a; }
QPushButton#primaryButton { background: #063a72; border: 1px solid #063a72; color: #ffffff; }
QPushButton#primaryButton:hover { background: #0b4d8f; border-color: #0b4d8f; }
QPushButton#primaryButton:disabled { background: #ffffff; border-color: #cbd8e4; color: #9aaabd; }
QToolButton { background: #ffffff; border: 1px solid #cbd8e4; border-radius: 7px; color: #063a72; }
QToolButton:hover { background: #e6fffb; border-color: #14b8a6; }
QToolButton#navButton {
    background: #063a72; border: 1px solid #063a72; color: #ffffff; border-radius: 7px; padding: 7px 12px;
    font-weight: 700;
}
QToolButton#navButton:hover { background: #0b4d8f; border-color: #0b4d8f; }
QToolButton#navButton:disabled, QToolButton#navButton:disabled:hover {
    background: #ffffff; border: 1px solid #cbd8e4; color: #9aaabd;
}
QScrollBar:vertical { width: 12px; background: #edf3f8; border: none; }
QScrollBar:horizontal { height: 12px; background: #edf3f8; border: none; }
QScrollBar::handle:vertical { background: #9fb3c8; border-radius: 6px; min-height: 32px; }
QScrollBar::handle:horizontal { background: #9fb3c8; border-radius: 6px; min-width: 32px; }
QScrollBar::handle:hover { background: #0f9f9a; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)QSS";

// The progress bar has no border or padding, so its least height is 22 px and the 10 px radius
// stays under half of that, 11. The chunk's gradient runs left to right over the filled part, x
// from 0 to 1, and passes the middle colour at 55 % of the width.
const char* const INDEX_PROGRESS_SHEET = R"QSS(
QDialog { background: #f8fbff; color: #172033; font-family: @FONT@; font-size: 14px; }
QLabel#progressTitle { color: #063a72; font-size: 22px; font-weight: 800; }
QLabel#progressSubtitle { color: #405872; font-size: 14px; font-weight: 600; }
QLabel#progressCount { color: #0f766e; font-size: 18px; font-weight: 800; }
QLabel#progressPath {
    background: #eef5fb; color: #27435f; border: 1px solid #c9d9e8; border-radius: 8px; padding: 10px;
}
QProgressBar {
    background: #d9e7f3; border: none; border-radius: 10px; min-height: 22px; text-align: center;
    color: #ffffff; font-weight: 700;
}
QProgressBar::chunk {
    border-radius: 10px;
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #063a72, stop: 0.55 #0b5aa0, stop: 1 #0f9f9a);
}
)QSS";

// Fills the font marker at every place it stands; the constant stays as it is, since the text is
// copied into a QString first. @ARROW@ is not handled here, unlike in the function of the same
// name in style_sheets.cpp, so a combo box sheet added to this file would keep that marker as
// text.
QString with_font(const char* sheet) {
    return QString::fromUtf8(sheet).replace(QStringLiteral("@FONT@"), font_family_css());
}

}  // namespace

QString directory_picker_style_sheet() { return with_font(DIRECTORY_PICKER_SHEET); }

QString index_progress_style_sheet() { return with_font(INDEX_PROGRESS_SHEET); }

}  // namespace veskar::ui::style
