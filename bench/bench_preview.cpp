// Decoding for the image hover preview: how long the card waits for its picture once the 300 ms
// delay has passed, and how much memory a decode takes, for very large photos and for hostile
// images (decompression bombs, progressive JPEGs, run-length BMPs, GIFs with a huge screen): each
// must show a picture or "无法预览" within the memory limit. See README.md.
//
// Every picture is decoded in a child process of its own, so each peak memory figure is that of one
// decode alone (plus the process's start-up), not of the generator or of earlier decodes.

#include "bench_common.h"
#include "catalogue_generator.h"

#include "app/application.h"
#include "app/config/settings.h"
#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/image_preview.h"
#include "app/ui/results/image_preview_card.h"
#include "app/ui/results/result_table_widget.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace veskar;
using namespace veskar::bench;

// Raise when the generated pictures change: kept material is keyed by it.
constexpr int MATERIAL_VERSION = 1;
// Part of what photo_like draws. Changing it changes the pictures, so the material version has to
// rise with it.
constexpr std::uint64_t SEED = 0x5eed'9e11'0001ULL;

// One picture to measure. The file name is also its key in the kept folder and the text that
// --only is matched against; make runs only when that file is not there yet.
struct Case {
    QString file;
    QString what;
    std::function<void(const QString& path)> make;
};

// Ends the process at once through std::exit, so destructors of local objects do not run. In a
// child, the exit code 2 makes the parent's own check fail, which stops the whole benchmark.
void must(bool ok, const QString& what) {
    if (!ok) {
        note(QStringLiteral("bench_preview: %1").arg(what));
        std::exit(2);
    }
}

// A photograph's statistics, roughly: smooth colour fields that change over the picture, a little
// grain in every pixel. Grain makes the file about as large as a camera's at quality 90.
QImage photo_like(int width, int height, std::uint64_t item) {
    QImage image(width, height, QImage::Format_RGB32);
    must(!image.isNull(), QStringLiteral("no memory for a %1 x %2 picture").arg(width).arg(height));
    // Each colour field is a sum of one part that depends on x and one that depends on y, so both
    // can be tabled. A 10000 x 10000 picture needs 3 * 20,000 = 60,000 entries instead of sines
    // and cosines for 300 million colour values.
    std::vector<int> across[3], down[3];
    for (int c = 0; c < 3; ++c) {
        across[c].resize(std::size_t(width));
        down[c].resize(std::size_t(height));
        for (int x = 0; x < width; ++x)
            across[c][std::size_t(x)] = int(60 * std::sin(x * (0.0011 + 0.0004 * c) + c) + 30 * std::sin(x * 0.013 + 2 * c));
        for (int y = 0; y < height; ++y)
            down[c][std::size_t(y)] = int(60 * std::cos(y * (0.0009 + 0.0003 * c) + 1.7 * c) + 25 * std::sin(y * 0.017 + c));
    }
    Rng rng(SEED, 1, item);
    for (int y = 0; y < height; ++y) {
        // The cast holds because Format_RGB32 stores each pixel as one 32-bit QRgb. Another format
        // would need other code here.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One draw serves all three colours: they take bits 0 to 3, 8 to 11 and 16 to 19. Less
            // 8, each gives a noise from -8 to 7.
            const std::uint64_t grain = rng.next();
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const int noise = int((grain >> (c * 8)) & 15) - 8;
                // The sum can leave the range of a byte: 128 - 90 - 85 - 8 = -55 at the lowest and
                // 128 + 90 + 85 + 7 = 310 at the highest. Without the clamp such values would wrap
                // to a wrong colour.
                rgb[c] = std::clamp(128 + across[c][std::size_t(x)] + down[c][std::size_t(y)] + noise, 0, 255);
            }
            line[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

// Quality means different things by format: for JPEG it sets the loss, while PNG loses nothing and
// only trades file size against time.
void save(const QImage& image, const QString& path, const char* format, int quality) {
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    must(writer.write(image), QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
}

// Compares the count written with the size, so that a partial write, as on a full disk, ends the
// run instead of passing for a finished picture.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    must(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
         QStringLiteral("cannot write %1").arg(path));
}

// PNG stores its numbers with the highest byte first, whatever the machine's own order: 0x01020304
// becomes the bytes 01 02 03 04.
QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((value >> (24 - 8 * i)) & 0xff);
    return out;
}

// The type must have exactly four characters. The length counts the data alone, while the checksum
// covers type and data but not the length; a decoder rejects a chunk in which these do not agree.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    QByteArray body = QByteArray(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    return be32(quint32(data.size())) + body + be32(quint32(crc));
}

// A PNG of width x height black RGB pixels, deflated row by row as it streams: an 800 MB picture in a
// file of well under a megabyte. With rows = 0 only the first rows are stored and the picture is cut
// off (enough for a header that lies about the size).
QByteArray png_of_zeros(quint32 width, quint32 height, quint32 rows) {
    QByteArray ihdr = be32(width) + be32(height);
    // After the size come 8 bits a channel, colour type 2 (RGB), and zeros for the compression
    // method, the filter method and no interlacing, 13 bytes in all.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    z_stream stream{};
    must(deflateInit(&stream, 9) == Z_OK, QStringLiteral("deflateInit"));
    // Each stored row begins with a filter byte, where 0 means no filter, followed by three bytes
    // a pixel. A width of 16384 gives 1 + 49,152 = 49,153 bytes.
    const QByteArray row(qsizetype(1 + 3 * qint64(width)), '\0');
    QByteArray idat;
    std::vector<unsigned char> buffer(1 << 16);
    // rows may be smaller than height. With 64 rows stored for a height of 100000 the compressed
    // stream is complete in itself, but the picture ends long before the size in its header.
    for (quint32 y = 0; y < rows; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        // Goes on while the output buffer comes back full, as zlib may then hold more. Compressed
        // data can stay inside zlib from one row to the next; the last row flushes it out.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            idat.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", QByteArray());
}

// A GIF whose logical screen claims width x height while its one image is a single pixel.
QByteArray gif_with_screen(quint16 width, quint16 height) {
    QByteArray gif("GIF89a");
    const auto le16 = [&gif](quint16 v) { gif.append(char(v & 0xff)).append(char(v >> 8)); };
    le16(width);
    le16(height);
    // The first byte says that a global colour table follows, with two entries of three bytes. The
    // next two are the background index and the pixel aspect ratio.
    gif.append(char(0x80)).append(char(0)).append(char(0));           // 2-colour global table
    // The length is passed because the data starts with zero bytes, at which a plain string would
    // end.
    gif.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));
    gif.append(char(0x2c));                                           // image descriptor
    // The image's position, 0 and 0, then its size, 1 x 1. Only the screen size written earlier is
    // large.
    le16(0);
    le16(0);
    le16(1);
    le16(1);
    gif.append(char(0));
    // The smallest code size, then a data block with its length of 2 in front, then an empty block
    // that ends the image.
    gif.append(char(2)).append(char(2)).append(QByteArray("\x44\x01", 2)).append(char(0));  // LZW data
    gif.append(char(0x3b));
    return gif;
}

// In a progressive JPEG each scan refines the whole picture, so a decoder has to keep coefficients
// for all of it until the last scan. A baseline file can be decoded strip by strip.
void save_progressive(const QImage& image, const QString& path, int quality) {
    QImageWriter writer(path, "jpg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(true);
    must(writer.write(image), QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
}

// A small progressive JPEG whose frame header claims width x height in full-size colour (4:4:4;
// the writer halves the colour, 4:2:0): libjpeg sizes its coefficient store from the header alone.
QByteArray progressive_jpeg_claiming(quint16 width, quint16 height) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x90, 0xa0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(true);
    must(writer.write(image), QStringLiteral("cannot write a progressive JPEG"));
    // Finds the marker of a progressive frame. From it, the length is at offset 2, the sample
    // precision at 4, the height at 5, the width at 7 and the first component's sampling at 11.
    const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc2", 2));
    must(frame >= 0, QStringLiteral("no progressive frame header"));
    // Height comes before width, each with its high byte first: 16384 is 0x4000 and becomes 40 00.
    // The scans that follow still hold only 64 x 64 pixels.
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xff);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xff);
    // One sample each way for the first component, the same as for the two colour components,
    // which makes the picture 4:4:4.
    bytes[frame + 11] = char(0x11);
    return bytes;
}

// An 8-bit run-length BMP of width x height holding only its end mark: a few dozen bytes for a
// picture decoded whole at one byte a pixel.
QByteArray rle8_bmp(qint32 width, qint32 height) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // BMP fields have the low byte first, while QDataStream writes the high byte first unless told
    // otherwise.
    stream.setByteOrder(QDataStream::LittleEndian);
    const QByteArray palette("\x00\x00\x00\x00\xff\xff\xff\x00", 8);
    const QByteArray pixels("\x00\x01", 2);  // end of bitmap
    // The pixels start after the 14-byte file header, the 40-byte info header and two palette
    // entries of 4 bytes: 14 + 40 + 8 = 62. With the two bytes of the end mark the file has 64
    // bytes.
    const quint32 offset = 14 + 40 + quint32(palette.size());
    stream.writeRawData("BM", 2);
    // The type of each value decides how many bytes are written, so the casts are part of the
    // format. A field written with the wrong width would shift all those after it.
    stream << quint32(offset + quint32(pixels.size())) << quint16(0) << quint16(0) << offset;
    stream << quint32(40) << width << height << quint16(1) << quint16(8) << quint32(1)  // BI_RLE8
           << quint32(pixels.size()) << qint32(2835) << qint32(2835) << quint32(2) << quint32(0);
    stream.writeRawData(palette.constData(), int(palette.size()));
    stream.writeRawData(pixels.constData(), int(pixels.size()));
    return bytes;
}

// The pictures in the order in which they are measured. Building the list makes no picture; each
// lambda does its work only when main calls it.
QList<Case> cases() {
    return {
        {QStringLiteral("photo_100mp.jpg"), QStringLiteral("JPEG photo 10000 x 10000 (100 MP), quality 90"),
         [](const QString& path) { save(photo_like(10000, 10000, 1), path, "jpg", 90); }},
        {QStringLiteral("photo_24mp.jpg"), QStringLiteral("JPEG photo 6000 x 4000 (24 MP), quality 90"),
         [](const QString& path) { save(photo_like(6000, 4000, 2), path, "jpg", 90); }},
        {QStringLiteral("photo_24mp.png"), QStringLiteral("PNG photo 6000 x 4000 (24 MP)"),
         [](const QString& path) { save(photo_like(6000, 4000, 3), path, "png", 50); }},
        {QStringLiteral("bomb_png_claims_10gp.png"),
         QStringLiteral("PNG bomb: header claims 100000 x 100000, 64 rows stored"),
         [](const QString& path) { write_bytes(path, png_of_zeros(100000, 100000, 64)); }},
        {QStringLiteral("bomb_png_256mp_zeros.png"),
         QStringLiteral("PNG bomb: 16384 x 16384 black (768 MB of pixels)"),
         [](const QString& path) { write_bytes(path, png_of_zeros(16384, 16384, 16384)); }},
        {QStringLiteral("bomb_jpeg_256mp_grey.jpg"), QStringLiteral("JPEG bomb: 16384 x 16384 flat grey"),
         [](const QString& path) {
             QImage grey(16384, 16384, QImage::Format_Grayscale8);
             must(!grey.isNull(), QStringLiteral("no memory for the grey picture"));
             grey.fill(128);
             save(grey, path, "jpg", 75);
         }},
        {QStringLiteral("photo_12mp_progressive.jpg"), QStringLiteral("progressive JPEG photo 4000 x 3000 (12 MP), quality 90"),
         [](const QString& path) { save_progressive(photo_like(4000, 3000, 4), path, 90); }},
        {QStringLiteral("bomb_jpeg_progressive_256mp.jpg"),
         QStringLiteral("progressive JPEG bomb: 16384 x 16384 flat grey, 4:2:0 as written"),
         [](const QString& path) {
             // Four bytes a pixel make this 1 GiB in the generating process. QImage gives a null
             // image when it cannot allocate that much, hence the check before it is filled.
             QImage grey(16384, 16384, QImage::Format_RGB32);
             must(!grey.isNull(), QStringLiteral("no memory for the grey picture"));
             grey.fill(QColor(128, 128, 128));
             save_progressive(grey, path, 75);
         }},
        {QStringLiteral("bomb_jpeg_progressive_444_header.jpg"),
         QStringLiteral("progressive JPEG bomb: a 64 x 64 file whose header claims 16384 x 16384, 4:4:4"),
         [](const QString& path) { write_bytes(path, progressive_jpeg_claiming(16384, 16384)); }},
        {QStringLiteral("bomb_bmp_rle8_8000.bmp"), QStringLiteral("RLE8 BMP bomb: 8000 x 8000, end mark only"),
         [](const QString& path) { write_bytes(path, rle8_bmp(8000, 8000)); }},
        {QStringLiteral("bomb_bmp_rle8_8192.bmp"), QStringLiteral("RLE8 BMP bomb: 8192 x 8192, end mark only"),
         [](const QString& path) { write_bytes(path, rle8_bmp(8192, 8192)); }},
        {QStringLiteral("bomb_gif_screen_8000.gif"),
         QStringLiteral("GIF bomb: screen claims 8000 x 8000, one pixel of image"),
         [](const QString& path) { write_bytes(path, gif_with_screen(8000, 8000)); }},
        {QStringLiteral("bomb_gif_screen_65535.gif"),
         QStringLiteral("GIF bomb: screen claims 65535 x 65535, one pixel of image"),
         [](const QString& path) { write_bytes(path, gif_with_screen(65535, 65535)); }},
        {QStringLiteral("bomb_gif_screen_16000.gif"),
         QStringLiteral("GIF bomb: screen claims 16000 x 16000, one pixel of image"),
         [](const QString& path) { write_bytes(path, gif_with_screen(16000, 16000)); }},
    };
}

// High-water mark of this process's resident memory in MB, from /proc (unlike getrusage's, it
// starts afresh with the program, not with the parent the child was forked from).
double resident_high_water_mb() {
    // The line reads like "VmHWM:   51200 kB"; the number is cut out and divided by 1024, here
    // giving 50. Where the file or the line is missing, the figure of peak_rss_mb is used instead.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return peak_rss_mb();
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return peak_rss_mb();
}

// Child: one decode as the window does it, picture conversion included.
int run_child(const QString& path) {
    // The high-water mark can only rise, so the difference is what the decode added above the peak
    // of the start-up. A decode that stays below that peak shows as 0.
    const double rss_before = resident_high_water_mb();
    const double cpu_before = cpu_seconds();
    const Clock::time_point start = Clock::now();
    const QImage image = ui::load_image_preview(path);
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    const double wall = seconds_since(start);
    // Six fields separated by single spaces: outcome, width, height, wall ms, CPU ms and added MB.
    // main splits the line at the spaces and counts the fields, so the outcome must not contain
    // one, and run_window_child has to print the same layout.
    out(QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(pixmap.isNull() ? QStringLiteral("无法预览") : QStringLiteral("ok"))
            .arg(pixmap.width())
            .arg(pixmap.height())
            .arg(wall * 1000, 0, 'f', 1)
            .arg((cpu_seconds() - cpu_before) * 1000, 0, 'f', 1)
            .arg(resident_high_water_mb() - rss_before, 0, 'f', 1));
    return 0;
}

// Child: the real window over a catalogue holding the one picture. The pointer comes to rest on the
// row's icon; the figure is the time until the card is shown, delay included.
int run_window_child(const QString& path) {
    // Declared first and so destroyed last, after the window and the application that use the
    // files in it.
    QTemporaryDir dir;
    // These redirections must come before the application and the window are built, as setPath has
    // no effect on QSettings objects that already exist. They keep the run away from the user's
    // own settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    settings::set_base_dir(dir.filePath(QStringLiteral("base")));
    auto application = build_application(dir.filePath(QStringLiteral("bench.db")), false);
    // Indexed before the window is created, so the picture is already in the catalogue when the
    // window is built.
    application->indexing_service->index_file(path);
    const User admin = *application->auth_service->initial_setup_user();
    ui::MainWindow window(admin, *application->auth_service, *application->indexing_service,
                          *application->recent_activity_service, *application->file_action_service);
    window.show();
    // Lets the window handle its show, layout and other waiting events, so that the row has its
    // place before the pointer position is worked out from it.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    must(window.table->rowCount() == 1, QStringLiteral("the picture is not in the table"));

    QWidget* viewport = window.table->viewport();
    // 20 pixels into the first column and 10 below the top of the first row. The point depends on
    // the table's layout: if the icon moves away from there, the card may not open.
    const QPoint at(window.table->columnViewportPosition(0) + 20, window.table->rowViewportPosition(0) + 10);
    // Taken once the window is up, so the figures leave out the cost of building it.
    const double rss_before = resident_high_water_mb();
    const double cpu_before = cpu_seconds();
    const Clock::time_point start = Clock::now();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // The event is delivered directly to the viewport, since the offscreen platform has no real
    // pointer to move. sendEvent returns only after the event is handled, so that handling is
    // inside the measured time.
    QCoreApplication::sendEvent(viewport, &move);
    // Waiting for events instead of spinning keeps the loop itself from swelling the CPU figure.
    // The 60 seconds lie well below the 180 that main allows the child, so a card that never comes
    // is reported as no-card and not as a failed child.
    while (!(window.image_preview().visible()) && seconds_since(start) < 60)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double wall = seconds_since(start);
    const bool shown = window.image_preview().visible();
    // A card without a pixmap shows its message instead of a picture. The output thus tells three
    // outcomes apart: no card, a card without a picture, and a picture.
    const QPixmap pixmap = shown ? window.image_preview().canvas()->pixmap() : QPixmap();
    out(QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(!shown ? QStringLiteral("no-card") : pixmap.isNull() ? QStringLiteral("无法预览") : QStringLiteral("ok"))
            .arg(pixmap.width())
            .arg(pixmap.height())
            .arg(wall * 1000, 0, 'f', 1)
            .arg((cpu_seconds() - cpu_before) * 1000, 0, 'f', 1)
            .arg(resident_high_water_mb() - rss_before, 0, 'f', 1));
    window.close();
    return 0;
}

// Takes a copy, so sorting leaves the caller's list as it was. An even number of values gives the
// upper of the two middle ones, an empty list 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

// The program plays three parts: the parent, which makes the pictures and collects the figures,
// and two kinds of child. The child modes are tested first because each part needs a different
// application class and a process can have only one application object.
int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--child") {
        // Must be set before the application object exists, as its constructor chooses the
        // platform plugin. QPixmap in run_child needs at least a QGuiApplication.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return run_child(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--window-child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The window is made of widgets, which need a full QApplication.
        QApplication app(argc, argv);
        return run_window_child(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    int reps = 5;
    QString only;
    // The version is part of the folder's name, so raising it leads to a new, empty folder and the
    // old pictures are not picked up.
    QString keep = QDir(QDir::tempPath()).filePath(QStringLiteral("veskar-bench-preview-v%1").arg(MATERIAL_VERSION));
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // Text that is not a number parses as 0 and is raised to 1, so the lists of results are
        // never empty when the largest value is read from them.
        if (args[i] == QLatin1String("--reps") && i + 1 < args.size()) reps = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size()) keep = args[++i];
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) only = args[++i];
        else {
            note(QStringLiteral("usage: bench_preview [--reps R] [--keep DIR] [--only TEXT]"));
            return 2;
        }
    }
    must(QDir().mkpath(keep), QStringLiteral("cannot create %1").arg(keep));
    out(QStringLiteral("bench_preview: load average %1; material in %2").arg(load_average(), keep));
    // Each arg call fills the lowest marker still left, so the calls follow the numbers and not
    // the order in the text. %5 stands in the middle of the sentence but gets the last value.
    out(QStringLiteral("preview box %1 x %1, header limits %2 MP (JPEG) and %5 MP (other formats), "
                       "memory limit %3 MB a decode, delay %4 ms")
            .arg(ui::IMAGE_PREVIEW_BOX)
            .arg(ui::IMAGE_PREVIEW_MAX_SOURCE_PIXELS / 1000000)
            .arg(ui::IMAGE_PREVIEW_MEMORY_LIMIT_MB)
            .arg(ui::IMAGE_PREVIEW_DELAY_MS)
            .arg(ui::IMAGE_PREVIEW_MAX_FULL_DECODE_PIXELS / 1000000));

    for (const Case& c : cases()) {
        if (!only.isEmpty() && !c.file.contains(only)) continue;
        const QString path = QDir(keep).filePath(c.file);
        // An existing file is used again without a look at its content. Deleting it makes the next
        // run generate it anew.
        if (!QFileInfo::exists(path)) {
            const Clock::time_point start = Clock::now();
            c.make(path);
            note(QStringLiteral("  generated %1 in %2 s").arg(c.file, fixed(seconds_since(start), 1)));
        }
        out(QStringLiteral("%1  (%2 KB)").arg(c.what).arg(QFileInfo(path).size() / 1024));
        for (const auto& [mode, label] : {std::pair{QStringLiteral("--child"), QStringLiteral("decode alone")},
                                          std::pair{QStringLiteral("--window-child"), QStringLiteral("window, pointer to card")}}) {
            std::vector<double> walls, cpus, rss;
            QString result;
            for (int r = 0; r < reps; ++r) {
                QProcess child;
                // Starts this same program again in one of its child modes. A new process for each
                // repetition means that no run finds memory or caches left in the process by the
                // one before.
                child.start(QCoreApplication::applicationFilePath(), {mode, path});
                // A child that runs past 180 seconds or ends with another code stops the whole
                // benchmark, with the child's error output in the message.
                must(child.waitForFinished(180000) && child.exitCode() == 0,
                     QStringLiteral("child failed on %1: %2").arg(c.file, QString::fromLocal8Bit(child.readAllStandardError())));
                // Only the last line of the output is read, so anything the child prints before
                // its result does no harm.
                const QStringList fields =
                    QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
                must(fields.size() == 6, QStringLiteral("child output"));
                // Overwritten by each repetition, so the report shows the outcome of the last one,
                // while the times and memory cover them all.
                result = fields[0] == QLatin1String("ok") ? QStringLiteral("%1 x %2").arg(fields[1], fields[2]) : fields[0];
                walls.push_back(fields[3].toDouble());
                cpus.push_back(fields[4].toDouble());
                rss.push_back(fields[5].toDouble());
            }
            out(QStringLiteral("    %1: %2; wall %3 ms (median of %4, max %5), CPU %6 ms, peak memory added %7 MB (max %8)")
                    .arg(label, result)
                    .arg(fixed(median(walls), 1))
                    .arg(reps)
                    .arg(fixed(*std::max_element(walls.begin(), walls.end()), 1))
                    .arg(fixed(median(cpus), 1))
                    .arg(fixed(median(rss), 1))
                    .arg(fixed(*std::max_element(rss.begin(), rss.end()), 1)));
        }
    }
    out(QStringLiteral("load average at the end %1").arg(load_average()));
    return 0;
}
