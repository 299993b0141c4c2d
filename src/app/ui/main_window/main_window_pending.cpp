// Operations whose behaviour is not built yet. A button or shortcut that reaches one says so on the
// status line instead of pretending to work; reactions to selection, hover and expansion do
// nothing. Each one leaves this file when its feature arrives.

#include "app/ui/main_window/main_window.h"

namespace veskar::ui {

void MainWindow::_report_unavailable(const QString& name) {
    _set_status(QStringLiteral("该功能尚未开放：%1").arg(name));
}

// Library. A drop of files or folders on the window reaches _ingest_paths.
void MainWindow::_ingest_paths(const QStringList&) { _report_unavailable(QStringLiteral("拖入加入资料库")); }
void MainWindow::_add_directory() { _report_unavailable(QStringLiteral("添加资料文件夹")); }
void MainWindow::_add_files() { _report_unavailable(QStringLiteral("添加文件")); }
void MainWindow::_remove_selected_directory() { _report_unavailable(QStringLiteral("移除资料库")); }

}  // namespace veskar::ui
