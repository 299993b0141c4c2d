#pragma once

// Names that do not collide with files already on disk: the wanted name when it is free, else the
// first of name_1, name_2, ... with the number before the last extension (报告.docx gives
// 报告_1.docx, a.tar.gz gives a.tar_1.gz, a name without an extension gets the number at its end).

#include <QString>

namespace veskar {

// "{stem}_{index}{suffix}". Where that would be longer than the system takes a name (a copy of a
// file whose name is at the limit already), the stem is shortened by whole characters instead.
QString numbered_name(const QString& stem, qint64 index, const QString& suffix);

// The file name with "_{index}" placed before its last extension (see numbered_name).
QString numbered_file_name(const QString& file_name, qint64 index);

// The first path in folder, wanted name first, that nothing on disk has (file, folder or link).
QString unique_file_path(const QString& folder, const QString& file_name);

}  // namespace veskar
