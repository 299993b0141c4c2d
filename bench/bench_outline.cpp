// Time to the detail panel's "文档结构" text for large workbooks. See README.md.
//
// A large .xlsx (sheets of numbers and text with a big shared-strings part) and a large .xls with
// many sheets are generated, then document_structure_text is timed on each, as the panel calls it
// on every selection of such a file.

#include "bench_common.h"
#include "catalogue_generator.h"

#include "../tests/core/xls_builder.h"

#include "app/formats/zip_archive.h"
#include "app/services/document_outline.h"
#include "app/services/document_outline_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

using namespace veskar;
using namespace veskar::bench;

// Sizes are in megabytes of 1,000,000 bytes and aim at the size of the finished file. Both sheet
// counts must be at least 1, because the writers divide the target size by them.
struct Options {
    double xlsx_mb = 50;
    int xlsx_sheets = 12;
    double xls_mb = 30;
    int xls_sheets = 60;
    int repetitions = 7;
    // Empty means a temporary folder that goes away with its files at the end of the run. A folder
    // named here is created if needed and keeps both workbooks.
    QString keep_dir;
};

void usage() {
    note(QStringLiteral("usage: bench_outline [--xlsx-mb M] [--xlsx-sheets N] [--xls-mb M] [--xls-sheets N] "
                        "[--reps R] [--keep DIR] [--quick]"));
}

// Counts from 1 in letters without a zero digit, hence the c - 1 in both places. For 28, (28 - 1)
// % 26 = 1 gives B, then (28 - 1) / 26 = 1 gives A, so the name is AB; 26 gives Z and 27 gives AA.
// Zero yields an empty name.
QString column_name(int column) {
    QString name;
    for (int c = column; c > 0; c = (c - 1) / 26) name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// Numbers of nine digits with three decimals, as a ledger holds them; they compress about as
// badly as real sheets do.
QByteArray number_text(Rng& rng) {
    return QByteArray::number(qlonglong(rng.below(1'000'000'000))) + '.' +
           QByteArray::number(qlonglong(rng.below(1000)));
}

// Builds the package part by part and returns its size on disk, which only comes near the target.
// The target is turned into an amount of uncompressed XML for each sheet: 50 MB over 12 sheets is
// 50,000,000 * 17 / 5 / 12 = 14,166,666 bytes.
std::int64_t write_xlsx(const QString& path, std::int64_t target_bytes, int sheets) {
    const QString sheet_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString rel_ns = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    const QString pkg_ns = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
    constexpr int COLUMNS = 12;
    // Both the number of shared strings written and the limit for the indexes drawn in the cells.
    // The two uses have to agree, or cells could point past the end of the table.
    constexpr int STRINGS = 200'000;
    // Deflate shrinks the sheets about 3.4 times; the shared strings add about 2.5 MB.
    const std::int64_t sheet_xml_bytes = target_bytes * 17 / 5 / sheets;
    formats::ZipWriter zip(path);
    zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
    zip.add(QStringLiteral("_rels/.rels"),
            QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"r1\" Type=\"%2/officeDocument\" "
                           "Target=\"xl/workbook.xml\"/></Relationships>").arg(pkg_ns, rel_ns).toUtf8());
    // The two lists grow in step: the entry with r:id "s3" in the workbook finds its part through
    // the relationship with Id "s3". The id patterns must stay the same in both, and the targets
    // are relative to the xl folder.
    QString list;
    QString rels = QStringLiteral("<Relationship Id=\"t1\" Type=\"%1/sharedStrings\" Target=\"sharedStrings.xml\"/>").arg(rel_ns);
    for (int s = 0; s < sheets; ++s) {
        // Each sheet draws from a generator of its own, keyed by the sheet's number, so its values
        // do not depend on how much the sheets before it have drawn.
        Rng rng(DEFAULT_SEED, 40, std::uint64_t(s));
        QByteArray rows;
        // The loop below stops only after a whole row, so the text overshoots the target by up to
        // one row of twelve cells. The extra 4096 bytes take that up without growing the buffer
        // again.
        rows.reserve(sheet_xml_bytes + 4096);
        int row = 0;
        while (rows.size() < sheet_xml_bytes) {
            ++row;
            rows += "<row r=\"" + QByteArray::number(row) + "\">";
            for (int c = 1; c <= COLUMNS; ++c) {
                const QByteArray ref = column_name(c).toLatin1() + QByteArray::number(row);
                // Columns 1, 5 and 9 (A, E and I) hold text: t="s" says that the value is an index
                // into the shared strings. The other columns hold plain numbers.
                if (c % 4 == 1)
                    rows += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(qlonglong(rng.below(STRINGS))) + "</v></c>";
                else
                    rows += "<c r=\"" + ref + "\"><v>" + number_text(rng) + "</v></c>";
            }
            rows += "</row>";
        }
        // Put together after the rows because the dimension needs the number of the last row. With
        // twelve columns and 20,000 rows it reads A1:L20000.
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
                                sheet_ns.toUtf8() + "\"><sheetPr/><dimension ref=\"A1:" + column_name(COLUMNS).toLatin1() +
                                QByteArray::number(row) + "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                                "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
        zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(s + 1), head + rows + "</sheetData></worksheet>");
        // A single arg call replaces every %1, so the sheet's name, its sheetId and its
        // relationship id all carry the same number.
        list += QStringLiteral("<sheet name=\"明细%1\" sheetId=\"%1\" r:id=\"s%1\"/>").arg(s + 1);
        rels += QStringLiteral("<Relationship Id=\"s%1\" Type=\"%2/worksheet\" Target=\"worksheets/sheet%1.xml\"/>")
                    .arg(s + 1).arg(rel_ns);
    }
    {
        // The block frees the builder and the joined strings before the remaining parts are
        // written.
        Rng rng(DEFAULT_SEED, 41, 0);
        TextBuilder builder(rng, style_for(rng));
        QString strings;
        for (int i = 0; i < STRINGS; ++i) {
            QString text;
            builder.append(text, 40, 40);
            strings += QStringLiteral("<si><t>") + text + QStringLiteral("</t></si>");
        }
        // The strings go in with the last arg call. Put in earlier, a percent sign followed by a
        // digit in the text would be taken for a place marker by the next call.
        zip.add(QStringLiteral("xl/sharedStrings.xml"),
                QStringLiteral("<sst xmlns=\"%1\" count=\"%2\" uniqueCount=\"%2\">%3</sst>").arg(sheet_ns).arg(STRINGS).arg(strings).toUtf8());
    }
    // The workbook and its relationships can be added only now, since list and rels are complete
    // only after the last sheet.
    zip.add(QStringLiteral("xl/workbook.xml"),
            QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>").arg(sheet_ns, rel_ns, list).toUtf8());
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
            QStringLiteral("<Relationships xmlns=\"%1\">%2</Relationships>").arg(pkg_ns, rels).toUtf8());
    // The archive has to be closed before its size is read, so that the figure is that of the
    // finished file.
    zip.close();
    return QFileInfo(path).size();
}

std::int64_t write_xls(const QString& path, std::int64_t target_bytes, int sheets) {
    namespace xls = test::xls;
    QList<xls::Sheet> list;
    const std::int64_t per_sheet = target_bytes / sheets;
    for (int s = 0; s < sheets; ++s) {
        Rng rng(DEFAULT_SEED, 42, std::uint64_t(s));
        QByteArray records;
        records.reserve(per_sheet + 1024);
        // Rows of numbers with a text label every eighth cell, and a few cells with formatting only.
        for (int row = 0; records.size() < per_sheet && row < 65536; ++row) {
            for (int column = 0; column < 24; ++column) {
                if (column % 8 == 0)
                    records += xls::label(row, column, QStringLiteral("项目%1").arg(rng.below(100000)));
                else
                    records += xls::number(row, column, double(rng.below(1'000'000'000)) / 1000.0);
            }
            // Rows 0, 50, 100 and so on get a cell without a value in column 30, beyond the last
            // filled column 23. It stretches the sheet's used width past its data.
            if (row % 50 == 0) records += xls::blank(row, 30);
        }
        list.append({QStringLiteral("表%1").arg(s + 1), records});
    }
    // The workbook is assembled whole in memory before it is written, so a large target also
    // raises the peak memory printed at the end.
    bench::detail::write_file(path, xls::xls_file(xls::workbook_stream(list)));
    return QFileInfo(path).size();
}

// The first three figures are wall time, the last is the median CPU time. time_outline fills the
// struct by position, so the order of the fields matters.
struct Timing {
    double median_ms = 0;
    double min_ms = 0;
    double max_ms = 0;
    double cpu_ms = 0;
};

// Runs the outline repeatedly on one file and leaves the text of the last run in text. At least
// one repetition is required, since the results are read from the sorted lists without a check for
// empty ones; main sees to that.
Timing time_outline(const QString& path, int repetitions, QString& text) {
    const outline::MediaExtensions media;
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int r = 0; r < repetitions; ++r) {
        // The CPU clock is read outside the wall-clock interval, so that reading it does not count
        // towards the wall time.
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        text = outline::document_structure_text(path, media);
        wall.push_back(seconds_since(start) * 1000);
        cpu.push_back((cpu_seconds() - cpu_start) * 1000);
    }
    // Wall and CPU times are sorted separately, so the two medians may come from different runs.
    // Of 7 runs the median is index 3, the fourth value; of an even number it is the upper of the
    // two middle ones.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.front(), wall.back(), cpu[cpu.size() / 2]};
}

}  // namespace

// Exit codes: 0 for a finished run or a request for help, 1 when an exception ended the run, 2 for
// wrong arguments.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options options;
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // Options apply from left to right, so --quick overwrites sizes given before it and is itself
    // changed by those after it. An option that lacks its value fails the i + 1 test and ends in
    // the usage branch.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Starts as true so that --keep and --quick, which parse no number, pass the check at the
        // end of the loop.
        bool ok = true;
        if (arg == QLatin1String("--xlsx-mb") && i + 1 < args.size()) options.xlsx_mb = args.at(++i).toDouble(&ok);
        else if (arg == QLatin1String("--xlsx-sheets") && i + 1 < args.size()) options.xlsx_sheets = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--xls-mb") && i + 1 < args.size()) options.xls_mb = args.at(++i).toDouble(&ok);
        else if (arg == QLatin1String("--xls-sheets") && i + 1 < args.size()) options.xls_sheets = args.at(++i).toInt(&ok);
        else if (arg == QLatin1String("--reps") && i + 1 < args.size()) options.repetitions = std::max(1, args.at(++i).toInt(&ok));
        else if (arg == QLatin1String("--keep") && i + 1 < args.size()) options.keep_dir = args.at(++i);
        else if (arg == QLatin1String("--quick")) options.xlsx_mb = 5, options.xls_mb = 3, options.repetitions = 3;
        else {
            usage();
            return arg == QLatin1String("--help") || arg == QLatin1String("-h") ? 0 : 2;
        }
        // Checked after each argument. A sheet count of zero must not get through, because the
        // writers would divide by it.
        if (!ok || options.xlsx_mb <= 0 || options.xls_mb <= 0 || options.xlsx_sheets < 1 || options.xls_sheets < 1) {
            usage();
            return 2;
        }
    }

    try {
        out(QStringLiteral("load average at start: %1").arg(load_average()));
        // Created even when --keep is given, though unused then. It is removed when the try block
        // ends, also by an exception.
        QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/veskar-bench-outline-XXXXXX"));
        const QString root = options.keep_dir.isEmpty() ? temporary.path() : options.keep_dir;
        // The root is empty when the temporary folder could not be created, as path() then returns
        // an empty string.
        if (root.isEmpty() || !QDir().mkpath(root)) throw std::runtime_error("cannot create the output folder");
        const QString xlsx = QDir(root).filePath(QStringLiteral("large.xlsx"));
        const QString xls = QDir(root).filePath(QStringLiteral("large.xls"));

        auto started = Clock::now();
        const std::int64_t xlsx_bytes = write_xlsx(xlsx, std::int64_t(options.xlsx_mb * 1e6), options.xlsx_sheets);
        // The first arg call fills %1 and %2 together; each later call then fills the lowest
        // marker left, here %3 and %4. The time covers generating the content as well as writing
        // it.
        out(QStringLiteral("wrote %1: %2 MB, %3 sheets, in %4 s")
                .arg(QFileInfo(xlsx).fileName(), fixed(double(xlsx_bytes) / 1e6, 1))
                .arg(options.xlsx_sheets)
                .arg(fixed(seconds_since(started), 1)));
        started = Clock::now();
        const std::int64_t xls_bytes = write_xls(xls, std::int64_t(options.xls_mb * 1e6), options.xls_sheets);
        out(QStringLiteral("wrote %1: %2 MB, %3 sheets, in %4 s")
                .arg(QFileInfo(xls).fileName(), fixed(double(xls_bytes) / 1e6, 1))
                .arg(options.xls_sheets)
                .arg(fixed(seconds_since(started), 1)));

        out(QStringLiteral("document_structure_text, %1 runs each (files warm in the system's cache)")
                .arg(options.repetitions));
        out(QStringLiteral("file          MB   median ms   min ms   max ms   CPU ms  first line"));
        for (const QString& path : {xlsx, xls}) {
            QString text;
            const Timing timing = time_outline(path, options.repetitions, text);
            // The last column shows the first two lines of the text, joined by a bar, so that a
            // reader can see what was timed.
            out(QFileInfo(path).fileName().leftJustified(10) + lpad(fixed(double(QFileInfo(path).size()) / 1e6, 1), 6) +
                lpad(fixed(timing.median_ms, 1), 12) + lpad(fixed(timing.min_ms, 1), 9) +
                lpad(fixed(timing.max_ms, 1), 9) + lpad(fixed(timing.cpu_ms, 1), 9) + QStringLiteral("  ") +
                text.section(QLatin1Char('\n'), 0, 1).replace(QLatin1Char('\n'), QStringLiteral(" | ")));
        }

        // Through the loader, as the panel uses it: the time the window's thread spends in the
        // request, and the time until the text arrives.
        out(QStringLiteral("through DocumentOutlineLoader (median of %1): request returns / text arrives").arg(options.repetitions));
        // One loader serves both files and all repetitions, so anything it keeps from one request
        // to the next shows in the medians.
        outline::DocumentOutlineLoader loader{outline::MediaExtensions{}};
        for (const QString& path : {xlsx, xls}) {
            std::vector<double> returned;
            std::vector<double> arrived;
            for (int r = 0; r < options.repetitions; ++r) {
                // A new event loop for each run. When it is destroyed its connection goes too, so
                // a ready signal can end only the loop of the current run.
                QEventLoop loop;
                QObject::connect(&loader, &outline::DocumentOutlineLoader::ready, &loop, &QEventLoop::quit);
                const auto start = Clock::now();
                // A value returned here is the answer itself, so there is nothing to wait for and
                // the event loop is not entered. Otherwise exec runs until ready arrives, with no
                // time limit.
                const bool at_once = loader.request(path).has_value();
                returned.push_back(seconds_since(start) * 1000);
                if (!at_once) loop.exec();
                // Counted from the same start as the figure above, so it includes the time of the
                // request. When the answer came at once the two are almost equal.
                arrived.push_back(seconds_since(start) * 1000);
            }
            std::sort(returned.begin(), returned.end());
            std::sort(arrived.begin(), arrived.end());
            out(QFileInfo(path).fileName().leftJustified(10) + lpad(fixed(returned[returned.size() / 2], 2), 12) +
                QStringLiteral(" ms") + lpad(fixed(arrived[arrived.size() / 2], 1), 12) + QStringLiteral(" ms"));
        }
        out(QStringLiteral("load average at end: %1; peak memory %2 MB")
                .arg(load_average(), fixed(peak_rss_mb(), 0)));
    } catch (const std::exception& error) {
        note(QStringLiteral("bench_outline failed: %1").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    return 0;
}
