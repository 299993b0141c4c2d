/*
 * Returns fixed Chinese texts about file actions, choosing between two where the state of the path
 * matters and inserting the given reason into the two failure texts.
 */
#include "app/utils/status_feedback.h"

namespace veskar::status_feedback {

QString copied_path_message(bool path_exists) {
    return path_exists ? QStringLiteral("已复制完整路径") : QStringLiteral("路径已复制，目标可能已不存在");
}

QString open_file_message() { return QStringLiteral("已重新加载文件"); }

QString open_directory_message() { return QStringLiteral("已打开所在目录"); }

QString disabled_open_file_reason() { return QStringLiteral("文件不存在，无法重新预览"); }

QString disabled_open_directory_reason(bool file_missing) {
    return file_missing ? QStringLiteral("文件不存在，无法打开所在目录") : QStringLiteral("目录不存在，无法打开所在目录");
}

// One arg call fills the text, so a %1 inside the reason stays as it is.
QString open_failed_message(const QString& reason) { return QStringLiteral("打开失败：%1").arg(reason); }

QString save_as_failed_message(const QString& reason) { return QStringLiteral("另存为失败：%1").arg(reason); }

}  // namespace veskar::status_feedback
