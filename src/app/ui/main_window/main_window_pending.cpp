// Operations whose behaviour is not built yet. A button or shortcut that reaches one says so on the
// status line instead of pretending to work; reactions to selection, hover and expansion do
// nothing. Each one leaves this file when its feature arrives.

#include "app/ui/main_window/main_window.h"

namespace veskar::ui {

void MainWindow::_report_unavailable(const QString& name) {
    _set_status(QStringLiteral("该功能尚未开放：%1").arg(name));
}

// The idle lock. The idle countdown does not start while there is no lock screen.
void MainWindow::_reset_idle_lock_timer() {}
void MainWindow::_lock_for_idle_timeout() {}
void MainWindow::_lock_now() { _report_unavailable(QStringLiteral("立即锁定")); }

// Basket. A drop of supported files on the basket reaches _add_paths_to_basket; the table menu's
// "投篮到篮筐" entry reaches _add_selected_results_to_basket.
void MainWindow::_add_selected_results_to_basket() { _report_unavailable(QStringLiteral("投篮到篮筐")); }
void MainWindow::_add_paths_to_basket(const QStringList&, const QPoint&) {
    _report_unavailable(QStringLiteral("拖入投篮"));
}
void MainWindow::_set_basket_hover_folder(const QPoint&) {}
void MainWindow::_clear_basket_hover_folder() {}
void MainWindow::_update_basket_view() {}
void MainWindow::_update_basket_actions() {}
void MainWindow::_on_basket_item_clicked(QTreeWidgetItem*, int) {}
void MainWindow::_open_basket_item_on_double_click(QTreeWidgetItem*, int) {}
void MainWindow::_on_basket_item_expanded(QTreeWidgetItem*) {}
void MainWindow::_on_basket_item_collapsed(QTreeWidgetItem*) {}
void MainWindow::_open_basket_context_menu(const QPoint&) { _report_unavailable(QStringLiteral("投篮右键菜单")); }
void MainWindow::_create_basket_folder() { _report_unavailable(QStringLiteral("新建投篮文件夹")); }
void MainWindow::_remove_selected_basket_files() { _report_unavailable(QStringLiteral("移除投篮文件")); }
void MainWindow::_clear_basket() { _report_unavailable(QStringLiteral("清空投篮")); }
void MainWindow::_clear_basket_flash() {}

// Image preview.
void MainWindow::_handle_table_image_preview_move(const QPoint&) {}
void MainWindow::_hide_image_preview() {}
void MainWindow::_show_pending_image_preview() {}

// New blank documents.
void MainWindow::_create_excel_file() { _report_unavailable(QStringLiteral("新建Excel表")); }
void MainWindow::_create_word_file() { _report_unavailable(QStringLiteral("新建Word文档")); }
void MainWindow::_create_text_file() { _report_unavailable(QStringLiteral("新建文本文档")); }

}  // namespace veskar::ui
