#include "app/ui/results/image_preview_card.h"

#include "app/ui/results/image_preview.h"
#include "app/ui/results/image_preview_loader.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/text.h"

#include <QFileInfo>
#include <QImage>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::ui {

ImagePreviewCard::ImagePreviewCard(ResultTableWidget& table, QObject* parent) : QObject(parent), table_(table) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ImagePreviewCard::show_pending);
    loader_ = new ImagePreviewLoader(this);
    connect(loader_, &ImagePreviewLoader::loaded, this, &ImagePreviewCard::on_loaded);
}

ImagePreviewCard::~ImagePreviewCard() { delete popup_; }

bool ImagePreviewCard::visible() const { return popup_ && popup_->isVisible(); }

void ImagePreviewCard::set_suspended(bool suspended) {
    suspended_ = suspended;
    if (suspended) hide();
}

void ImagePreviewCard::pointer_moved(const QPoint& position) {
    if (suspended_) {
        hide();
        return;
    }
    const QModelIndex index = table_.indexAt(position);
    if (!index.isValid() || index.column() != 0) {
        hide();
        return;
    }
    const QString path = table_.path_at(index.row());
    if (path.isEmpty() || !should_preview_at(path, position)) {
        hide();
        return;
    }
    const QPoint global_position = table_.viewport()->mapToGlobal(position);
    if (path == pending_path_ && (timer_->isActive() || waiting_for_picture_)) {
        // Moving over the same icon neither postpones the card nor loses the latest position.
        pending_pos_ = global_position;
        return;
    }
    // A card that shows stays where it opened.
    if (path == pending_path_ && visible()) return;
    pending_path_ = path;
    pending_pos_ = global_position;
    waiting_for_picture_ = false;
    timer_->start(IMAGE_PREVIEW_DELAY_MS);
    // The decode runs while the delay passes, so even a very large photo is ready about when the
    // card is due.
    if (!cache_.contains(path)) loader_->request(path, device_box());
    // The first card is built meanwhile too (its style and fonts take a moment of their own).
    if (!popup_) {
        ensure_popup();
        popup_->ensurePolished();
    }
}

bool ImagePreviewCard::should_preview_at(const QString& path, const QPoint& position) const {
    if (path.isEmpty() || !is_image_preview_extension(file_extension(path))) return false;
    // Checked at every move: a file that vanished gets no card.
    if (!QFileInfo(path).isFile()) return false;
    return in_image_preview_hot_spot(position.x(), table_.columnViewportPosition(0), table_.iconSize().width());
}

void ImagePreviewCard::show_pending() {
    if (pending_path_.isEmpty() || suspended_) return;
    const QString path = pending_path_;
    if (!cache_.contains(path) && loader_->loading(path)) {
        // Still being decoded: the card opens when the picture arrives.
        waiting_for_picture_ = true;
        return;
    }
    waiting_for_picture_ = false;
    const QPixmap pixmap = pixmap_for(path);
    ensure_popup();
    if (pixmap.isNull()) {
        canvas_->setPixmap(QPixmap());
        canvas_->setText(QStringLiteral("无法预览"));
    } else {
        canvas_->setText(QString());
        canvas_->setPixmap(pixmap);
    }
    name_label_->setText(file_name_of(path));
    popup_->adjustSize();
    popup_->move(popup_position(pending_pos_));
    popup_->show();
    popup_->raise();
}

void ImagePreviewCard::on_loaded(const QString& path, const QImage& image) {
    // Kept even when the pointer has moved on: hovering back needs no second decode.
    if (!cache_.contains(path)) cache(path, to_pixmap(image));
    if (waiting_for_picture_ && path == pending_path_) show_pending();
}

qreal ImagePreviewCard::pixel_ratio() const { return std::max<qreal>(1.0, table_.devicePixelRatioF()); }

QSize ImagePreviewCard::device_box() const {
    // Decoded with the screen's pixels, so that a scaled screen shows it sharp.
    return QSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX) * pixel_ratio();
}

QPixmap ImagePreviewCard::to_pixmap(const QImage& image) const {
    if (image.isNull()) return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pixel_ratio());
    return pixmap;
}

QPixmap ImagePreviewCard::pixmap_for(const QString& path) {
    const auto cached = cache_.constFind(path);
    if (cached != cache_.constEnd()) return cached.value();
    const QPixmap pixmap = to_pixmap(load_image_preview(path, device_box()));
    cache(path, pixmap);
    return pixmap;
}

void ImagePreviewCard::cache(const QString& path, const QPixmap& pixmap) {
    cache_image_preview(cache_, cache_order_, path, pixmap);
}

void ImagePreviewCard::ensure_popup() {
    if (popup_) return;
    // A floating card without a parent that takes no focus and has no title bar.
    popup_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    popup_->setObjectName(QStringLiteral("imagePreviewPopup"));
    popup_->setFixedWidth(IMAGE_PREVIEW_CARD_WIDTH);
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(8);
    canvas_ = new QLabel(popup_);
    canvas_->setObjectName(QStringLiteral("imagePreviewCanvas"));
    canvas_->setFixedSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX);
    canvas_->setAlignment(Qt::AlignCenter);
    canvas_->setScaledContents(false);
    name_label_ = new QLabel(popup_);
    name_label_->setObjectName(QStringLiteral("imagePreviewName"));
    name_label_->setFixedWidth(IMAGE_PREVIEW_BOX);
    name_label_->setAlignment(Qt::AlignCenter);
    name_label_->setWordWrap(false);
    layout->addWidget(canvas_);
    layout->addWidget(name_label_);
    popup_->setStyleSheet(style::image_preview_style_sheet());
}

QPoint ImagePreviewCard::popup_position(const QPoint& global_position) const {
    QScreen* screen = QGuiApplication::screenAt(global_position);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : table_.window()->geometry();
    return image_preview_popup_position(global_position, area);
}

void ImagePreviewCard::hide() {
    timer_->stop();
    pending_path_.clear();
    waiting_for_picture_ = false;
    if (popup_) popup_->hide();
}

}  // namespace veskar::ui
