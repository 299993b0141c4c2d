#pragma once

// The rules of the hover preview of image rows, free of widgets: where the pointer must rest, where
// the card goes on the screen, how the scaled pictures are kept, and how a picture is decoded at the
// size the card shows, with bounds against images that would take too long or too much memory.

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <optional>

class QImageReader;

namespace veskar::ui {

constexpr int IMAGE_PREVIEW_DELAY_MS = 300;
constexpr int IMAGE_PREVIEW_BOX = 320;            // the picture fits this square
constexpr int IMAGE_PREVIEW_CACHE_LIMIT = 80;     // scaled pictures kept
constexpr int IMAGE_PREVIEW_CARD_WIDTH = 352;
constexpr int IMAGE_PREVIEW_CARD_HEIGHT = 376;    // assumed for placement
constexpr int IMAGE_PREVIEW_POINTER_OFFSET = 18;
constexpr int IMAGE_PREVIEW_SCREEN_MARGIN = 8;
constexpr int IMAGE_PREVIEW_ICON_INSET = 8;       // the icon band starts this far into column 0
constexpr int IMAGE_PREVIEW_ICON_SLACK = 10;      // and reaches this far past the icon

// Images larger than these (by the size their header declares) are not decoded. A JPEG decodes
// straight to the reduced size, so its time stays short up to 256 megapixels (above the largest
// camera sensors, far below what a hostile header can claim). Every other format decodes each
// pixel, and a flat picture of that size packs into a small file (a decompression bomb): those stop
// at 64 megapixels, which keeps the worst decode near a second.
constexpr qint64 IMAGE_PREVIEW_MAX_SOURCE_PIXELS = 16384LL * 16384LL;
constexpr qint64 IMAGE_PREVIEW_MAX_FULL_DECODE_PIXELS = 8192LL * 8192LL;
// The most memory, in MB, one decode may hold at its peak, by the estimate of plan_image_preview.
// Up to two decodes run at once (ImagePreviewLoader), so the preview adds at most about twice
// this to the program. A picture that needs more shows "无法预览".
constexpr int IMAGE_PREVIEW_MEMORY_LIMIT_MB = 64;

// Whether the extension (lower case, with its dot) is one of the "图片" type filter's.
bool is_image_preview_extension(const QString& ext);

// Whether a pointer at viewport x lies on the icon band of column 0, both edges included.
// column_x is column 0's viewport x (negative when the table is scrolled sideways).
bool in_image_preview_hot_spot(int x, int column_x, int icon_width);

// The card's top-left corner for a pointer at `pointer`, both in global coordinates, on a screen
// whose available area is `area`: below right of the pointer, left of it where the right edge is
// near, lifted above the bottom edge, never closer than the margin to the left and top edges.
QPoint image_preview_popup_position(const QPoint& pointer, const QRect& area);

// Adds a picture to the first-in first-out cache: a path already there is left alone (a hit does
// not make it younger); past `limit` paths the oldest ones go.
void cache_image_preview(QHash<QString, QPixmap>& cache, QStringList& order, const QString& path,
                         const QPixmap& pixmap, int limit = IMAGE_PREVIEW_CACHE_LIMIT);

// The size a picture of `source` size is shown at: the largest that fits `box` with the aspect
// ratio kept (small pictures are enlarged).
QSize image_preview_size(const QSize& source, const QSize& box = QSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX));

struct ImagePreviewLimits {
    qint64 reduced_decode_pixels = IMAGE_PREVIEW_MAX_SOURCE_PIXELS;   // JPEG
    qint64 full_decode_pixels = IMAGE_PREVIEW_MAX_FULL_DECODE_PIXELS; // every other format
    int memory_mb = IMAGE_PREVIEW_MEMORY_LIMIT_MB;
};

// What decoding a picture will cost, as its header tells before anything is decoded.
struct ImagePreviewSource {
    enum class Decoder {
        Whole,        // decodes every pixel into one picture of `size`, reduced afterwards
        Streamed,     // reduces row by row while it decodes (PNG without interlacing, up to 8 bits)
        JpegReduced,  // decodes at 1/2, 1/4 or 1/8 of the size straight away
    };
    QSize size;                  // the picture the decoder allocates (a GIF's logical screen)
    Decoder decoder = Decoder::Whole;
    int bytes_per_pixel = 4;     // of that picture
    qint64 held_bytes = 0;       // kept besides it: a progressive JPEG's coefficients, every one
    bool may_rotate = false;     // an orientation tag makes a turned copy of the decoded picture
};

// How a picture is decoded for the card, or that it is not (decode false).
struct ImagePreviewPlan {
    bool decode = false;
    QSize read_size;             // asked of the decoder; invalid for the whole picture
    QSize decoded_size;          // the picture the decoder allocates on the way
    qint64 peak_bytes = 0;       // the most the decode holds at once
};

// The header of the picture a reader is set on (path is the same file), or nothing when it cannot
// be told without decoding: then the picture is not decoded.
std::optional<ImagePreviewSource> inspect_image_preview(QImageReader& reader, const QString& path);

// The decision: refused beyond the format's pixel limit or when the peak would pass the memory
// limit; otherwise the size to ask of the decoder and the peak that costs.
ImagePreviewPlan plan_image_preview(const ImagePreviewSource& source,
                                    const QSize& box = QSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX),
                                    const ImagePreviewLimits& limits = ImagePreviewLimits());

// Decodes a picture scaled to fit `box`, or gives a null image when it cannot be read: not an
// image, damaged, or refused by plan_image_preview. A GIF gives its first frame.
QImage load_image_preview(const QString& path, const QSize& box = QSize(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX),
                          const ImagePreviewLimits& limits = ImagePreviewLimits());

}  // namespace veskar::ui
