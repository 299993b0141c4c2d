// Text extraction throughput per document format. See README.md.
//
// The same generated documents are written as docx, xlsx, xls, odt, epub, rtf and txt, so the
// formats are compared on the same text; then extract_content_entries is timed over every file.

#include "bench_common.h"
#include "catalogue_generator.h"
#include "document_writers.h"

#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

using namespace veskar;
using namespace veskar::bench;

// Pads on the right only; text already longer than the width is kept whole, so it would push the
// later columns along.
QString pad(const QString& text, int width) { return text.leftJustified(width); }

// Builds the last two cells of a table row. A negative cpu_seconds() means that no CPU clock is
// available, and both cells then read n/a whatever was passed in. Otherwise 12,000,000 bytes in
// 0.5 s gives 0.500 and 24.0. The caller must pass a nonzero cpu, and the widths 9 and 11 must
// match the header.
QString cpu_columns(double cpu, std::int64_t bytes) {
    if (cpu_seconds() < 0) return lpad(QStringLiteral("n/a"), 9) + lpad(QStringLiteral("n/a"), 11);
    return lpad(fixed(cpu, 3), 9) + lpad(fixed(double(bytes) / 1e6 / cpu, 1), 11);
}

// ---------------------------------------------------------------------------------------------

struct Options {
    int documents = 40;
    double text_mb = 5;
    int repetitions = 3;
    QString keep_dir;
};

void usage() {
    out(QStringLiteral(
        "usage: bench_extract [--docs N] [--text-mb M] [--reps R] [--keep DIR] [--quick]\n"
        "  --docs N       documents, each written in every format (default 40)\n"
        "  --text-mb M    text in all documents together, MB of UTF-8 (default 5), per format\n"
        "  --reps R       passes over all files; the median pass is reported (default 3)\n"
        "  --keep DIR     write the files there and keep them (default: a temporary folder)\n"
        "  --quick        small smoke run: 8 documents, 0.5 MB, 1 pass"));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options options;
    QStringList args = QCoreApplication::arguments();
    // Drops the program name, so that the loop sees only options.
    args.removeFirst();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        bool ok = true;
        // The bounds check comes before ++i takes the value, so an option given last without its
        // value falls through to the usage branch and exit code 2.
        if (arg == QLatin1String("--docs") && i + 1 < args.size()) options.documents = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--text-mb") && i + 1 < args.size()) options.text_mb = args.at(++i).toDouble(&ok);
        else if (arg == QLatin1String("--reps") && i + 1 < args.size()) options.repetitions = std::max(1, args.at(++i).toInt(&ok));
        else if (arg == QLatin1String("--keep") && i + 1 < args.size()) options.keep_dir = args.at(++i);
        else if (arg == QLatin1String("--quick")) options.documents = 8, options.text_mb = 0.5, options.repetitions = 1;
        else {
            usage();
            return arg == QLatin1String("--help") || arg == QLatin1String("-h") ? 0 : 2;
        }
        if (!ok || options.documents < 1 || options.text_mb <= 0) {
            usage();
            return 2;
        }
    }

    try {
        // Deleted with its contents when the try block is left, by an exception too, so it has to
        // live until the last pass has read its files. With --keep it is still created but stays
        // empty.
        QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/veskar-bench-extract-XXXXXX"));
        // path() is empty if the temporary folder could not be created, which the next check turns
        // into an error.
        const QString root = options.keep_dir.isEmpty() ? temporary.path() : options.keep_dir;
        if (root.isEmpty() || !QDir().mkpath(root)) throw std::runtime_error("cannot create the output folder");

        // Decimal megabytes, as in the report: 0.5 becomes 500,000 bytes.
        const std::int64_t text_bytes = std::int64_t(options.text_mb * 1e6);
        auto started = Clock::now();
        const std::vector<Document> documents = make_documents(options.documents, text_bytes);
        std::int64_t generated_text = 0;
        for (const Document& doc : documents) generated_text += doc.text_bytes;

        struct FormatFiles {
            // Points into the range returned by bench_formats() and is read again when the rows
            // are printed, so that range must outlive the sets.
            const Format* format;
            QStringList paths;
            std::int64_t bytes = 0;
        };
        std::vector<FormatFiles> sets;
        for (const Format& format : bench_formats()) {
            FormatFiles set{&format, {}, 0};
            // mid(1) strips the leading dot, giving each format its own folder: ".docx" goes to
            // docx/doc000.docx, docx/doc001.docx and so on.
            const QString folder = root + QLatin1Char('/') + format.ext.mid(1);
            QDir().mkpath(folder);
            for (std::size_t d = 0; d < documents.size(); ++d) {
                const QString path = folder + QStringLiteral("/doc%1").arg(d, 3, 10, QLatin1Char('0')) + format.ext;
                format.write(path, documents[d], d);
                // Extraction runs over this list and not over a folder listing, so files left in a
                // --keep folder by a larger earlier run are not counted.
                set.paths << path;
                set.bytes += QFileInfo(path).size();
            }
            sets.push_back(set);
        }
        // Covers generating the documents as well as writing them; none of it enters the
        // extraction figures.
        const double write_s = seconds_since(started);

        out(QStringLiteral("bench_extract: %1 documents with %2 MB of text, written in each of %3 formats (%4 s) under %5")
                .arg(options.documents)
                .arg(fixed(double(generated_text) / 1e6, 2))
                .arg(bench_formats().size())
                .arg(fixed(write_s, 1))
                .arg(root));
        out(QStringLiteral("extract_content_entries per file; median of %1 passes; MB/s counts the files' bytes on disk")
                .arg(options.repetitions));
        // The widths here are repeated in the format rows and in the totals row, so change all
        // three together.
        out(pad(QStringLiteral("format"), 8) + lpad(QStringLiteral("files"), 7) + lpad(QStringLiteral("disk MB"), 9) +
            lpad(QStringLiteral("entries"), 9) + lpad(QStringLiteral("empty"), 7) + lpad(QStringLiteral("text MB"), 9) +
            lpad(QStringLiteral("time s"), 9) + lpad(QStringLiteral("MB/s"), 11) + lpad(QStringLiteral("files/s"), 11) +
            lpad(QStringLiteral("text MB/s"), 11) + lpad(QStringLiteral("CPU s"), 9) + lpad(QStringLiteral("CPU MB/s"), 11));

        double total_s = 0, total_cpu = 0;
        std::int64_t total_bytes = 0, total_files = 0, total_entries = 0, total_text = 0;
        QStringList missing;
        for (const FormatFiles& set : sets) {
            std::vector<double> passes, cpu_passes;
            std::int64_t entries = 0, empty_files = 0, text = 0;
            for (int pass = 0; pass < options.repetitions; ++pass) {
                // Reset for each pass, so the counts describe one pass: 40 files read three times
                // are still reported as 40 files' entries.
                entries = empty_files = text = 0;
                const double cpu0 = cpu_seconds();
                const auto t0 = Clock::now();
                for (const QString& path : set.paths) {
                    const ContentEntries found = extraction::extract_content_entries(path);
                    entries += found.size();
                    if (found.isEmpty()) ++empty_files;
                    // Counted between the clock readings, so summing the text sizes is part of the
                    // measured time.
                    for (const ContentEntry& entry : found) text += utf8_size(entry.text);
                }
                passes.push_back(seconds_since(t0));
                cpu_passes.push_back(cpu_seconds() - cpu0);
            }
            // The two lists are sorted separately, so the median time and the median CPU may come
            // from different passes.
            std::sort(passes.begin(), passes.end());
            std::sort(cpu_passes.begin(), cpu_passes.end());
            // With 3 passes this takes index 1, the middle one; with 4 it takes index 2, the
            // slower of the middle two. The floor of 1e-9 keeps the divisions below from dividing
            // by zero.
            const double seconds = std::max(passes[passes.size() / 2], 1e-9);
            const double cpu = std::max(cpu_passes[cpu_passes.size() / 2], 1e-9);
            const auto files = std::int64_t(set.paths.size());
            out(pad(set.format->ext, 8) + lpad(QString::number(files), 7) + lpad(fixed(double(set.bytes) / 1e6, 2), 9) +
                lpad(QString::number(entries), 9) + lpad(QString::number(empty_files), 7) +
                lpad(fixed(double(text) / 1e6, 2), 9) + lpad(fixed(seconds, 3), 9) +
                lpad(fixed(double(set.bytes) / 1e6 / seconds, 1), 11) + lpad(fixed(double(files) / seconds, 0), 11) +
                lpad(fixed(double(text) / 1e6 / seconds, 1), 11) + cpu_columns(cpu, set.bytes));
            if (entries == 0) missing << set.format->ext;
            total_cpu += cpu;
            // Sums the medians, so the last row's rates are total work over total time: 10 MB in 1
            // s plus 10 MB in 4 s gives 4 MB/s, not the average of 10 and 2.5.
            total_s += seconds, total_bytes += set.bytes, total_files += files, total_entries += entries, total_text += text;
        }
        // The blank cell keeps the later columns aligned, as empty files are not totalled.
        out(pad(QStringLiteral("all"), 8) + lpad(QString::number(total_files), 7) +
            lpad(fixed(double(total_bytes) / 1e6, 2), 9) + lpad(QString::number(total_entries), 9) + lpad(QString(), 7) +
            lpad(fixed(double(total_text) / 1e6, 2), 9) + lpad(fixed(total_s, 3), 9) +
            lpad(fixed(double(total_bytes) / 1e6 / total_s, 1), 11) + lpad(fixed(double(total_files) / total_s, 0), 11) +
            lpad(fixed(double(total_text) / 1e6 / total_s, 1), 11) + cpu_columns(total_cpu, total_bytes));
        // This is only a remark; the exit code stays 0.
        if (!missing.isEmpty())
            out(QStringLiteral("note: no entries at all for %1: the extractor is missing or failed on every file, so its"
                               " figures measure only the dispatch")
                    .arg(missing.join(QStringLiteral(", "))));
    } catch (const std::exception& e) {
        note(QStringLiteral("bench_extract failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}
