// PDF text: extraction speed (pages/s, MB/s) beside poppler's pdftotext run by hand on the same
// files, and what damaged and hostile PDFs cost this program (time, its own peak memory, entries).
//
//   bench_pdf [--docs N] [--pages P]
//
// Defaults: 20 documents of 40 pages written by Qt's PDF writer, Chinese and English text.

#include "bench_common.h"

#include "app/platform/limited_run.h"
#include "app/services/content_extraction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

#include <zlib.h>

using namespace veskar;

namespace {

// The text depends only on the seed, the page and the line, so each run measures the same words.
// Seeds that differ by 9, the number of words in the list, give the same text.
void write_document(const QString& path, int pages, int seed) {
    QPdfWriter writer(path);
    // Declared after the writer and so destroyed before it, which finishes the document while the
    // writer still exists.
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    painter.setFont(font);
    const QStringList words = {QStringLiteral("季度"), QStringLiteral("销售额"), QStringLiteral("增长"),
                               QStringLiteral("report"), QStringLiteral("budget"), QStringLiteral("项目"),
                               QStringLiteral("合同"), QStringLiteral("summary"), QStringLiteral("客户")};
    for (int page = 0; page < pages; ++page) {
        // The first page is there as soon as painting begins. Calling newPage for it too would
        // leave an empty page in front.
        if (page) writer.newPage();
        for (int line = 0; line < 60; ++line) {
            QString text;
            for (int w = 0; w < 14; ++w) text += words.at((seed + page * 7 + line * 3 + w) % words.size()) + QLatin1Char(' ');
            // The writer works at 1200 units an inch by default, so 160 units are 9.6 points, a
            // little more than the 9 point font. The last baseline is at 200 + 59 * 160 = 9640.
            painter.drawText(QPointF(100, 200 + line * 160), text);
        }
    }
}

// Opening for writing cuts an existing file to nothing first. main relies on this, as it writes
// one damaged file after another under the same name.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// A page whose content stream inflates from about 1 MB to `megabytes` MB, compressed piece by piece
// so that making it does not swell this program's own peak memory.
QByteArray deflate_bomb(int megabytes) {
    QByteArray zlib;
    z_stream stream{};
    deflateInit(&stream, 9);
    // One block of 1 MiB is fed again for each piece. Blanks are mere white space in a content
    // stream, so the page draws nothing however long the stream is.
    const QByteArray blanks(1048576, ' ');
    QByteArray out(1 << 16, '\0');
    for (int i = 0; i < megabytes; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blanks.constData()));
        stream.avail_in = uInt(blanks.size());
        // Only the last piece asks zlib to finish the stream, so megabytes must be at least 1 for
        // the stream to get its end.
        const int flush = i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that zlib may hold more, so the same piece goes on until a
        // call leaves room. zlib moves next_in and avail_in forward itself between the calls.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            zlib.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The file has no cross-reference table, only a trailer that names the root, so a reader has
    // to find the objects by scanning. The length given for the stream is the compressed one.
    QByteArray pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                     "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                     "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj\n"
                     "4 0 obj << /Length " + QByteArray::number(zlib.size()) + " /Filter /FlateDecode >>\nstream\n";
    pdf += zlib + "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    return pdf;
}

// Arrays nested a million deep, and a page tree that claims a million pages.
QByteArray deep_nesting() {
    // The page tree node names itself as its only child. A reader that follows the tree without
    // noticing the loop would never reach a page.
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /X " + QByteArray(1000000, '[') + QByteArray(1000000, ']') +
           " >> endobj\n2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1000000 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    // Drawing text with fonts needs a QGuiApplication, even though no window is opened.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Returns the fallback when the option is missing or comes last without a value. Text that is
    // not a number gives 0, not the fallback.
    const auto value = [&](const QString& name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int docs = value(QStringLiteral("--docs"), 20);
    const int pages = value(QStringLiteral("--pages"), 40);
    std::printf("load %s\n", qPrintable(bench::load_average()));
    const QString pdftotext = extraction::pdf_helper(QStringLiteral("pdftotext"));
    // A missing pdftotext ends the program with 0, before any document is generated.
    if (pdftotext.isEmpty()) {
        std::printf("pdftotext is not installed: nothing to measure\n");
        return 0;
    }
    QTemporaryDir dir;
    QStringList files;
    qint64 bytes = 0;
    // The document's number is also its seed, which is what makes the texts vary.
    for (int d = 0; d < docs; ++d) {
        const QString path = dir.filePath(QStringLiteral("doc%1.pdf").arg(d));
        write_document(path, pages, d);
        files.append(path);
        bytes += QFileInfo(path).size();
    }
    const double mb = double(bytes) / 1e6;
    std::printf("%d documents, %d pages each, %.1f MB\n", docs, pages, mb);

    auto started = bench::Clock::now();
    qsizetype entries = 0;
    for (const QString& file : files) entries += extraction::extract_content_entries(file).size();
    const double ours = bench::seconds_since(started);
    started = bench::Clock::now();
    // The final "-" sends the text to standard output instead of a file, and the result is
    // dropped. Each file has a run of its own, so the time includes starting the tool once per
    // document.
    for (const QString& file : files)
        platform::run_limited(pdftotext, {QStringLiteral("-q"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                                          QStringLiteral("-")});
    const double plain = bench::seconds_since(started);
    // Calculated in double, so a large product of documents and pages cannot overflow an int. The
    // defaults give 20 * 40 = 800 pages.
    const double all_pages = double(docs) * pages;
    std::printf("extraction: %.2f s, %.0f pages/s, %.1f MB/s, %lld entries\n", ours, all_pages / ours, mb / ours,
                static_cast<long long>(entries));
    std::printf("pdftotext alone: %.2f s, %.0f pages/s, %.1f MB/s\n", plain, all_pages / plain, mb / plain);

    QFile first(files.first());
    if (!first.open(QIODevice::ReadOnly)) return 1;
    const QByteArray sample = first.readAll();
    // All five contents are built before the loop starts, so making them is not part of the times
    // printed there.
    const QList<std::pair<QString, QByteArray>> hostile = {
        {QStringLiteral("cut in half"), sample.left(sample.size() / 2)},
        {QStringLiteral("bytes flipped"), [&] {
             QByteArray flipped = sample;
             // Starts at byte 100, so the header stays whole, and then changes every 97th byte.
             // XOR with a value other than zero changes the byte each time: 0x41 becomes 0x1b.
             for (qsizetype i = 100; i < flipped.size(); i += 97) flipped[i] = char(flipped[i] ^ 0x5a);
             return flipped;
         }()},
        {QStringLiteral("garbage after a header"), "%PDF-1.7\n" + QByteArray(4 << 20, '\x9c')},
        {QStringLiteral("deflate bomb, 1 GB inflated"), deflate_bomb(1024)},
        {QStringLiteral("nesting a million deep"), deep_nesting()},
    };
    std::printf("hostile and damaged files (this program's peak memory stays its own):\n");
    for (const auto& [name, content] : hostile) {
        const QString path = dir.filePath(QStringLiteral("hostile.pdf"));
        write_bytes(path, content);
        started = bench::Clock::now();
        // Only the number of entries is kept. A damaged file may well give none; what counts here
        // is the time and the memory it takes to get there.
        const qsizetype found = extraction::extract_content_entries(path).size();
        std::printf("  %-30s %7.2f s  %lld entries  peak %.0f MB\n", qPrintable(name), bench::seconds_since(started),
                    static_cast<long long>(found), bench::peak_rss_mb());
    }
    std::printf("load %s\n", qPrintable(bench::load_average()));
    return 0;
}
