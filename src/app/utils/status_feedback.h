#pragma once

// The fixed texts that report file actions in the status line and explain disabled entries.

#include <QString>

namespace veskar::status_feedback {

// "已复制完整路径", or "路径已复制，目标可能已不存在" when the path no longer exists.
QString copied_path_message(bool path_exists);
QString open_file_message();
QString open_directory_message();
QString disabled_open_file_reason();
// Why the containing folder cannot be opened: the file is missing, else the folder is.
QString disabled_open_directory_reason(bool file_missing);

// A failure of the shell or of the copy, with the system's reason.
QString open_failed_message(const QString& reason);
QString save_as_failed_message(const QString& reason);

}  // namespace veskar::status_feedback
