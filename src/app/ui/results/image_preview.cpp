#include "app/ui/results/image_preview.h"

#include "app/ui/results/file_types.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QList>
#include <QPair>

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

namespace {

constexpr qint64 MB = 1024 * 1024;

int read_byte(QFile& file) {
    char c = 0;
    return file.getChar(&c) ? int(quint8(c)) : -1;
}

int read_be16(QFile& file) {
    const int high = read_byte(file);
    const int low = read_byte(file);
    return high < 0 || low < 0 ? -1 : (high << 8) | low;
}

qint64 blocks(qint64 samples) { return (samples + 7) / 8; }
qint64 round_up(qint64 value, qint64 step) { return (value + step - 1) / step * step; }

// A JPEG's frame header and whether its first scan holds every component. A progressive frame, or a
// sequential one split into several scans, makes libjpeg keep every coefficient of the whole
// picture (two bytes each, 64 per block) whatever size it decodes at; the rest decode row by row.
struct JpegFrame {
    QSize size;
    bool buffered = true;
    qint64 coefficient_bytes = 0;
};

std::optional<JpegFrame> read_jpeg_frame(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || read_be16(file) != 0xffd8) return std::nullopt;
    std::optional<JpegFrame> frame;
    bool progressive = false;
    int components = 0;
    // Segments up to the first scan; a header that never gets there is given up on.
    for (int segment = 0; segment < 4096; ++segment) {
        int marker = read_byte(file);
        if (marker != 0xff) return std::nullopt;
        while (marker == 0xff) marker = read_byte(file);
        if (marker < 0) return std::nullopt;
        if (marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        const int length = read_be16(file);
        if (length < 2) return std::nullopt;
        const qint64 next = file.pos() + length - 2;
        const bool start_of_frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (start_of_frame && !frame) {
            read_byte(file);  // sample precision
            const int height = read_be16(file);
            const int width = read_be16(file);
            components = read_byte(file);
            if (height <= 0 || width <= 0 || components <= 0) return std::nullopt;
            QList<QPair<int, int>> sampling;
            int h_max = 1, v_max = 1;
            for (int c = 0; c < components; ++c) {
                read_byte(file);  // component id
                const int factors = read_byte(file);
                read_byte(file);  // quantisation table
                const int h = factors >> 4, v = factors & 15;
                if (factors < 0 || h < 1 || v < 1) return std::nullopt;
                sampling.append({h, v});
                h_max = qMax(h_max, h);
                v_max = qMax(v_max, v);
            }
            JpegFrame found;
            found.size = QSize(width, height);
            for (const auto& [h, v] : sampling) {
                const qint64 across = round_up(blocks((qint64(width) * h + h_max - 1) / h_max), h);
                const qint64 down = round_up(blocks((qint64(height) * v + v_max - 1) / v_max), v);
                found.coefficient_bytes += across * down * 64 * 2;
            }
            // Progressive (and lossless) frames: 0xc2, 0xc3, 0xc6, 0xc7, 0xca, 0xcb, 0xce, 0xcf.
            progressive = (marker & 3) >= 2;
            frame = found;
        } else if (marker == 0xda) {
            if (!frame) return std::nullopt;
            frame->buffered = progressive || read_byte(file) < components;
            return frame;
        }
        if (!file.seek(next)) return std::nullopt;
    }
    return std::nullopt;
}

// A GIF's logical screen: the decoder allocates all of it, whatever the size of the first frame.
QSize gif_screen(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(10);
    if (head.size() < 10) return {};
    const auto le16 = [&head](int at) { return int(quint8(head[at])) | (int(quint8(head[at + 1])) << 8); };
    return {le16(6), le16(8)};
}

// Whether a PNG reduces row by row: only one decoded to 32-bit pixels (colour, or grey with alpha),
// without interlacing and with at most 8 bits a sample. The others (grey, palette, 16 bits,
// interlaced) are decoded whole and reduced afterwards.
bool png_streams(const QString& path, QImage::Format format) {
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(29);
    return head.size() == 29 && head.mid(12, 4) == "IHDR" && quint8(head[24]) <= 8 && head[28] == 0;
}

int bytes_per_pixel(QImage::Format format) {
    // A reader that cannot tell (or tells nonsense) is taken at 32 bits.
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats) return 4;
    return qMax(1, (QImage::toPixelFormat(format).bitsPerPixel() + 7) / 8);
}

}  // namespace

std::optional<ImagePreviewSource> inspect_image_preview(QImageReader& reader, const QString& path) {
    const QByteArray format = reader.format();
    ImagePreviewSource source;
    source.size = reader.size();
    source.may_rotate = reader.supportsOption(QImageIOHandler::ImageTransformation);
    if (format == "jpeg" || format == "jpg") {
        const std::optional<JpegFrame> frame = read_jpeg_frame(path);
        if (!frame) return std::nullopt;
        source.size = frame->size;
        source.decoder = ImagePreviewSource::Decoder::JpegReduced;
        source.bytes_per_pixel = 4;
        source.held_bytes = frame->buffered ? frame->coefficient_bytes : 0;
    } else if (format == "gif") {
        source.size = source.size.expandedTo(gif_screen(path));
        source.bytes_per_pixel = 4;  // decoded into 32-bit pixels, whatever its palette
    } else {
        if (!source.size.isValid() || source.size.isEmpty()) return std::nullopt;
        const QImage::Format decoded = reader.imageFormat();
        source.bytes_per_pixel = bytes_per_pixel(decoded);
        if (format == "png" && png_streams(path, decoded) && reader.supportsOption(QImageIOHandler::ScaledSize))
            source.decoder = ImagePreviewSource::Decoder::Streamed;
    }
    if (!source.size.isValid() || source.size.isEmpty()) return std::nullopt;
    return source;
}

ImagePreviewPlan plan_image_preview(const ImagePreviewSource& source, const QSize& box, const ImagePreviewLimits& limits) {
    ImagePreviewPlan plan;
    if (source.size.isEmpty()) return plan;
    const qint64 width = source.size.width(), height = source.size.height();
    const qint64 pixels = width * height;
    const bool jpeg = source.decoder == ImagePreviewSource::Decoder::JpegReduced;
    if (pixels > (jpeg ? limits.reduced_decode_pixels : limits.full_decode_pixels)) return plan;
    const QSize target = image_preview_size(source.size, box);
    const qint64 target_bytes = qint64(target.width()) * target.height() * 4;
    const bool reduce = target.width() < width && source.decoder != ImagePreviewSource::Decoder::Whole;
    const int turned = source.may_rotate ? 2 : 1;
    if (reduce) plan.read_size = target;
    if (reduce && jpeg) {
        // libjpeg's scale: the largest of 1/2, 1/4, 1/8 that still covers the card; then Qt
        // smooths that down to the card's size.
        const qint64 ratio = qMin(width / target.width(), height / target.height());
        const qint64 scale = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
        plan.decoded_size = QSize(int((width + scale - 1) / scale), int((height + scale - 1) / scale));
        const qint64 decoded = qint64(plan.decoded_size.width()) * plan.decoded_size.height();
        plan.peak_bytes = decoded * 4 * turned + target_bytes;
    } else if (reduce) {
        plan.decoded_size = target;
        plan.peak_bytes = target_bytes + width * 16;  // the card and a row or two
    } else {
        plan.decoded_size = source.size;
        // The whole picture, then (when it is not 32-bit) a cheap reduction in its own format to
        // at most twice the card before the smooth one; see load_image_preview.
        const qint64 step = qMin(pixels, 4 * qint64(box.width()) * box.height()) * source.bytes_per_pixel;
        plan.peak_bytes = pixels * source.bytes_per_pixel * turned + step + target_bytes;
    }
    plan.peak_bytes += source.held_bytes;
    plan.decode = plan.peak_bytes <= qint64(limits.memory_mb) * MB;
    if (!plan.decode) plan.read_size = plan.decoded_size = QSize();
    return plan;
}

QImage load_image_preview(const QString& path, const QSize& box, const ImagePreviewLimits& limits) {
    QImageReader reader(path);
    // Photos are shown the way up the camera recorded.
    reader.setAutoTransform(true);

    // The header decides before anything is decoded.
    const std::optional<ImagePreviewSource> source = inspect_image_preview(reader, path);
    if (!source) return {};
    const ImagePreviewPlan plan = plan_image_preview(*source, box, limits);
    if (!plan.decode) return {};
    if (plan.read_size.isValid()) reader.setScaledSize(plan.read_size);
    // A net under the plan, for a decoder that allocates more than the header said: nothing larger
    // than the planned picture. Qt counts every picture at 4 bytes a pixel, whatever its format.
    const qint64 planned = qint64(plan.decoded_size.width()) * plan.decoded_size.height() * 4;
    reader.setAllocationLimit(int((planned + MB - 1) / MB) + 1);

    QImage image = reader.read();
    if (image.isNull()) return {};
    const QSize target = image_preview_size(image.size(), box);
    if (image.size() == target) return image;
    // Smooth scaling converts a picture of fewer than 32 bits a pixel (a palette, grey, bits) to
    // 32 bits at its full size first: bring it near the card in its own format before.
    if (image.depth() < 32 && image.width() > 2 * target.width() && image.height() > 2 * target.height())
        image = image.scaled(target * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace veskar::ui
