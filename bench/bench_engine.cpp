// Scan throughput and search latency of the catalogue engine, in one run. See README.md.

#include "bench_common.h"
#include "catalogue_generator.h"
#include "document_writers.h"

#include "app/application.h"
#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/platform/platform.h"
#include "app/search/result_sorting.h"
#include "app/search/search_index.h"
#include "app/ui/results/file_types.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/results/type_filters.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace veskar;
using namespace veskar::bench;

// Settings of one run, filled by parse(). files and content_mb size the search catalogue,
// scan_files and office_files the trees that run_scan() writes. A 0 in names_only_files,
// office_files or sampled leaves that part out, and so does an empty today_cli.
struct Options {
    std::int64_t files = 100'000;
    std::int64_t content_mb = 300;
    std::int64_t scan_files = 20'000;
    int repetitions = 5;
    QString cache_dir;
    bool regenerate = false;
    bool scan = true;
    bool search = true;
    std::int64_t names_only_files = 0;
    std::int64_t office_files = 2'000;
    QString today_cli;
    std::int64_t sampled = 40;
    // When false, the SQL query is not run for any keyword. Its columns then print as 0, because
    // median() and p95() return 0 for an empty list, and no answers are compared.
    bool literal = true;
};

// Left-aligns text in a number of terminal columns. Code units from 0x1100 up count as two, so 项目
// takes 4 columns and a width of 15 adds 11 blanks. Text that is already wider is returned whole,
// since max() stops at 0.
QString pad(const QString& text, int width) {
    // Chinese characters take two columns on a terminal.
    int columns = 0;
    for (const QChar c : text) columns += c.unicode() >= 0x1100 ? 2 : 1;
    return text + QString(std::max(0, width - columns), QLatin1Char(' '));
}

// Decimal megabytes: 1,500,000 bytes print as 1.5 MB. The memory figures further down divide by
// 1048576 instead, so the two kinds cannot be compared digit for digit.
QString megabytes(double bytes) { return fixed(bytes / 1e6, 1) + QStringLiteral(" MB"); }

// Returns the first column of the first row. The statement must yield a row, as an aggregate
// without GROUP BY does even over an empty table. SUM over no rows is NULL, which becomes 0 here,
// so a catalogue without content counts 0 characters.
std::int64_t scalar(db::Connection& conn, const char* sql) {
    auto query = conn.query(sql);
    query->step();
    return query->is_null(0) ? 0 : query->int64(0);
}

void usage() {
    out(QStringLiteral(
        "usage: bench_engine [--files N] [--content-mb M] [--scan-files N] [--reps R] [--keep DIR]\n"
        "                    [--names-only N] [--sampled K] [--office-files N] [--today-cli P]\n"
        "                    [--regenerate] [--quick] [--scan-only | --search-only]\n"
        "  --files N        files in the search catalogue (default 100000)\n"
        "  --content-mb M   content text in the search catalogue, MB of UTF-8 (default 300)\n"
        "  --scan-files N   files in each scanned tree (default 20000)\n"
        "  --reps R         runs of the SQL query per keyword (default 5; the search from memory runs\n"
        "                   at least 20 times)\n"
        "  --names-only N   also a catalogue of N files without content rows (names and paths only)\n"
        "  --office-files N office documents in the third scanned tree (default 2000)\n"
        "  --today-cli P    also scan every tree with another build's veskar-cli (the code before), for\n"
        "                   the figures of today beside this build's\n"
        "  --sampled K      keywords cut from the stored text, compared with the SQL query (default 40)\n"
        "  --no-literal     skip the SQL query (and the comparison with it): the search from memory only\n"
        "  --keep DIR       folder where generated catalogues are kept and reused\n"
        "                   (default: veskar-bench-cache in the temporary folder)\n"
        "  --regenerate     build the catalogue again even when a kept one exists\n"
        "  --quick          small smoke run: 5000 files, 15 MB, 2000 scanned files, 3 runs"));
}

// Takes the arguments in order, so a later one wins: --quick --files 9000 keeps 9000 files, while
// --files 9000 --quick ends with 5000. Returns false after printing the help, which tells main()
// to stop with code 0. A wrong option or value throws std::invalid_argument, which main() answers
// with the usage and code 2.
bool parse(const QStringList& args, Options& options) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Reads the argument after the option and moves i past it, so the loop does not take the
        // value for an option. ok stays false when nothing follows, so a missing value, a
        // non-number and a negative number all end in the same exception.
        auto number = [&](std::int64_t& target) {
            bool ok = false;
            if (i + 1 < args.size()) target = args.at(++i).toLongLong(&ok);
            if (!ok || target < 0) throw std::invalid_argument("bad value for " + arg.toStdString());
        };
        if (arg == QLatin1String("--files")) number(options.files);
        else if (arg == QLatin1String("--content-mb")) number(options.content_mb);
        else if (arg == QLatin1String("--scan-files")) number(options.scan_files);
        else if (arg == QLatin1String("--names-only")) number(options.names_only_files);
        else if (arg == QLatin1String("--office-files")) number(options.office_files);
        else if (arg == QLatin1String("--today-cli")) {
            if (i + 1 >= args.size()) throw std::invalid_argument("--today-cli needs a program");
            options.today_cli = args.at(++i);
        }
        else if (arg == QLatin1String("--sampled")) number(options.sampled);
        else if (arg == QLatin1String("--reps")) {
            // Goes through a 64-bit local because number() writes that type and repetitions is an
            // int. At least one run is kept, so --reps 0 becomes 1.
            std::int64_t reps = 0;
            number(reps);
            options.repetitions = int(std::max<std::int64_t>(1, reps));
        } else if (arg == QLatin1String("--keep")) {
            if (i + 1 >= args.size()) throw std::invalid_argument("--keep needs a folder");
            options.cache_dir = args.at(++i);
        } else if (arg == QLatin1String("--regenerate")) options.regenerate = true;
        else if (arg == QLatin1String("--no-literal")) options.literal = false;
        else if (arg == QLatin1String("--scan-only")) options.search = false;
        else if (arg == QLatin1String("--search-only")) options.scan = false;
        else if (arg == QLatin1String("--quick")) {
            // Replaces these six values only. The cache folder, the names-only count and the
            // choice of scan or search stay as the other arguments set them.
            options.files = 5'000;
            options.content_mb = 15;
            options.scan_files = 2'000;
            options.office_files = 200;
            options.repetitions = 3;
            options.sampled = 10;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return false;
        } else {
            throw std::invalid_argument("unknown option " + arg.toStdString());
        }
    }
    // Filled in after the loop, so --keep may stand anywhere. Unlike the scratch folder made in
    // main(), this one outlives the run, which is what lets a later run reuse a catalogue.
    if (options.cache_dir.isEmpty()) options.cache_dir = QDir::tempPath() + QStringLiteral("/veskar-bench-cache");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scan throughput

struct Timing {
    // Both in seconds. cpu is a difference of two readings around the work, so set-up done before
    // the first reading is not in it.
    double wall = 0, cpu = 0;
    // Files handled in that time. A count of 0 also marks a measurement that was not made, which
    // run_scan() prints as a dash.
    std::int64_t files = 0;
    // 2000 files in 0.5 s give 4000 per second. The lower bound of 1e-9 s keeps a time of zero
    // from being a divisor, here and in cpu_rate().
    double rate() const { return double(files) / std::max(wall, 1e-9); }
    double cpu_rate() const { return double(files) / std::max(cpu, 1e-9); }
};

// What the disk and the file system allow at best: list every folder, stat every file, and (for
// the second figure) read every byte, without any catalogue work.
std::pair<Timing, Timing> physical_floor(const QString& root) {
    std::pair<Timing, Timing> floor;
    // Two separate walks over the same tree: pass 0 lists and stats into floor.first, pass 1 also
    // reads and goes into floor.second. The second figure therefore holds the whole cost, not just
    // the reading added to the first.
    for (int read = 0; read < 2; ++read) {
        Timing& t = read ? floor.second : floor.first;
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        // One buffer of 65536 bytes serves all files of a pass, so the reading is measured without
        // an allocation for each file.
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        platform::walk_files(root, [&](const QString& path) {
            // Files that settings does not support are neither read nor counted, so the rate is
            // one of supported regular files.
            if (!settings::is_supported_file(path)) return;
            const platform::FileStat stat = platform::stat_file(path);
            if (!stat.is_regular_file) return;
            if (read) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    while (file.read(buffer.data(), buffer.size()) > 0) {}
            }
            ++t.files;
        });
        t.wall = seconds_since(t0);
        t.cpu = cpu_seconds() - cpu0;
    }
    return floor;
}

// A scan and a rescan of the tree into a fresh catalogue, in this process.
// With the index loaded, *listing gets the time of the first search's preparation after the
// scans (the scans leave their names and texts to be added to the lists then).
std::pair<Timing, Timing> scan_twice(const QString& root, const QString& db, bool index_loaded, std::int64_t* rows,
                                     Timing* listing = nullptr) {
    // db should name a file that does not exist yet. With a filled catalogue the first pass would
    // already be a rescan.
    auto app = build_application(db, false);
    // Done before the clocks start, so loading the index is not charged to the first scan. What
    // the timings then show is the extra work of scanning while a loaded index follows the writes.
    if (index_loaded) app->indexing_service->prepare_search();
    std::pair<Timing, Timing> result;
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes use the same catalogue and application: pass 0 adds the files, pass 1 finds
        // them already there.
        Timing& t = pass ? result.second : result.first;
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        t.files = app->indexing_service->index_directory(root);
        t.wall = seconds_since(t0);
        t.cpu = cpu_seconds() - cpu0;
    }
    // If the index had stopped following, the timings would no longer contain the work they are
    // meant to show, so the reader is warned. The figures are still returned.
    if (index_loaded && !app->file_index_repository->search_index().following_writes())
        note(QStringLiteral("warning: the search index stopped following the scans of %1").arg(root));
    if (index_loaded && listing) {
        // Timed apart from the scans, because this work falls on the first search after them and
        // would otherwise appear in neither figure.
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        app->indexing_service->prepare_search();
        listing->wall = seconds_since(t0);
        listing->cpu = cpu_seconds() - cpu0;
    }
    // Counted after both passes. run_scan() compares this number between the catalogue scanned
    // without the index and the one scanned with it.
    if (rows) *rows = scalar(*app->connection, "SELECT COUNT(*) FROM file_content_index");
    return result;
}

// The same with another build's command-line tool ("today": the code before this work), timed from
// outside; CPU is the child's.
std::pair<Timing, Timing> scan_twice_with(const QString& cli, const QString& root, const QString& db) {
    std::pair<Timing, Timing> result;
    for (int pass = 0; pass < 2; ++pass) {
        Timing& t = pass ? result.second : result.first;
        // RUSAGE_CHILDREN adds up the children that have ended and been waited for. The difference
        // between two readings around one process is its CPU time, as long as no other child ends
        // in between.
        rusage before{};
        getrusage(RUSAGE_CHILDREN, &before);
        const auto t0 = Clock::now();
        QProcess process;
        process.start(cli, {QStringLiteral("--db"), db, QStringLiteral("index"), root});
        // Waits without a time limit. The second reading has to follow this line, since a child
        // that still runs is not yet in the children's sum.
        process.waitForFinished(-1);
        t.wall = seconds_since(t0);
        rusage after{};
        getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        t.cpu = seconds(after) - seconds(before);
        // The tool's whole standard output must be the file count. Any other text converts to 0,
        // and the table then shows a dash for that pass.
        t.files = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toLongLong();
        if (process.exitCode() != 0)
            note(QStringLiteral("warning: %1 failed: %2").arg(cli, QString::fromUtf8(process.readAllStandardError())));
    }
    return result;
}

// Prints the scan table. Each tree is written, walked for the floor, scanned without and with the
// index, scanned by the other tool if one was named, then printed and deleted. The floor walk
// reads every supported file before the first scan, so the scans that follow work from a warm
// cache, as the heading says.
void run_scan(const Options& options, const QString& work) {
    out(QStringLiteral("\n== Scan throughput: IndexingService::index_directory, one transaction per scan: a first scan "
                       "into a fresh catalogue (every file added), then a rescan of the unchanged tree (every file "
                       "written again, its text extracted again)"));
    out(QStringLiteral("   files/s by wall time and by process CPU time; floor: list and stat every file, then also "
                       "read every byte (warm cache); now: this build without and with the search index following "
                       "the writes%1")
            .arg(options.today_cli.isEmpty() ? QString()
                                             : QStringLiteral("; today: %1 run on the same tree").arg(options.today_cli)));
    // The widths must match those of the rows below: 27, 7 and 10, then eight columns of 9. The
    // second heading line spans them in groups: 17 is 7 + 10, 18 is two columns of 9, and 27 is
    // three.
    out(pad(QStringLiteral("tree"), 27) + lpad(QStringLiteral("files"), 7) + lpad(QStringLiteral("on disk"), 10) +
        lpad(QStringLiteral("stat"), 9) + lpad(QStringLiteral("+read"), 9) + lpad(QStringLiteral("today"), 9) +
        lpad(QStringLiteral("now"), 9) + lpad(QStringLiteral("+index"), 9) + lpad(QStringLiteral("today"), 9) +
        lpad(QStringLiteral("now"), 9) + lpad(QStringLiteral("+index"), 9));
    out(pad(QString(), 27) + lpad(QString(), 17) + lpad(QStringLiteral("floor"), 18) +
        lpad(QStringLiteral("first scan"), 27) + lpad(QStringLiteral("rescan"), 27));

    // One tree of the table: its label, its folder below the scratch folder, its file count and
    // the function that writes it. The folder name also goes into the names of the databases, so
    // it has to differ between kinds.
    struct Kind {
        QString name;
        QString folder;
        std::int64_t files;
        std::function<TreeStats(const QString&, std::int64_t)> write;
    };
    // The writers get a fixed seed, so the trees can be made again for another run; the digest
    // printed below lets two runs be compared. The office writer's third argument grows with the
    // count: 2000 documents pass 24,000,000.
    const std::vector<Kind> kinds = {
        {QStringLiteral("metadata-only (media etc.)"), QStringLiteral("metadata"), options.scan_files,
         [](const QString& root, std::int64_t n) { return write_metadata_tree(root, n, DEFAULT_SEED); }},
        {QStringLiteral("small text (.txt/.csv)"), QStringLiteral("text"), options.scan_files,
         [](const QString& root, std::int64_t n) { return write_text_tree(root, n, DEFAULT_SEED); }},
        {QStringLiteral("office documents"), QStringLiteral("office"), options.office_files,
         [](const QString& root, std::int64_t n) { return write_office_tree(root, n, n * 12'000, DEFAULT_SEED); }},
    };
    for (const Kind& kind : kinds) {
        // A count of 0 leaves the tree out, as with --office-files 0.
        if (kind.files <= 0) continue;
        const QString root = work + QLatin1Char('/') + kind.folder;
        auto started = Clock::now();
        const TreeStats tree = kind.write(root, kind.files);
        const double write_s = seconds_since(started);
        const auto floor = physical_floor(root);
        std::int64_t rows = 0, rows_indexed = 0;
        // Each scan variant gets a database of its own, so every first scan starts from an empty
        // catalogue and none profits from the rows of another.
        const auto now = scan_twice(root, work + QStringLiteral("/%1-now.db").arg(kind.folder), false, &rows);
        Timing listing;
        const auto indexed =
            scan_twice(root, work + QStringLiteral("/%1-index.db").arg(kind.folder), true, &rows_indexed, &listing);
        // Stays zero without --today-cli, so its columns show dashes.
        std::pair<Timing, Timing> today;
        if (!options.today_cli.isEmpty())
            today = scan_twice_with(options.today_cli, root, work + QStringLiteral("/%1-today.db").arg(kind.folder));
        const auto rate = [](const Timing& t, bool cpu) {
            if (t.files == 0) return QStringLiteral("-");
            return fixed(cpu ? t.cpu_rate() : t.rate(), 0);
        };
        // Two lines from the same timings: the first has the tree's name, size and wall rates, the
        // second the CPU rates, with the count and size left blank.
        for (int cpu = 0; cpu < 2; ++cpu) {
            out(pad(cpu ? QStringLiteral("  (CPU)") : kind.name, 27) +
                lpad(cpu ? QString() : QString::number(tree.files), 7) + lpad(cpu ? QString() : megabytes(double(tree.bytes)), 10) +
                lpad(rate(floor.first, cpu), 9) + lpad(rate(floor.second, cpu), 9) + lpad(rate(today.first, cpu), 9) +
                lpad(rate(now.first, cpu), 9) + lpad(rate(indexed.first, cpu), 9) + lpad(rate(today.second, cpu), 9) +
                lpad(rate(now.second, cpu), 9) + lpad(rate(indexed.second, cpu), 9));
        }
        // Extra time in percent: 2.0 s without and 2.5 s with the index give (2.5 / 2.0 - 1) * 100
        // = 25. A negative figure means that the run with the index was the quicker one.
        const auto slower = [](const Timing& without, const Timing& with) {
            return fixed((with.wall / std::max(without.wall, 1e-9) - 1) * 100, 0) + QStringLiteral("% wall, ") +
                   fixed((with.cpu / std::max(without.cpu, 1e-9) - 1) * 100, 0) + QStringLiteral("% CPU");
        };
        out(QStringLiteral("   %1 files written in %2 s; %3 content rows; with the index following: first scan %4, "
                           "rescan %5; then the first search adds the scans' text to the lists in %6 ms wall, "
                           "%7 ms CPU; tree digest %8")
                .arg(tree.files)
                .arg(fixed(write_s, 1))
                .arg(rows)
                .arg(slower(now.first, indexed.first), slower(now.second, indexed.second),
                     fixed(listing.wall * 1000, 0), fixed(listing.cpu * 1000, 0), tree.digest));
        // The files written must equal the files indexed in both first scans, and both catalogues
        // must hold the same number of content rows. Otherwise the rates compare unequal work.
        // This warns without stopping the run.
        if (now.first.files != tree.files || indexed.first.files != tree.files || rows != rows_indexed)
            note(QStringLiteral("warning: %1 files written, %2 and %3 indexed, %4 and %5 content rows")
                     .arg(tree.files)
                     .arg(now.first.files)
                     .arg(indexed.first.files)
                     .arg(rows)
                     .arg(rows_indexed));
        if (kind.folder == QLatin1String("text") && rows == 0)
            out(QStringLiteral("   note: no content rows were written: text extraction is missing from this build,"
                               " so the text tree measured only the metadata path"));
        // The tree goes before the next one is written, so the scratch folder holds one tree at a
        // time. The databases stay until that folder is removed.
        QDir(root).removeRecursively();
    }
    out(QStringLiteral("   load average %1").arg(load_average()));
}

// ---------------------------------------------------------------------------------------------
// The search catalogue

struct CatalogueInfo {
    // The finished database. While it is being built it has another name, so this path is not
    // taken before the build is complete.
    QString path;
    QString summary;  // what the generator reported, kept beside the catalogue
    bool reused = false;
    // Seconds spent building. It stays 0 for a reused catalogue, and run_search() prints it only
    // for one that was built.
    double build_s = 0;
};

// Returns a catalogue for the parameters, kept or newly built. Reuse needs both the database and
// its summary, and the summary is written last, so a database without one is built again.
// --regenerate skips the reuse and replaces both.
CatalogueInfo prepare_catalogue(const Options& options, const CatalogueParams& params) {
    CatalogueInfo info;
    QDir().mkpath(options.cache_dir);
    // Generator version, seed, file count and content size are part of the name, so a change in
    // one of them leads to another file and not to an old catalogue. The size is in whole
    // millions: 300,000,000 bytes become c300mb.
    const QString base = options.cache_dir + QStringLiteral("/catalogue-g%1-s%2-f%3-c%4mb")
                                                 .arg(GENERATOR_VERSION)
                                                 .arg(params.seed, 0, 16)
                                                 .arg(params.files)
                                                 .arg(params.content_bytes / 1'000'000);
    info.path = base + QStringLiteral(".db");
    const QString summary_path = base + QStringLiteral(".txt");
    if (!options.regenerate && QFileInfo::exists(info.path) && QFileInfo::exists(summary_path)) {
        QFile file(summary_path);
        // If the summary cannot be opened, control falls through to a new build.
        if (file.open(QIODevice::ReadOnly)) {
            info.summary = QString::fromUtf8(file.readAll()).trimmed();
            info.reused = true;
            return info;
        }
    }

    // Built under a temporary name and renamed when complete, so an interrupted run leaves
    // nothing that a later run would take for a finished catalogue.
    const QString partial = base + QStringLiteral(".partial.db");
    // A journal left by an interrupted build has to go with its database, because SQLite could
    // take it for the journal of the new file of that name and roll it back into it.
    for (const QString& stale : {partial, partial + QStringLiteral("-journal"), info.path, summary_path})
        QFile::remove(stale);
    note(QStringLiteral("generating the catalogue (%1 files, %2 MB of content) into %3 ...")
             .arg(params.files)
             .arg(params.content_bytes / 1'000'000)
             .arg(info.path));
    const auto started = Clock::now();
    CatalogueStats stats;
    {
        // The inner block ends the application, and with it the open database, before the file is
        // renamed.
        auto app = build_application(partial, false);
        stats = fill_catalogue(*app->file_index_repository, params, [](std::int64_t done, std::int64_t total) {
            // Reports at multiples of 100,000 and at the end, so 250,000 files bring their last
            // line at 250,000.
            if (done % 100000 == 0 || done == total) note(QStringLiteral("  %1 / %2 files").arg(done).arg(total));
        });
    }
    info.build_s = seconds_since(started);
    // QFile::rename() does not overwrite, which is another reason why the old database was removed
    // above. The exception reaches main(), which ends with code 1.
    if (!QFile::rename(partial, info.path)) throw std::runtime_error("cannot rename the generated catalogue");
    info.summary = QStringLiteral("files %1 (with content %2) in %3 library folders; content rows %4 (%5 at the "
                                  "20,000-character cap); content %6 bytes UTF-8, %7 characters; digest %8")
                       .arg(stats.files)
                       .arg(stats.files_with_content)
                       .arg(stats.directories)
                       .arg(stats.content_rows)
                       .arg(stats.rows_at_cap)
                       .arg(stats.content_bytes)
                       .arg(stats.content_chars)
                       .arg(stats.digest);
    // A summary that cannot be written does not stop this run. It only means that the next run
    // finds the pair incomplete and builds again.
    QFile file(summary_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(info.summary.toUtf8() + '\n');
    return info;
}

// ---------------------------------------------------------------------------------------------
// Search latency

struct KeywordClass {
    // Label of the row. The timings of all the class's keywords are pooled under it in the summary
    // table.
    QString name;
    QStringList keywords;
};

// Each class mixes frequent keywords, middling ones and one that never occurs (which forces the
// literal query through every content row).
std::vector<KeywordClass> keyword_classes() {
    // The empty keyword is a class of its own. The last two classes put % and _ into the keywords,
    // so the row-by-row comparison also covers how both searches treat these two characters.
    return {
        {QStringLiteral("empty"), {QString()}},
        {QStringLiteral("ASCII 1 char"), {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("J")}},
        {QStringLiteral("ASCII 2 chars"), {QStringLiteral("Q3"), QStringLiteral("db"), QStringLiteral("zq")}},
        {QStringLiteral("ASCII >=3 chars"),
         {QStringLiteral("the"), QStringLiteral("report"), QStringLiteral("quarterly"), QStringLiteral("lumvel"),
          QStringLiteral("zyxwvq")}},
        {QStringLiteral("Chinese 1 char"),
         {QStringLiteral("的"), QStringLiteral("报"), QStringLiteral("价"), QStringLiteral("龘")}},
        {QStringLiteral("Chinese 2 chars"),
         {QStringLiteral("项目"), QStringLiteral("合同"), QStringLiteral("绩效"), QStringLiteral("鲲鹏")}},
        {QStringLiteral("Chinese 4 chars"),
         {QStringLiteral("会议纪要"), QStringLiteral("科技创新"), QStringLiteral("一丝不苟"), QStringLiteral("画蛇添足")}},
        {QStringLiteral("mixed"),
         {QStringLiteral("Q3季度"), QStringLiteral("2023年"), QStringLiteral("report 报告"), QStringLiteral("IMG_2019"),
          QStringLiteral("蛇report")}},
        {QStringLiteral("with % or _"),
         {QStringLiteral("100%"), QStringLiteral("a_c"), QStringLiteral("file_name"), QStringLiteral("项目%管理"),
          QStringLiteral("会_纪"), QStringLiteral("the%report"), QStringLiteral("鲲%鹏")}},
        {QStringLiteral("only % and _"),
         {QStringLiteral("_"), QStringLiteral("%"), QStringLiteral("__"), QStringLiteral("%_%")}},
    };
}

// An even count gives the mean of the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. The
// list comes by value because run_search() goes on using its own after the call.
double median(std::vector<double> values) {
    if (values.empty()) return 0;  // a side that was not run
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank 95th percentile.
double p95(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Rounds 0.95 n up in whole numbers. 20 values give (1900 + 99) / 100 = 19, the second
    // largest; 5 values give 574 / 100 = 5, the largest. Short series therefore report their
    // maximum. The rank counts from 1, hence the - 1 below.
    const std::size_t rank = (values.size() * 95 + 99) / 100;
    return values[std::max<std::size_t>(rank, 1) - 1];
}

QString shown_keyword(const QString& keyword) {
    return keyword.isEmpty() ? QStringLiteral("(empty)") : QLatin1Char('"') + keyword + QLatin1Char('"');
}

// The literal query leaves the order open among hits of equal rank, time and name: such groups are
// compared as sets. Empty text when both answers agree.
QString compare_answers(const QList<FileSearchResult>& literal, const SearchResultList& indexed) {
    // The sizes must agree before anything else, since the loop below reads both lists at the same
    // positions.
    if (literal.size() != indexed.size())
        return QStringLiteral("%1 hits from the query, %2 from the index").arg(literal.size()).arg(indexed.size());
    // What must be equal in a hit: path, match summary, rank and id. The right file with another
    // rank or summary counts as a difference.
    auto key = [](const FileSearchResult& r) {
        return QStringLiteral("%1|%2|%3|%4").arg(r.file.file_path, r.match_summary).arg(r.match_rank).arg(r.file.id);
    };
    qsizetype i = 0;
    // Each turn takes one group i to j - 1 that ties on rank, time and name. If the first two of
    // three hits tie, the groups are 0..1 and 2..2. The limits come from the literal answer alone,
    // so a hit that the index puts into another group shows up as a difference.
    while (i < literal.size()) {
        qsizetype j = i + 1;
        while (j < literal.size() && literal.at(j).match_rank == literal.at(i).match_rank &&
               literal.at(j).file.modified_at == literal.at(i).file.modified_at &&
               literal.at(j).file.file_name == literal.at(i).file.file_name)
            ++j;
        QStringList a, b;
        for (qsizetype k = i; k < j; ++k) {
            a << key(literal.at(k));
            b << key(indexed.at(k));
        }
        a.sort();
        b.sort();
        if (a != b) return QStringLiteral("rows %1..%2 differ (%3 / %4)").arg(i).arg(j - 1).arg(a.first(), b.first());
        i = j;
    }
    return QString();
}

// Keywords cut from stored names and content, as a user might type them, some with a changed
// case, an _ or an inner %. Deterministic.
QStringList sampled_keywords(db::Connection& conn, int count) {
    QStringList texts;
    {
        // A remainder picks the rows, about one in 997: ids 1, 998, 1995 and so on.
        auto q = conn.query("SELECT file_name FROM indexed_files WHERE id % 997 = 1");
        while (q->step()) texts << q->text(0);
    }
    {
        // Cuts 40 characters at a place that changes with the id. For id 3 and a text of 1000
        // characters the start is 1 + 23757 % 960 = 718. max(1, ...) keeps the divisor positive
        // for short texts, which are then cut from their first character.
        auto q = conn.query("SELECT substr(content_text, 1 + (id * 7919) % max(1, length(content_text) - 40), 40) "
                            "FROM file_content_index WHERE id % 499 = 3");
        while (q->step()) texts << q->text(0);
    }
    // Fixed arguments make the draws below repeat from run to run, so a reported difference can be
    // produced again on the same catalogue.
    Rng rng(DEFAULT_SEED, 77, 0);
    QStringList keywords;
    // Goes on until count keywords are found; pieces thrown away below do not count, and the same
    // keyword may come up twice. With no texts at all it ends at once and returns an empty list.
    while (keywords.size() < count && !texts.isEmpty()) {
        const QString& text = texts.at(qsizetype(rng.below(std::uint64_t(texts.size()))));
        if (text.size() < 2) continue;
        // The length is 1 to 5 code units and no more than the text has. The start leaves room for
        // it: 12 units and a length of 5 allow starts from 0 to 7.
        const qsizetype length = 1 + qsizetype(rng.below(std::uint64_t(std::min<qsizetype>(5, text.size()))));
        const qsizetype start = qsizetype(rng.below(std::uint64_t(text.size() - length + 1)));
        QString keyword = text.mid(start, length).trimmed();
        // Trimming can leave nothing, and a cut can fall inside a surrogate pair and leave half a
        // character at either end. Such pieces are dropped.
        if (keyword.isEmpty() || keyword.front().isLowSurrogate() || keyword.back().isHighSurrogate()) continue;
        // Three of the five cases change the keyword. From report they make REPORT, r_port and
        // r%eport. The last two need more than two code units, so that the sign stands inside the
        // keyword and not at its end.
        switch (rng.below(5)) {
        case 0: keyword = keyword.toUpper(); break;
        case 1:
            if (keyword.size() > 2) keyword[1] = QLatin1Char('_');
            break;
        case 2:
            if (keyword.size() > 2) keyword.insert(1, QLatin1Char('%'));
            break;
        default: break;
        }
        keywords << keyword;
    }
    return keywords;
}

// One whole keystroke as the window runs it: the search, the type filter, the sort with the
// pinned files first, the table's model filled and the first row selected and centred.
double keystroke_ms(IndexingService& service, RecentActivityService& recent, ui::ResultTableWidget& table,
                    const QString& keyword,
                    const QString& filter, const QString& sort) {
    const auto t0 = Clock::now();
    const SearchResultList hits = service.match_files(keyword);
    // The opened times are fetched only for the one sort that uses them, so the other orders are
    // not charged for it.
    const QHash<QString, QString> opened =
        sort == SORT_LAST_OPENED ? recent.latest_opened_times() : QHash<QString, QString>();
    const SearchResultList shown = apply_sort(ui::apply_type_filter(hits, filter), keyword, sort, {}, opened);
    table.set_results(shown);
    // Without hits there is no first row to select, so this part is skipped and the time ends with
    // the filled model.
    if (!shown.isEmpty()) {
        const QModelIndex first = table.model()->index(0, 0);
        table.selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table.scrollTo(first, QAbstractItemView::PositionAtCenter);
    }
    // No events are processed here before the clock is read, so repainting that is merely queued
    // is not in the figure.
    return seconds_since(t0) * 1000.0;
}

// Resident anonymous memory of a process in MB (its heap and stacks, not the file cache it maps),
// or a negative value where it is not measured.
double rss_anon_mb(const QString& pid = QStringLiteral("self")) {
    // In a line such as "RssAnon: 204800 kB", mid(8) drops the label, the first word left is
    // 204800, and dividing by 1024 gives 200 MB. A process that has ended has no such file, which
    // gives -1.
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// One whole `veskar-cli` process: wall and CPU time, and its peak RssAnon sampled every few ms.
struct ChildRun {
    // The starting values also stand for failure: peak and exit code stay at -1 when the program
    // does not start, and on systems other than Linux, where run_cli() runs nothing.
    double wall_s = 0, cpu_s = 0, peak_anon_mb = -1;
    int exit_code = -1;
};

ChildRun run_cli(const QString& cli, const QStringList& args) {
    ChildRun run;
#if defined(Q_OS_LINUX)
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess process;
    // The output goes to the null device, so the child's time does not depend on how quickly this
    // process would read a pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const auto t0 = Clock::now();
    process.start(cli, args);
    // Leaves exit_code at -1, which the cold-start table marks as failed.
    if (!process.waitForStarted()) return run;
    // The loop below waits at most 3 ms at a time and takes a memory sample after each wait that
    // the child outlives. A child that ends within the first wait keeps a peak of -1, and a short
    // peak between two samples is not seen. A failed sample of -1 cannot lower the maximum.
    const QString pid = QString::number(process.processId());
    while (!process.waitForFinished(3)) run.peak_anon_mb = std::max(run.peak_anon_mb, rss_anon_mb(pid));
    run.wall_s = seconds_since(t0);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpu_s = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
    run.exit_code = process.exitCode();
#else
    Q_UNUSED(cli);
    Q_UNUSED(args);
#endif
    return run;
}

// The first answer after a start, as a whole process (`veskar-cli search KEYWORD`), with the index
// file present, absent and stale (another writer advanced the catalogue's generation); then a
// `--keywords` run over common keywords. The absent and stale starts build the index from the
// catalogue and write the file.
void run_cold_start(const QString& db_path, std::int64_t content_bytes) {
    // Looked for one folder above this program, not through PATH, so the tool measured is the one
    // from the same build folder.
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../veskar-cli");
    if (!QFileInfo(cli).isExecutable()) {
        out(QStringLiteral("\n   cold start: no veskar-cli beside build/bench, skipped"));
        return;
    }
    // Has to be the name under which the tool keeps its index beside the catalogue, because
    // deleting this file is what brings about the absent case.
    const QString index_file = db_path + QStringLiteral(".search-index");
    out(QStringLiteral("\n== Cold start to the first answer, whole process: veskar-cli --db CATALOGUE search 项目"));
    out(pad(QStringLiteral("index file"), 26) + lpad(QStringLiteral("wall s"), 9) + lpad(QStringLiteral("CPU s"), 9) +
        lpad(QStringLiteral("peak RssAnon MB"), 17));
    const QStringList search = {QStringLiteral("--db"), db_path, QStringLiteral("search"), QStringLiteral("项目")};
    // Prints one row of the table. The widths 26, 9, 9 and 17 are those of the heading above.
    const auto line = [&](const QString& name, const ChildRun& run) {
        out(pad(name, 26) + lpad(fixed(run.wall_s, 3), 9) + lpad(fixed(run.cpu_s, 3), 9) +
            lpad(fixed(run.peak_anon_mb, 0), 17) + (run.exit_code == 0 ? QString() : QStringLiteral("  (failed)")));
    };
    run_cli(cli, search);  // the file is there (or built) and the catalogue in the cache
    line(QStringLiteral("present"), run_cli(cli, search));
    // From here each run sets up the next. Deleting the file forces a build, the new generation
    // makes the file just written stale, and the last run reads what the stale run wrote. Changing
    // the order changes what the labels mean.
    QFile::remove(index_file);
    line(QStringLiteral("absent (built, written)"), run_cli(cli, search));
    {
        // A connection of its own plays the other writer, and the block closes it before the tool
        // starts. Without the commit the new generation would be lost and the next run would find
        // the file still current.
        auto other = db::get_connection(db_path);
        other->exec("UPDATE catalogue_generation SET generation = generation + 1");
        other->commit();
    }
    line(QStringLiteral("stale (built, written)"), run_cli(cli, search));
    line(QStringLiteral("present again"), run_cli(cli, search));
    // Measured after the last rewrite. The ratio to the text is left out when there is no content,
    // which also avoids dividing by zero for the names-only catalogue.
    const double file_bytes = double(QFileInfo(index_file).size());
    out(QStringLiteral("   index file %1%2").arg(megabytes(file_bytes),
        content_bytes > 0 ? QStringLiteral(", %1x the content text").arg(fixed(file_bytes / double(content_bytes), 2)) : QString()));

    QTemporaryFile keywords;
    if (keywords.open()) {
        // One keyword goes on each line. The line printed below names 10 keywords, so that text
        // has to follow a change of this list.
        for (const char* word : {"的", "项目", "a", "the", "报", "report", "_", "合同", "e", "2023年"}) {
            keywords.write(word);
            keywords.write("\n");
        }
        // Closing writes the buffered words to disk before the child opens the file. The file
        // itself stays until the QTemporaryFile leaves its scope, after the run.
        keywords.close();
        const ChildRun run = run_cli(cli, {QStringLiteral("--db"), db_path, QStringLiteral("search"),
                                           QStringLiteral("--keywords"), keywords.fileName(), QStringLiteral("--json")});
        out(QStringLiteral("   search --keywords (10 common keywords) --json: %1 s wall, %2 s CPU, peak RssAnon %3 MB")
                .arg(fixed(run.wall_s, 2), fixed(run.cpu_s, 2), fixed(run.peak_anon_mb, 0)));
    }
}

// What run_search() needs for one catalogue. main() fills one for the full catalogue and, on
// request, another for the catalogue without content.
struct SearchRun {
    QString title;
    CatalogueParams params;
    int literal_reps = 3;   // the SQL query is slow: fewer runs
    // With 20 runs the p95 is the 19th value in order, so one slow run does not set it alone.
    int index_reps = 20;
    int sampled = 40;       // keywords cut from the stored text for the comparison
};

// Takes one catalogue through all search measurements: size, cold starts in separate processes,
// loading the index here, the fixed keywords, the sampled ones and whole keystrokes. Earlier steps
// leave warm caches and a current index file for later ones, so the order is part of what is
// measured.
void run_search(const Options& options, const SearchRun& run) {
    CatalogueInfo catalogue = prepare_catalogue(options, run.params);
    out(QStringLiteral("\n== %1").arg(run.title));
    out(QStringLiteral("   %1").arg(catalogue.path));
    out(QStringLiteral("   %1").arg(catalogue.summary));
    if (catalogue.reused) out(QStringLiteral("   reused from an earlier run (--regenerate builds it again)"));
    else
        out(QStringLiteral("   generated and written in %1 s (upsert_file + replace_content_index, one commit)")
                .arg(fixed(catalogue.build_s, 1)));
    const double db_bytes = double(QFileInfo(catalogue.path).size());
    out(QStringLiteral("   database file %1").arg(megabytes(db_bytes)));

    auto app = build_application(catalogue.path, false);
    IndexingService& service = *app->indexing_service;
    FileIndexRepository& repository = *app->file_index_repository;
    db::Connection& conn = *app->connection;

    auto started = Clock::now();
    // LENGTH() of a text counts characters, so SQLite must read every row. This has to be the
    // first query on the content, because its time is reported as the first pass over it.
    const std::int64_t content_chars = scalar(conn, "SELECT SUM(LENGTH(content_text)) FROM file_content_index");
    const double warm_s = seconds_since(started);
    // The cast makes LENGTH() count bytes: 项目 is 2 characters above and 6 bytes of UTF-8 here.
    const std::int64_t content_bytes =
        scalar(conn, "SELECT SUM(LENGTH(CAST(content_text AS BLOB))) FROM file_content_index");
    const std::int64_t files = scalar(conn, "SELECT COUNT(*) FROM indexed_files");
    const std::int64_t rows = scalar(conn, "SELECT COUNT(*) FROM file_content_index");
    out(QStringLiteral("   in the database: %1 files, %2 content rows, %3 characters, %4 of content text")
            .arg(files)
            .arg(rows)
            .arg(content_chars)
            .arg(megabytes(double(content_bytes))));
    out(QStringLiteral("   first pass over all content (reads the file into the cache): %1 s").arg(fixed(warm_s, 2)));

    // Must come before prepare_search() below. It leaves a freshly written index file, which the
    // load in this process is then measured on.
    run_cold_start(catalogue.path, content_bytes);

    // The index of this process, read from its file (written by the runs above).
    const double anon_before = rss_anon_mb();
    const double rss_before = current_rss_mb();
    const double cpu_before = cpu_seconds();
    started = Clock::now();
    service.prepare_search();
    const double load_s = seconds_since(started);
    const double load_cpu = cpu_seconds() - cpu_before;
    const double rss_after = current_rss_mb();
    const double anon_after = rss_anon_mb();
    const SearchIndex::Footprint footprint = repository.search_index().footprint();
    out(QStringLiteral("\n   search index read in %1 s (CPU %2 s) from %3; load average %4")
            .arg(fixed(load_s, 2), fixed(load_cpu, 2),
                 repository.search_index().source() == SearchIndex::Source::File ? QStringLiteral("its file")
                                                                                 : QStringLiteral("the catalogue"),
                 load_average()));
    out(QStringLiteral("   RssAnon %1 MB before, %2 MB after (the rest of the resident memory is the mapped index file)")
            .arg(fixed(anon_before, 0), fixed(anon_after, 0)));
    // The resident figures come from the system and the held ones from the index's own
    // footprint(), so the parts need not add up to the growth.
    out(QStringLiteral("   extra memory: %1 MB resident (%2 MB before, %3 MB after); held: text %4 MB, content lists "
                       "%5 MB, names and their lists %6 MB, file table %7 MB")
            .arg(fixed(rss_after - rss_before, 0), fixed(rss_before, 0), fixed(rss_after, 0))
            .arg(fixed(double(footprint.text) / 1048576.0, 0), fixed(double(footprint.content_lists) / 1048576.0, 0),
                 fixed(double(footprint.name_lists) / 1048576.0, 0), fixed(double(footprint.files) / 1048576.0, 0)));
    const double index_bytes = double(QFileInfo(repository.search_index().file_path()).size());
    if (content_bytes > 0)
        out(QStringLiteral("   extra disk: the index file %1 (%2x the content text); the database file %3, %4x")
                .arg(megabytes(index_bytes), fixed(index_bytes / double(content_bytes), 2), megabytes(db_bytes),
                     fixed(db_bytes / double(content_bytes), 2)));
    else
        out(QStringLiteral("   extra disk: the index file %1; the database file %2").arg(megabytes(index_bytes), megabytes(db_bytes)));

    // Literal query against the search from memory, keyword by keyword; every answer compared.
    out(QStringLiteral("\n== Search: the literal SQL query (FileIndexRepository::search_file_matches, %1 runs) against "
                       "the search from memory (IndexingService::match_files, %2 runs)")
            .arg(run.literal_reps)
            .arg(run.index_reps));
    out(QStringLiteral("   ms per call, wall time; CPU: median process CPU time; same: answers compared row by row"));
    out(pad(QStringLiteral("class"), 17) + pad(QStringLiteral("keyword"), 15) + lpad(QStringLiteral("hits"), 7) +
        lpad(QStringLiteral("SQL med"), 9) + lpad(QStringLiteral("SQL p95"), 9) + lpad(QStringLiteral("SQL CPU"), 9) +
        lpad(QStringLiteral("mem med"), 9) + lpad(QStringLiteral("mem p95"), 9) + lpad(QStringLiteral("mem CPU"), 9) +
        lpad(QStringLiteral("ratio"), 8) + QStringLiteral("  same"));
    // Keeps the single samples of all keywords in a class, so the class's p95 is taken over all of
    // its runs and not averaged from the keywords' own figures.
    struct ClassResult {
        QString name;
        std::vector<double> literal, literal_cpu, indexed, indexed_cpu;
    };
    std::vector<ClassResult> summary;
    // Counts differing answers of the fixed and the sampled keywords together, for the verdict
    // printed after both.
    int differences = 0;
    for (const KeywordClass& keyword_class : keyword_classes()) {
        ClassResult result{keyword_class.name, {}, {}, {}, {}};
        for (const QString& keyword : keyword_class.keywords) {
            std::vector<double> literal, literal_cpu, indexed, indexed_cpu;
            // Each run overwrites the answer, so the last one is compared.
            QList<FileSearchResult> expected;
            // With --no-literal this loop makes no turn and expected stays empty, which is why the
            // comparison below depends on the same option.
            for (int r = 0; options.literal && r < run.literal_reps; ++r) {
                const double cpu0 = cpu_seconds();
                const auto t0 = Clock::now();
                expected = repository.search_file_matches(keyword);
                literal.push_back(seconds_since(t0) * 1000.0);
                literal_cpu.push_back((cpu_seconds() - cpu0) * 1000.0);
            }
            SearchResultList found;
            for (int r = 0; r < run.index_reps; ++r) {
                const double cpu0 = cpu_seconds();
                const auto t0 = Clock::now();
                found = service.match_files(keyword);
                indexed.push_back(seconds_since(t0) * 1000.0);
                indexed_cpu.push_back((cpu_seconds() - cpu0) * 1000.0);
            }
            const QString difference = options.literal ? compare_answers(expected, found) : QString();
            if (!difference.isEmpty()) {
                ++differences;
                note(QStringLiteral("DIFFERENCE for %1: %2").arg(shown_keyword(keyword), difference));
            }
            // The ratio sets the SQL median against the memory median: 250 ms against 0.5 ms
            // prints as 500x. The divisor is never below 0.001 ms, so a search too quick to
            // measure does not divide by zero.
            out(pad(keyword_class.name, 17) + pad(shown_keyword(keyword), 15) + lpad(QString::number(found.size()), 7) +
                lpad(fixed(median(literal), 0), 9) + lpad(fixed(p95(literal), 0), 9) + lpad(fixed(median(literal_cpu), 0), 9) +
                lpad(fixed(median(indexed), 2), 9) + lpad(fixed(p95(indexed), 2), 9) + lpad(fixed(median(indexed_cpu), 2), 9) +
                lpad(fixed(median(literal) / std::max(median(indexed), 1e-3), 0) + QLatin1Char('x'), 8) +
                (difference.isEmpty() ? QStringLiteral("  yes") : QStringLiteral("  NO")));
            result.literal.insert(result.literal.end(), literal.begin(), literal.end());
            result.literal_cpu.insert(result.literal_cpu.end(), literal_cpu.begin(), literal_cpu.end());
            result.indexed.insert(result.indexed.end(), indexed.begin(), indexed.end());
            result.indexed_cpu.insert(result.indexed_cpu.end(), indexed_cpu.begin(), indexed_cpu.end());
        }
        summary.push_back(result);
    }
    out(QStringLiteral("\n== Search per keyword class (all runs of all its keywords), ms"));
    out(pad(QStringLiteral("class"), 17) + lpad(QStringLiteral("SQL med"), 9) + lpad(QStringLiteral("SQL p95"), 9) +
        lpad(QStringLiteral("SQL CPU"), 9) + lpad(QStringLiteral("mem med"), 9) + lpad(QStringLiteral("mem p95"), 9) +
        lpad(QStringLiteral("mem CPU"), 9) + lpad(QStringLiteral("ratio med"), 11) + lpad(QStringLiteral("ratio p95"), 11));
    // The second ratio divides one side's p95 by the other's. It is not the p95 of ratios between
    // single runs.
    for (const ClassResult& r : summary)
        out(pad(r.name, 17) + lpad(fixed(median(r.literal), 0), 9) + lpad(fixed(p95(r.literal), 0), 9) +
            lpad(fixed(median(r.literal_cpu), 0), 9) + lpad(fixed(median(r.indexed), 2), 9) +
            lpad(fixed(p95(r.indexed), 2), 9) + lpad(fixed(median(r.indexed_cpu), 2), 9) +
            lpad(fixed(median(r.literal) / std::max(median(r.indexed), 1e-3), 0) + QLatin1Char('x'), 11) +
            lpad(fixed(p95(r.literal) / std::max(p95(r.indexed), 1e-3), 0) + QLatin1Char('x'), 11));

    // Needs the SQL query as the reference, so --no-literal leaves it out, as does a count of 0.
    if (run.sampled > 0 && options.literal) {
        const QStringList sampled = sampled_keywords(conn, run.sampled);
        int sampled_differences = 0;
        std::vector<double> times;
        for (const QString& keyword : sampled) {
            // Each sampled keyword is searched once. The time is taken before the SQL query runs
            // inside compare_answers(), so it holds the search from memory alone.
            const auto t0 = Clock::now();
            const SearchResultList found = service.match_files(keyword);
            times.push_back(seconds_since(t0) * 1000.0);
            const QString difference = compare_answers(repository.search_file_matches(keyword), found);
            if (!difference.isEmpty()) {
                ++sampled_differences;
                note(QStringLiteral("DIFFERENCE for sampled %1: %2").arg(shown_keyword(keyword), difference));
            }
        }
        differences += sampled_differences;
        out(QStringLiteral("\n   %1 keywords cut from the stored names and text (case changed, _ or inner %% put in "
                           "some): %2 answers differ; search from memory median %3 ms, p95 %4 ms")
                .arg(sampled.size())
                .arg(sampled_differences)
                .arg(fixed(median(times), 2), fixed(p95(times), 2)));
    }
    // Stands after the sampled part so that its differences are included in the verdict.
    if (!options.literal) out(QStringLiteral("   (--no-literal: the SQL query was not run, nothing compared)"));
    else out(differences == 0 ? QStringLiteral("   every answer equal to the literal query's")
                         : QStringLiteral("   %1 ANSWERS DIFFER from the literal query's").arg(differences));

    // Whole keystrokes, as the window runs them.
    ui::FileIconCache icons;
    // The icon cache is declared first and so is destroyed after the table that was given it.
    ui::ResultTableWidget table(icons);
    // The table gets a fixed size and is shown, and its events are handled before the first
    // timing, so selecting and scrolling work on a table that is already laid out.
    table.resize(1200, 700);
    table.show();
    QApplication::processEvents();
    const QStringList sorts = SORT_OPTIONS();
    // Three files remembered as opened, so that "上次打开" has something to sort by.
    {
        // With ids running from 1, these are 7, 33340 and 66673 in a catalogue of 100,000 files. A
        // quick run of 5,000 files finds only the first.
        auto q = conn.query("SELECT file_path FROM indexed_files WHERE id % 33333 = 7");
        QStringList paths;
        while (q->step()) paths << q->text(0);
        // Recorded after the reading loop has ended, so no write falls between two steps of the
        // SELECT.
        for (const QString& path : paths) app->recent_activity_service->record_opened_file(path);
    }
    out(QStringLiteral("\n== Whole keystroke: search, type filter, sort (pinned files first), table model filled, first "
                       "row selected and centred; p95 ms over %1 runs of every keyword of a class")
            .arg(run.index_reps));
    QString header = pad(QStringLiteral("class"), 17);
    for (const QString& sort : sorts) header += lpad(sort, 10);
    header += lpad(QStringLiteral("Excel"), 9) + lpad(QStringLiteral("worst"), 9) + lpad(QStringLiteral("median"), 9);
    out(header);
    double overall = 0;
    for (const KeywordClass& keyword_class : keyword_classes()) {
        QString line = pad(keyword_class.name, 17);
        // Gathers the samples of every column in the row for the median at its end, while worst
        // keeps the highest p95 of a single column.
        std::vector<double> all;
        double worst = 0;
        // Fills one cell: runs the class's keywords with one filter and one order, adds the
        // samples to all, raises worst if needed and returns the p95. Each keyword has one untimed
        // run before its counted ones.
        const auto measure = [&](const QString& filter, const QString& sort) {
            std::vector<double> samples;
            for (const QString& keyword : keyword_class.keywords) {
                keystroke_ms(service, *app->recent_activity_service, table, keyword, filter, sort);  // the first of a sort builds its order
                for (int r = 0; r < run.index_reps; ++r) samples.push_back(keystroke_ms(service, *app->recent_activity_service, table, keyword, filter, sort));
            }
            all.insert(all.end(), samples.begin(), samples.end());
            worst = std::max(worst, p95(samples));
            return p95(samples);
        };
        // One cell for each order without a type filter, in the sequence of the heading, followed
        // by one cell with the Excel filter under a single order.
        for (const QString& sort : sorts) line += lpad(fixed(measure(ui::ALL_TYPES_FILTER, sort), 2), 10);
        line += lpad(fixed(measure(QStringLiteral("Excel"), SORT_RECENT_MODIFIED), 2), 9);
        line += lpad(fixed(worst, 2), 9) + lpad(fixed(median(all), 2), 9);
        // Carries the row's highest cell into the closing line, which gives the highest of the
        // whole table.
        overall = std::max(overall, worst);
        out(line);
    }
    out(QStringLiteral("   worst p95 of any class and order: %1 ms; load average %2").arg(fixed(overall, 2), load_average()));
}

}  // namespace

// Runs the scan part, the search part and the names-only part, as the options choose. Returns 0
// when done or after the help, 2 for wrong arguments and 1 when a measurement throws.
int main(int argc, char* argv[]) {
    // The keystroke figures fill a real result table; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options options;
    try {
        QStringList args = QCoreApplication::arguments();
        // The program name is dropped because parse() reads from index 0. QApplication has already
        // taken out the options it knows itself.
        args.removeFirst();
        if (!parse(args, options)) return 0;
    } catch (const std::exception& e) {
        note(QString::fromUtf8(e.what()));
        usage();
        return 2;
    }

    const auto started = Clock::now();
    const double cpu_start = cpu_seconds();
    try {
        // The runtime folders that start-up creates go to a scratch folder, not beside the program.
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/veskar-bench-XXXXXX"));
        // The trees, the scan databases and the runtime folders are all put into this folder, so
        // nothing can be measured without it.
        if (!work.isValid()) throw std::runtime_error("cannot create a temporary folder");
        // Set before the first build_application() call, so that the folders it creates already
        // land here.
        settings::set_base_dir(work.path());

        out(QStringLiteral("bench_engine: catalogue %1 files / %2 MB content, scanned trees %3 files, %4 runs per keyword")
                .arg(options.files)
                .arg(options.content_mb)
                .arg(options.scan_files)
                .arg(options.repetitions));
        out(QStringLiteral("Qt %1, SQLite %2, %3 logical processors, generator v%4 seed %5")
                .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(sqlite3_libversion()))
                .arg(QThread::idealThreadCount())
                .arg(GENERATOR_VERSION)
                .arg(DEFAULT_SEED, 0, 16));
        out(QStringLiteral("load average at start: %1").arg(load_average()));
        if (options.scan) run_scan(options, work.path());
        if (options.search) {
            SearchRun run;
            run.title = QStringLiteral("Search catalogue");
            run.params.files = options.files;
            // content_mb counts decimal megabytes: 300 becomes 300,000,000 bytes, the same unit
            // the catalogue's file name is made from.
            run.params.content_bytes = options.content_mb * 1'000'000;
            run.literal_reps = options.repetitions;
            // At least 20 runs whatever --reps says: 5 gives 20 and 50 gives 50.
            run.index_reps = std::max(options.repetitions, 20);
            run.sampled = options.sampled;
            run_search(options, run);
        }
        // Depends on its own count and not on options.search, so --names-only N also runs beside
        // --scan-only.
        if (options.names_only_files > 0) {
            SearchRun run;
            run.title = QStringLiteral("Names-only catalogue (no content rows)");
            run.params.files = options.names_only_files;
            run.params.content_bytes = 0;
            // One SQL run per keyword, so the median and p95 of a keyword's SQL time are the same
            // single value.
            run.literal_reps = 1;
            run.index_reps = std::max(options.repetitions, 10);
            // Leaves out the keywords cut from stored names and text. The fixed keywords are still
            // compared with the SQL query.
            run.sampled = 0;
            run_search(options, run);
        }
        // Covers this process only; cp-like child programs such as veskar-cli are not in it. A
        // negative value means the system gives no figure, and n/a is printed.
        const double cpu = cpu_seconds();
        const double rss = peak_rss_mb();
        out(QStringLiteral("\n== Whole run: %1 s wall, %2 CPU, peak resident memory %3; load average at the end %4")
                .arg(fixed(seconds_since(started), 1))
                .arg(cpu >= 0 ? fixed(cpu - cpu_start, 1) + QStringLiteral(" s") : QStringLiteral("n/a"))
                .arg(rss >= 0 ? fixed(rss, 0) + QStringLiteral(" MB") : QStringLiteral("n/a"))
                .arg(load_average()));
    } catch (const std::exception& e) {
        note(QStringLiteral("bench_engine failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    return 0;
}
