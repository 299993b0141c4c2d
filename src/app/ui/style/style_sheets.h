#pragma once

// The program's fonts and Qt style sheets, as plain text. Widgets apply them; nothing here touches
// a widget.

#include <QString>
#include <QStringList>

namespace veskar::ui::style {

// The font families, first choice first: the Windows faces, then the Linux CJK faces, so that Chinese
// gets Simplified-Chinese glyph shapes where the Windows faces are missing.
const QStringList& font_families();

// The families as a style sheet value: "Microsoft YaHei UI", "Segoe UI", ...
QString font_family_css();

// The faces Chinese text is drawn with where the Windows faces are missing: the preferred Linux
// faces, followed, when none of them is installed, by the first installed family that writes
// Simplified Chinese, so that any CJK font serves. installed_chinese: those families, as the font
// database lists them.
QStringList chinese_faces(const QStringList& preferred, const QStringList& installed_chinese);

// Makes the families the application's default font (14 px) and registers the Linux faces (see
// chinese_faces) as substitutes of the Windows ones, so that a sheet naming only the Windows faces
// still finds them. Needs a QGuiApplication.
void install_application_font();

// The main window's sheet; every dialog parented to the window inherits it.
QString main_window_style_sheet();

// The sign-in family of dialogs shares one design with small differences.
enum class AuthDialog { SignIn, Password, Lock };
QString auth_dialog_style_sheet(AuthDialog which);

// The image preview card's own sheet (it has no parent, so the window's sheet does not reach it).
QString image_preview_style_sheet();

// The folder picker's own sheet, applied over the main sheet it inherits as a child of the window.
QString directory_picker_style_sheet();

// The small sheet of the progress dialog a folder scan runs under.
QString index_progress_style_sheet();

}  // namespace veskar::ui::style
