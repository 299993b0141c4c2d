// The hover preview of image rows: the hot spot, the card's placement at the screen's edges, the
// first-in first-out cache, decoding at the card's size with the bounds against hostile images,
// and the card in the real window: its delay, layout, what it shows and everything that hides it.

#include "app/ui/dialogs/prompts.h"
#include "app/ui/lock/idle_lock_dialog.h"
#include "app/ui/results/image_preview.h"
#include "app/ui/results/image_preview_card.h"
#include "ui/ui_test_support.h"
#include "ui/window_test_support.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageReader>
#include <QFrame>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

using namespace veskar;
using namespace veskar::ui;

namespace {

QByteArray image_bytes(int width, int height, const char* format, QColor color = QColor(0x0f, 0x76, 0x6e)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) qFatal("cannot write a %s image", format);
    return bytes;
}

// A GIF (Qt reads GIFs but does not write them): a two-colour screen of the given size with one
// pixel of picture in its corner.
QByteArray gif_with_screen(quint16 width, quint16 height) {
    QByteArray gif("GIF89a");
    gif.append(char(width & 0xff)).append(char(width >> 8)).append(char(height & 0xff)).append(char(height >> 8));
    gif.append(QByteArray("\x80\x00\x00" "\x00\x00\x00\xff\xff\xff", 9));
    gif.append(QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00" "\x02\x02\x44\x01\x00\x3b", 16));
    return gif;
}

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((value >> (24 - 8 * i)) & 0xff);
    return out;
}

quint32 crc32_of(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    return be32(quint32(data.size())) + type + data + be32(crc32_of(type + data));
}

// A complete, valid one-bit PNG of width x height black pixels: a small file for a big picture.
QByteArray black_png(quint32 width, quint32 height) {
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    const QByteArray rows(qsizetype(height) * (1 + (width + 7) / 8), '\0');  // filter byte 0, then zeros
    const QByteArray idat = qCompress(rows, 9).mid(4);  // a zlib stream after Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", QByteArray());
}

// A real JPEG whose frame header was changed to claim another size: the decoder reads what there
// is and fills the rest, so only a check of the header's size refuses it. A progressive one can
// also be made to claim full-size colour (4:4:4) instead of the writer's halved colour (4:2:0).
QByteArray jpeg_claiming(quint16 width, quint16 height, bool progressive = false, bool full_colour = false) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0x0f, 0x76, 0x6e));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) qFatal("cannot write a JPEG");
    const qsizetype frame = bytes.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
    if (frame < 0) qFatal("no frame header");
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xff);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xff);
    if (full_colour) bytes[frame + 11] = char(0x11);  // the first component's sampling factors
    return bytes;
}

// An 8-bit run-length BMP of width x height whose only content is its end mark: a few dozen bytes
// for a picture the decoder allocates whole.
QByteArray rle_bmp(qint32 width, qint32 height) {
    QByteArray info;
    QDataStream stream(&info, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    const QByteArray palette("\x00\x00\x00\x00\xff\xff\xff\x00", 8);
    const QByteArray pixels("\x00\x01", 2);  // end of bitmap
    const quint32 offset = 14 + 40 + quint32(palette.size());
    stream.writeRawData("BM", 2);
    stream << quint32(offset + quint32(pixels.size())) << quint16(0) << quint16(0) << offset;
    stream << quint32(40) << width << height << quint16(1) << quint16(8) << quint32(1)  // BI_RLE8
           << quint32(pixels.size()) << qint32(2835) << qint32(2835) << quint32(2) << quint32(0);
    return info + palette + pixels;
}

}  // namespace

class TestImagePreview : public QObject {
    Q_OBJECT
    QTemporaryDir environment;

private Q_SLOTS:
    void initTestCase() { test::isolate_environment(environment); }
    void init() { test::clear_settings(); }

    // --- the rules ---

    void hot_spot_edges_data() {
        QTest::addColumn<int>("column_x");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("inside");
        // The band runs from column x + 8 to column x + 8 + 24 + 10, both edges included.
        QTest::newRow("left of the band") << 0 << 7 << false;
        QTest::newRow("left edge") << 0 << 8 << true;
        QTest::newRow("right edge") << 0 << 42 << true;
        QTest::newRow("right of the band") << 0 << 43 << false;
        QTest::newRow("scrolled: left edge") << -30 << -22 << true;
        QTest::newRow("scrolled: right edge") << -30 << 12 << true;
        QTest::newRow("scrolled: beyond") << -30 << 13 << false;
    }
    void hot_spot_edges() {
        QFETCH(int, column_x);
        QFETCH(int, x);
        QFETCH(bool, inside);
        QCOMPARE(in_image_preview_hot_spot(x, column_x, 24), inside);
    }

    void placement_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("card");
        const QRect screen(0, 0, 1920, 1080);  // right() 1919, bottom() 1079
        QTest::newRow("room everywhere") << screen << QPoint(500, 300) << QPoint(518, 318);
        QTest::newRow("right edge just fits") << screen << QPoint(1919 - 352 - 18, 300) << QPoint(1919 - 352, 318);
        QTest::newRow("right edge: left of the pointer") << screen << QPoint(1600, 300) << QPoint(1600 - 370, 318);
        QTest::newRow("bottom edge just fits") << screen << QPoint(500, 1079 - 376 - 18) << QPoint(518, 1079 - 376);
        QTest::newRow("bottom edge: lifted") << screen << QPoint(500, 1000) << QPoint(518, 1079 - 376 - 8);
        QTest::newRow("bottom right corner") << screen << QPoint(1900, 1070) << QPoint(1900 - 370, 695);
        // A small second screen: the card never starts within 8 pixels of its left or top edge.
        const QRect small(2000, 100, 300, 300);
        QTest::newRow("narrow area: left edge") << small << QPoint(2100, 150) << QPoint(2008, 108);
    }
    void placement() {
        QFETCH(QRect, area);
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, card);
        QCOMPARE(image_preview_popup_position(pointer, area), card);
    }

    void cache_is_first_in_first_out() {
        QHash<QString, QPixmap> cache;
        QStringList order;
        QPixmap red(4, 4);
        red.fill(Qt::red);
        for (int i = 0; i < 80; ++i) cache_image_preview(cache, order, QString::number(i), i == 5 ? QPixmap() : red);
        QCOMPARE(cache.size(), 80);
        QVERIFY(cache.contains(QStringLiteral("5")) && cache.value(QStringLiteral("5")).isNull());  // a failure is kept too
        // A path already kept keeps its place and its picture: a hit does not make it younger.
        cache_image_preview(cache, order, QStringLiteral("0"), QPixmap());
        QCOMPARE(order.first(), QStringLiteral("0"));
        QVERIFY(!cache.value(QStringLiteral("0")).isNull());
        // The 81st picture pushes out the first, the 82nd the second.
        cache_image_preview(cache, order, QStringLiteral("80"), red);
        QVERIFY(!cache.contains(QStringLiteral("0")));
        cache_image_preview(cache, order, QStringLiteral("81"), red);
        QVERIFY(!cache.contains(QStringLiteral("1")));
        QCOMPARE(cache.size(), 80);
        QCOMPARE(order.size(), 80);
        QCOMPARE(order.first(), QStringLiteral("2"));
        QCOMPARE(order.last(), QStringLiteral("81"));
    }

    void decoding_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("small png is enlarged") << "small.png" << image_bytes(40, 20, "png") << QSize(320, 160);
        QTest::newRow("tall jpeg is reduced") << "tall.jpg" << image_bytes(600, 1200, "jpg") << QSize(160, 320);
        QTest::newRow("gif gives its first frame") << "still.gif" << gif_with_screen(32, 32) << QSize(320, 320);
        QTest::newRow("bmp") << "plain.bmp" << image_bytes(10, 10, "bmp") << QSize(320, 320);
        QTest::newRow("damaged jpeg") << "broken.jpg" << QByteArray("\xff\xd8\xff\xe0 not a picture") << QSize(0, 0);
        QTest::newRow("not an image at all") << "text.png" << QByteArray("hello") << QSize(0, 0);
        // Decoded at reduced size, a JPEG may be as large as 256 megapixels; beyond, not at all.
        QTest::newRow("jpeg claiming 12000 x 12000") << "claims.jpg" << jpeg_claiming(12000, 12000) << QSize(320, 320);
        QTest::newRow("jpeg claiming 20000 x 20000") << "bomb.jpg" << jpeg_claiming(20000, 20000) << QSize(0, 0);
        // Other formats decode every pixel: 64 megapixels at most.
        QTest::newRow("png of 25 megapixels") << "wide.png" << black_png(10000, 2500) << QSize(320, 80);
        QTest::newRow("png of 81 megapixels in 10 KB") << "bomb.png" << black_png(9000, 9000) << QSize(0, 0);
    }
    void decoding() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, shown);
        const QString path = environment.filePath(name);
        test::write_file(path, bytes);
        const QImage image = load_image_preview(path);
        QCOMPARE(image.size(), shown);
    }

    void size_limits_by_format() {
        // The header decides before anything is decoded: a JPEG (decoded at reduced size) and a PNG
        // (decoded whole) of the same size, against the two limits.
        const QString jpeg = environment.filePath(QStringLiteral("limit.jpg"));
        const QString png = environment.filePath(QStringLiteral("limit.png"));
        test::write_file(jpeg, image_bytes(100, 100, "jpg"));
        test::write_file(png, image_bytes(100, 100, "png"));
        const QSize box(IMAGE_PREVIEW_BOX, IMAGE_PREVIEW_BOX);
        ImagePreviewLimits limits;
        limits.reduced_decode_pixels = 10000;
        limits.full_decode_pixels = 9999;
        QVERIFY(!load_image_preview(jpeg, box, limits).isNull());
        QVERIFY(load_image_preview(png, box, limits).isNull());
        limits.reduced_decode_pixels = 9999;
        limits.full_decode_pixels = 10000;
        QVERIFY(load_image_preview(jpeg, box, limits).isNull());
        QVERIFY(!load_image_preview(png, box, limits).isNull());
        // The memory limit stops what the pixel limits let through: a GIF's screen of 2000 x 2000
        // is decoded whole into 16 MB.
        const QString gif = environment.filePath(QStringLiteral("screen.gif"));
        test::write_file(gif, gif_with_screen(2000, 2000));
        limits = ImagePreviewLimits();
        QVERIFY(!load_image_preview(gif, box, limits).isNull());
        limits.memory_mb = 8;
        QVERIFY(load_image_preview(gif, box, limits).isNull());
    }

    // Pictures whose decode would take far more memory than their file: each shows a picture or
    // "无法预览", and what is decoded stays within the memory limit by the header's account.
    void hostile_pictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        // libjpeg keeps every coefficient of a progressive picture, whatever size it decodes at.
        QTest::newRow("progressive jpeg 16384 x 16384, 4:4:4")
            << "prog444.jpg" << jpeg_claiming(16384, 16384, true, true) << false;
        QTest::newRow("progressive jpeg 16384 x 16384, 4:2:0")
            << "prog420.jpg" << jpeg_claiming(16384, 16384, true) << false;
        QTest::newRow("progressive jpeg 3000 x 2000") << "prog_photo.jpg" << jpeg_claiming(3000, 2000, true) << true;
        QTest::newRow("baseline jpeg 16384 x 16384") << "baseline.jpg" << jpeg_claiming(16384, 16384) << true;
        // Decoded whole at 8 bits a pixel; smooth scaling must not widen it to 32 bits first.
        QTest::newRow("rle bmp 8000 x 8000") << "rle.bmp" << rle_bmp(8000, 8000) << true;
        QTest::newRow("rle bmp 8192 x 8192") << "rle_big.bmp" << rle_bmp(8192, 8192) << false;
        // The decoder allocates the logical screen, though the frame is one pixel.
        QTest::newRow("gif screen 8000 x 8000") << "screen_big.gif" << gif_with_screen(8000, 8000) << false;
        QTest::newRow("gif screen 3000 x 3000") << "screen.gif" << gif_with_screen(3000, 3000) << true;
    }
    void hostile_pictures() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        const QString path = environment.filePath(name);
        test::write_file(path, bytes);
        QImageReader reader(path);
        const std::optional<ImagePreviewSource> source = inspect_image_preview(reader, path);
        QVERIFY(source);
        const ImagePreviewPlan plan = plan_image_preview(*source);
        QCOMPARE(plan.decode, shown);
        if (plan.decode) QVERIFY(plan.peak_bytes <= qint64(IMAGE_PREVIEW_MEMORY_LIMIT_MB) * 1024 * 1024);
        const QImage image = load_image_preview(path);
        QCOMPARE(image.isNull(), !shown);
        if (shown) QVERIFY(qMax(image.width(), image.height()) == IMAGE_PREVIEW_BOX);
    }

    // The header's account of what a decode holds besides its picture, and what the decoder
    // allocates: every coefficient for progressive JPEGs only, the whole screen for a GIF.
    void header_account_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("held");
        const qint64 side = 16384;
        QTest::newRow("progressive 4:4:4") << jpeg_claiming(16384, 16384, true, true) << "a.jpg" << QSize(16384, 16384)
                                           << side * side * 3 * 2;
        QTest::newRow("progressive 4:2:0") << jpeg_claiming(16384, 16384, true) << "b.jpg" << QSize(16384, 16384)
                                           << side * side * 3 / 2 * 2;
        QTest::newRow("baseline") << jpeg_claiming(16384, 16384) << "c.jpg" << QSize(16384, 16384) << qint64(0);
        QTest::newRow("gif") << gif_with_screen(8000, 6000) << "d.gif" << QSize(8000, 6000) << qint64(0);
    }
    void header_account() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(qint64, held);
        const QString path = environment.filePath(name);
        test::write_file(path, bytes);
        QImageReader reader(path);
        const std::optional<ImagePreviewSource> source = inspect_image_preview(reader, path);
        QVERIFY(source);
        QCOMPARE(source->size, size);
        QCOMPARE(source->held_bytes, held);
    }

    // The plan's bound holds for any header: the worst each decoder can be asked for stays within
    // the limit or is refused.
    void plan_is_bounded_data() {
        QTest::addColumn<int>("decoder");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bytes_per_pixel");
        QTest::addColumn<bool>("decode");
        using D = ImagePreviewSource::Decoder;
        QTest::newRow("jpeg at the pixel limit") << int(D::JpegReduced) << QSize(16384, 16384) << 4 << true;
        QTest::newRow("jpeg past the pixel limit") << int(D::JpegReduced) << QSize(16385, 16384) << 4 << false;
        QTest::newRow("jpeg, a thin strip") << int(D::JpegReduced) << QSize(65535, 4000) << 4 << true;
        QTest::newRow("png streamed at the pixel limit") << int(D::Streamed) << QSize(8192, 8192) << 4 << true;
        QTest::newRow("whole 32-bit 4000 x 3000") << int(D::Whole) << QSize(4000, 3000) << 4 << true;
        QTest::newRow("whole 32-bit 5000 x 4000") << int(D::Whole) << QSize(5000, 4000) << 4 << false;
        QTest::newRow("whole 64-bit 3000 x 2000") << int(D::Whole) << QSize(3000, 2000) << 8 << true;
        QTest::newRow("whole 64-bit 4000 x 3000") << int(D::Whole) << QSize(4000, 3000) << 8 << false;
        QTest::newRow("whole 8-bit 7000 x 7000") << int(D::Whole) << QSize(7000, 7000) << 1 << true;
        QTest::newRow("whole 8-bit at the pixel limit") << int(D::Whole) << QSize(8192, 8192) << 1 << false;
    }
    void plan_is_bounded() {
        QFETCH(int, decoder);
        QFETCH(QSize, size);
        QFETCH(int, bytes_per_pixel);
        QFETCH(bool, decode);
        ImagePreviewSource source;
        source.decoder = ImagePreviewSource::Decoder(decoder);
        source.size = size;
        source.bytes_per_pixel = bytes_per_pixel;
        const ImagePreviewPlan plan = plan_image_preview(source);
        QCOMPARE(plan.decode, decode);
        if (plan.decode) {
            QVERIFY(plan.peak_bytes <= qint64(IMAGE_PREVIEW_MEMORY_LIMIT_MB) * 1024 * 1024);
            // Decoders that reduce are asked for the card's size, the others decode whole.
            QCOMPARE(plan.read_size.isValid(), source.decoder != ImagePreviewSource::Decoder::Whole);
        }
    }

    // --- the card in the window ---

    void card_in_the_window() {
        test::WindowFixture fixture;
        fixture.open({{QStringLiteral("photo.png"), image_bytes(40, 20, "png")},
                      {QStringLiteral("broken.jpg"), QByteArray("\xff\xd8\xff not a picture")},
                      {QStringLiteral("report.pdf"), QByteArray("%PDF-1.4")},
                      {QStringLiteral("notes.txt"), QByteArray("notes")}});
        MainWindow& window = *fixture.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* viewport = window.table->viewport();
        const auto icon_point = [&](const QString& name, int dx = 20) {
            const int row = fixture.row_of(name);
            return QPoint(window.table->columnViewportPosition(0) + dx,
                          window.table->rowViewportPosition(row) + window.table->rowHeight(row) / 2);
        };
        const auto move_to = [&](const QPoint& at) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        };
        const auto card_visible = [&] { return window.image_preview().visible(); };
        const auto rest_on = [&](const QString& name) {
            move_to(icon_point(name));
            QTRY_VERIFY_WITH_TIMEOUT(card_visible(), 3000);
        };

        // Resting on the icon: nothing at once, the card after the delay, below right of the last
        // pointer position; moving on the same icon meanwhile does not postpone it.
        QElapsedTimer clock;
        clock.start();
        move_to(icon_point(QStringLiteral("photo.png"), 12));
        QVERIFY(!card_visible());
        QTest::qWait(150);
        const QPoint last = icon_point(QStringLiteral("photo.png"), 30);
        move_to(last);
        QTRY_VERIFY_WITH_TIMEOUT(card_visible(), 3000);
        QVERIFY(clock.elapsed() >= IMAGE_PREVIEW_DELAY_MS);
        QVERIFY(clock.elapsed() < IMAGE_PREVIEW_DELAY_MS + 1000);
        QFrame* card = window.image_preview().card();
        QCOMPARE(card->objectName(), QStringLiteral("imagePreviewPopup"));
        QVERIFY(card->windowFlags().testFlag(Qt::ToolTip) && card->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(card->width(), 352);
        QCOMPARE(card->pos(), window.image_preview().popup_position(viewport->mapToGlobal(last)));
        QCOMPARE(window.image_preview().canvas()->objectName(), QStringLiteral("imagePreviewCanvas"));
        QCOMPARE(window.image_preview().canvas()->size(), QSize(320, 320));
        QCOMPARE(window.image_preview().canvas()->pixmap().size(), QSize(320, 160));
        QCOMPARE(window.image_preview().name_label()->objectName(), QStringLiteral("imagePreviewName"));
        QCOMPARE(window.image_preview().name_label()->text(), QStringLiteral("photo.png"));
        // The card stays put while the pointer moves on the same icon.
        const QPoint opened_at = card->pos();
        move_to(icon_point(QStringLiteral("photo.png"), 10));
        QTest::qWait(IMAGE_PREVIEW_DELAY_MS + 100);
        QCOMPARE(card->pos(), opened_at);

        // Past the icon band, on another column, or on a row of another type: no card.
        move_to(icon_point(QStringLiteral("photo.png"), 60));
        QVERIFY(!card_visible());
        rest_on(QStringLiteral("photo.png"));
        move_to(QPoint(window.table->columnViewportPosition(1) + 10, icon_point(QStringLiteral("photo.png")).y()));
        QVERIFY(!card_visible());
        for (const QString& other : {QStringLiteral("report.pdf"), QStringLiteral("notes.txt")}) {
            move_to(icon_point(other));
            QTest::qWait(IMAGE_PREVIEW_DELAY_MS + 150);
            QVERIFY2(!card_visible(), qPrintable(other));
        }

        // A picture that cannot be decoded: "无法预览" with its name.
        rest_on(QStringLiteral("broken.jpg"));
        QCOMPARE(window.image_preview().canvas()->text(), QStringLiteral("无法预览"));
        QVERIFY(window.image_preview().canvas()->pixmap().isNull());
        QCOMPARE(window.image_preview().name_label()->text(), QStringLiteral("broken.jpg"));

        // Every way of hiding it.
        rest_on(QStringLiteral("photo.png"));
        QWheelEvent wheel(QPointF(10, 10), QPointF(viewport->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QVERIFY(!card_visible());
        rest_on(QStringLiteral("photo.png"));
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, icon_point(QStringLiteral("photo.png")));
        QVERIFY(!card_visible());
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, icon_point(QStringLiteral("photo.png")));
        rest_on(QStringLiteral("photo.png"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(viewport, &leave);
        QVERIFY(!card_visible());
        rest_on(QStringLiteral("photo.png"));
        window._search();
        QVERIFY(!card_visible());
        // A pending card is dropped too: nothing opens after a hide.
        move_to(icon_point(QStringLiteral("photo.png")));
        QApplication::sendEvent(viewport, &leave);
        QTest::qWait(IMAGE_PREVIEW_DELAY_MS + 150);
        QVERIFY(!card_visible());

        // A file that vanished gets no card.
        QFile::remove(fixture.file(QStringLiteral("photo.png")));
        move_to(icon_point(QStringLiteral("photo.png")));
        QTest::qWait(IMAGE_PREVIEW_DELAY_MS + 150);
        QVERIFY(!card_visible());

        // The lock hides it (seen from inside the lock), and no card opens while locked.
        rest_on(QStringLiteral("broken.jpg"));
        prompts::Recorder prompts;
        bool visible_under_lock = true;
        prompts.responder = [&](const prompts::Request&) {
            visible_under_lock = card_visible();
            window.image_preview().show_pending();
            move_to(icon_point(QStringLiteral("broken.jpg")));
            QTest::qWait(IMAGE_PREVIEW_DELAY_MS + 150);
            visible_under_lock = visible_under_lock || card_visible();
            prompts::Answer answer;
            answer.result = QDialog::Rejected;
            return answer;
        };
        window._lock_now();
        QVERIFY(!visible_under_lock);
    }

    void placement_on_the_screen_in_use() {
        test::WindowFixture fixture;
        fixture.open({{QStringLiteral("readme.txt"), QByteArray("x")}});
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();
        const QPoint near_corner(area.right() - 5, area.bottom() - 5);
        QCOMPARE(fixture.window->image_preview().popup_position(near_corner),
                 QPoint(near_corner.x() - 370, area.bottom() - 376 - 8));
    }
};

QTEST_MAIN(TestImagePreview)
#include "test_image_preview.moc"
