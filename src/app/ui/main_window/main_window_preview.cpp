// The hover preview of image rows: resting the pointer on an image row's type icon shows, after a
// short delay, a floating card with the picture scaled down and the file name under it. The rules
// (hot spot, placement, cache, bounded decoding) live in results/image_preview; this file ties
// them to the table, the timer and the card.

#include "app/ui/main_window/main_window.h"
#include "app/ui/results/image_preview.h"
#include "app/ui/results/image_preview_loader.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/text.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace veskar::ui {

void MainWindow::_handle_table_image_preview_move(const QPoint& position) {
    if (idle_lock_active) {
        _hide_image_preview();
        return;
    }
    const QModelIndex index = table->indexAt(position);
    if (!index.isValid() || index.column() != 0) {
        _hide_image_preview();
        return;
    }
    const QString path = table->path_at(index.row());
    if (path.isEmpty() || !_should_preview_image_at_position(path, position)) {
        _hide_image_preview();
        return;
    }
    const QPoint global_position = table->viewport()->mapToGlobal(position);
    if (path == pending_image_preview_path && (image_preview_timer->isActive() || image_preview_waiting_for_picture)) {
        // Moving over the same icon neither postpones the card nor loses the latest position.
        pending_image_preview_pos = global_position;
        return;
    }
    // A card that shows stays where it opened.
    if (path == pending_image_preview_path && image_preview_popup && image_preview_popup->isVisible()) return;
    pending_image_preview_path = path;
    pending_image_preview_pos = global_position;
    image_preview_waiting_for_picture = false;
    image_preview_timer->start(IMAGE_PREVIEW_DELAY_MS);
    // The decode runs while the delay passes, so even a very large photo is ready about when the
    // card is due.
    if (!image_preview_cache.contains(path)) image_preview_loader->request(path);
    // The first card is built meanwhile too (its style and fonts take a moment of their own).
    if (!image_preview_popup) {
        _ensure_image_preview_popup();
        image_preview_popup->ensurePolished();
    }
}

bool MainWindow::_should_preview_image_at_position(const QString& path, const QPoint& position) const {
    if (path.isEmpty() || !is_image_preview_extension(file_extension(path))) return false;
    // Checked at every move: a file that vanished gets no card.
    if (!QFileInfo(path).isFile()) return false;
    return in_image_preview_hot_spot(position.x(), table->columnViewportPosition(0), table->iconSize().width());
}

void MainWindow::_show_pending_image_preview() {
    if (pending_image_preview_path.isEmpty() || idle_lock_active) return;
    const QString path = pending_image_preview_path;
    if (!image_preview_cache.contains(path) && image_preview_loader->loading(path)) {
        // Still being decoded: the card opens when the picture arrives.
        image_preview_waiting_for_picture = true;
        return;
    }
    image_preview_waiting_for_picture = false;
    const QPixmap pixmap = _image_preview_pixmap(path);
    _ensure_image_preview_popup();
    if (pixmap.isNull()) {
        image_preview_label->setPixmap(QPixmap());
        image_preview_label->setText(QStringLiteral("无法预览"));
    } else {
        image_preview_label->setText(QString());
        image_preview_label->setPixmap(pixmap);
    }
    image_preview_name_label->setText(file_name_of(path));
    image_preview_popup->adjustSize();
    image_preview_popup->move(_image_preview_popup_position(pending_image_preview_pos));
    image_preview_popup->show();
    image_preview_popup->raise();
}

void MainWindow::_on_image_preview_loaded(const QString& path, const QImage& image) {
    // Kept even when the pointer has moved on: hovering back needs no second decode.
    if (!image_preview_cache.contains(path))
        _cache_image_preview(path, image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    if (image_preview_waiting_for_picture && path == pending_image_preview_path) _show_pending_image_preview();
}

QPixmap MainWindow::_image_preview_pixmap(const QString& path) {
    const auto cached = image_preview_cache.constFind(path);
    if (cached != image_preview_cache.constEnd()) return cached.value();
    const QImage image = load_image_preview(path);
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    _cache_image_preview(path, pixmap);
    return pixmap;
}

void MainWindow::_cache_image_preview(const QString& path, const QPixmap& pixmap) {
    cache_image_preview(image_preview_cache, image_preview_cache_order, path, pixmap);
}

void MainWindow::_ensure_image_preview_popup() {
    if (image_preview_popup) return;
    // A floating card without a parent that takes no focus and has no title bar; the window deletes
    // it when it goes.
    image_preview_popup = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    image_preview_popup->setObjectName(QStringLiteral("imagePreviewPopup"));
    image_preview_popup->setFixedWidth(IMAGE_PREVIEW_CARD_WIDTH);
    auto* layout = new QVBoxLayout(image_preview_popup);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(8);
    image_preview_label = new QLabel(image_preview_popup);
    image_preview_label->setObjectName(QStringLiteral("imagePreviewCanvas"));
    image_preview_label->setFixedSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX);
    image_preview_label->setAlignment(Qt::AlignCenter);
    image_preview_label->setScaledContents(false);
    image_preview_name_label = new QLabel(image_preview_popup);
    image_preview_name_label->setObjectName(QStringLiteral("imagePreviewName"));
    image_preview_name_label->setFixedWidth(IMAGE_PREVIEW_BOX);
    image_preview_name_label->setAlignment(Qt::AlignCenter);
    image_preview_name_label->setWordWrap(false);
    layout->addWidget(image_preview_label);
    layout->addWidget(image_preview_name_label);
    image_preview_popup->setStyleSheet(style::image_preview_style_sheet());
}

QPoint MainWindow::_image_preview_popup_position(const QPoint& global_position) const {
    QScreen* screen = QGuiApplication::screenAt(global_position);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : geometry();
    return image_preview_popup_position(global_position, area);
}

void MainWindow::_hide_image_preview() {
    if (image_preview_timer) image_preview_timer->stop();
    pending_image_preview_path.clear();
    image_preview_waiting_for_picture = false;
    if (image_preview_popup) image_preview_popup->hide();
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
