#pragma once

// A folder path cut to fit a width with its end kept, whole folder names first ("…/项目资料/2024"):
// the end of a path is what tells folders apart; their starts are mostly the same.

#include <QString>

class QFontMetrics;

namespace veskar::ui {

// The path itself when it fits; else "…" and the separator before as many trailing folder names as
// fit; else the last name cut at its start ("…资料2024").
QString elide_path_keeping_end(const QString& path, const QFontMetrics& metrics, int width);

}  // namespace veskar::ui
