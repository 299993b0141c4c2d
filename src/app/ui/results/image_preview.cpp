#include "app/ui/results/image_preview.h"

#include "app/ui/results/file_types.h"

#include <QImageIOHandler>
#include <QImageReader>

namespace veskar::ui {

bool is_image_preview_extension(const QString& ext) {
    return type_filter_extensions(QStringLiteral("图片")).contains(ext.toLower());
}

bool in_image_preview_hot_spot(int x, int column_x, int icon_width) {
    const int left = column_x + IMAGE_PREVIEW_ICON_INSET;
    const int right = left + icon_width + IMAGE_PREVIEW_ICON_SLACK;
    return x >= left && x <= right;
}

QPoint image_preview_popup_position(const QPoint& pointer, const QRect& area) {
    int x = pointer.x() + IMAGE_PREVIEW_POINTER_OFFSET;
    int y = pointer.y() + IMAGE_PREVIEW_POINTER_OFFSET;
    if (x + IMAGE_PREVIEW_CARD_WIDTH > area.right())
        x = pointer.x() - IMAGE_PREVIEW_CARD_WIDTH - IMAGE_PREVIEW_POINTER_OFFSET;
    if (y + IMAGE_PREVIEW_CARD_HEIGHT > area.bottom())
        y = area.bottom() - IMAGE_PREVIEW_CARD_HEIGHT - IMAGE_PREVIEW_SCREEN_MARGIN;
    x = qMax(x, area.left() + IMAGE_PREVIEW_SCREEN_MARGIN);
    y = qMax(y, area.top() + IMAGE_PREVIEW_SCREEN_MARGIN);
    return {x, y};
}

void cache_image_preview(QHash<QString, QPixmap>& cache, QStringList& order, const QString& path,
                         const QPixmap& pixmap, int limit) {
    if (!cache.contains(path)) {
        cache.insert(path, pixmap);
        order.append(path);
    }
    while (order.size() > qMax(limit, 0)) cache.remove(order.takeFirst());
}

QSize image_preview_size(const QSize& source, const QSize& box) {
    if (source.isEmpty()) return {};
    return source.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage load_image_preview(const QString& path, const QSize& box, const ImagePreviewLimits& limits) {
    QImageReader reader(path);
    // Photos are shown the way up the camera recorded.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(limits.allocation_mb);

    // The header's size decides before anything is decoded. A reader that cannot tell the size
    // without decoding still stays within the allocation limit.
    const QSize source = reader.size();
    if (source.isValid()) {
        if (source.isEmpty()) return {};
        const bool reduced_decode = reader.format() == "jpeg" || reader.format() == "jpg";
        const qint64 limit = reduced_decode ? limits.reduced_decode_pixels : limits.full_decode_pixels;
        if (qint64(source.width()) * qint64(source.height()) > limit) return {};
        const QSize target = image_preview_size(source, box);
        // Decoding straight at the reduced size keeps the time and memory of a huge photo small;
        // small pictures are decoded whole and enlarged below.
        if (target.width() < source.width() && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(target);
    }

    QImage image = reader.read();
    if (image.isNull()) return {};
    const QSize target = image_preview_size(image.size(), box);
    if (image.size() != target) image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace veskar::ui
