// The hover preview of image rows, forwarded to its card (results/image_preview_card), and the
// window's changes that hide it.

#include "app/ui/main_window/main_window.h"
#include "app/ui/results/image_preview_card.h"

#include <QEvent>

namespace veskar::ui {

void MainWindow::_handle_table_image_preview_move(const QPoint& position) {
    image_preview_->pointer_moved(position);
}
void MainWindow::_show_pending_image_preview() { image_preview_->show_pending(); }
QPixmap MainWindow::_image_preview_pixmap(const QString& path) { return image_preview_->pixmap_for(path); }
void MainWindow::_cache_image_preview(const QString& path, const QPixmap& pixmap) {
    image_preview_->cache(path, pixmap);
}
void MainWindow::_ensure_image_preview_popup() { image_preview_->ensure_popup(); }
QPoint MainWindow::_image_preview_popup_position(const QPoint& global_position) const {
    return image_preview_->popup_position(global_position);
}
void MainWindow::_hide_image_preview() {
    if (image_preview_) image_preview_->hide();
}

void MainWindow::changeEvent(QEvent* event) {
    // The card floats above every window: it goes when this window stops being the active one (a
    // dialog opened, another program came to the front) or is minimised.
    if ((event->type() == QEvent::ActivationChange && !isActiveWindow()) ||
        (event->type() == QEvent::WindowStateChange && isMinimized()))
        _hide_image_preview();
    QMainWindow::changeEvent(event);
}

}  // namespace veskar::ui
