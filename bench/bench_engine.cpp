// Scan throughput and search latency of the catalogue engine, in one run. See README.md.

#include "bench_common.h"
#include "catalogue_generator.h"

#include "app/application.h"
#include "app/config/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <vector>

namespace {

using namespace veskar;
using namespace veskar::bench;

struct Options {
    std::int64_t files = 100'000;
    std::int64_t content_mb = 300;
    std::int64_t scan_files = 20'000;
    int repetitions = 5;
    QString cache_dir;
    bool regenerate = false;
    bool scan = true;
    bool search = true;
};

QString pad(const QString& text, int width) {
    // Chinese characters take two columns on a terminal.
    int columns = 0;
    for (const QChar c : text) columns += c.unicode() >= 0x1100 ? 2 : 1;
    return text + QString(std::max(0, width - columns), QLatin1Char(' '));
}

QString megabytes(double bytes) { return fixed(bytes / 1e6, 1) + QStringLiteral(" MB"); }

std::int64_t scalar(db::Connection& conn, const char* sql) {
    auto query = conn.query(sql);
    query->step();
    return query->is_null(0) ? 0 : query->int64(0);
}

void usage() {
    out(QStringLiteral(
        "usage: bench_engine [--files N] [--content-mb M] [--scan-files N] [--reps R] [--keep DIR]\n"
        "                    [--regenerate] [--quick] [--scan-only | --search-only]\n"
        "  --files N        files in the search catalogue (default 100000)\n"
        "  --content-mb M   content text in the search catalogue, MB of UTF-8 (default 300)\n"
        "  --scan-files N   files in each scanned tree (default 20000)\n"
        "  --reps R         runs per search keyword (default 5)\n"
        "  --keep DIR       folder where generated catalogues are kept and reused\n"
        "                   (default: veskar-bench-cache in the temporary folder)\n"
        "  --regenerate     build the catalogue again even when a kept one exists\n"
        "  --quick          small smoke run: 5000 files, 15 MB, 2000 scanned files, 3 runs"));
}

bool parse(const QStringList& args, Options& options) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        auto number = [&](std::int64_t& target) {
            bool ok = false;
            if (i + 1 < args.size()) target = args.at(++i).toLongLong(&ok);
            if (!ok || target < 0) throw std::invalid_argument("bad value for " + arg.toStdString());
        };
        if (arg == QLatin1String("--files")) number(options.files);
        else if (arg == QLatin1String("--content-mb")) number(options.content_mb);
        else if (arg == QLatin1String("--scan-files")) number(options.scan_files);
        else if (arg == QLatin1String("--reps")) {
            std::int64_t reps = 0;
            number(reps);
            options.repetitions = int(std::max<std::int64_t>(1, reps));
        } else if (arg == QLatin1String("--keep")) {
            if (i + 1 >= args.size()) throw std::invalid_argument("--keep needs a folder");
            options.cache_dir = args.at(++i);
        } else if (arg == QLatin1String("--regenerate")) options.regenerate = true;
        else if (arg == QLatin1String("--scan-only")) options.search = false;
        else if (arg == QLatin1String("--search-only")) options.scan = false;
        else if (arg == QLatin1String("--quick")) {
            options.files = 5'000;
            options.content_mb = 15;
            options.scan_files = 2'000;
            options.repetitions = 3;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return false;
        } else {
            throw std::invalid_argument("unknown option " + arg.toStdString());
        }
    }
    if (options.cache_dir.isEmpty()) options.cache_dir = QDir::tempPath() + QStringLiteral("/veskar-bench-cache");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scan throughput

void run_scan(const Options& options, const QString& work) {
    out(QStringLiteral("\n== Scan throughput: IndexingService::index_directory over a fresh tree and catalogue"));
    out(QStringLiteral("   (first scan: every file added; rescan: every file unchanged but written again)"));
    out(pad(QStringLiteral("tree"), 26) + lpad(QStringLiteral("files"), 8) + lpad(QStringLiteral("on disk"), 11) +
        lpad(QStringLiteral("write s"), 9) + lpad(QStringLiteral("scan s"), 9) + lpad(QStringLiteral("files/s"), 9) +
        lpad(QStringLiteral("rescan s"), 10) + lpad(QStringLiteral("files/s"), 9) + lpad(QStringLiteral("content rows"), 14));

    struct Kind {
        QString name;
        QString folder;
        TreeStats (*write)(const QString&, std::int64_t, std::uint64_t);
    };
    const Kind kinds[] = {{QStringLiteral("metadata-only (media etc.)"), QStringLiteral("metadata"), &write_metadata_tree},
                          {QStringLiteral("small text (.txt/.csv)"), QStringLiteral("text"), &write_text_tree}};
    for (const Kind& kind : kinds) {
        const QString root = work + QLatin1Char('/') + kind.folder;
        auto started = Clock::now();
        const TreeStats tree = kind.write(root, options.scan_files, DEFAULT_SEED);
        const double write_s = seconds_since(started);

        auto app = build_application(work + QLatin1Char('/') + kind.folder + QStringLiteral(".db"), false);
        double cpu = cpu_seconds();
        started = Clock::now();
        const std::int64_t first = app->indexing_service->index_directory(root);
        const double first_s = seconds_since(started);
        const double first_cpu = cpu_seconds() - cpu;
        cpu = cpu_seconds();
        started = Clock::now();
        const std::int64_t second = app->indexing_service->index_directory(root);
        const double second_s = seconds_since(started);
        const double second_cpu = cpu_seconds() - cpu;
        const std::int64_t content_rows = scalar(*app->connection, "SELECT COUNT(*) FROM file_content_index");
        if (first != tree.files || second != tree.files)
            note(QStringLiteral("warning: %1 files written, %2 and %3 indexed").arg(tree.files).arg(first).arg(second));

        out(pad(kind.name, 26) + lpad(QString::number(tree.files), 8) + lpad(megabytes(double(tree.bytes)), 11) +
            lpad(fixed(write_s, 2), 9) + lpad(fixed(first_s, 2), 9) + lpad(fixed(double(first) / first_s, 0), 9) +
            lpad(fixed(second_s, 2), 10) + lpad(fixed(double(second) / second_s, 0), 9) +
            lpad(QString::number(content_rows), 14));
        if (kind.folder == QLatin1String("text") && content_rows == 0)
            out(QStringLiteral("   note: no content rows were written: text extraction is missing from this build,"
                               " so the text tree measured only the metadata path"));
        app.reset();
        QDir(root).removeRecursively();
        if (cpu >= 0)
            out(QStringLiteral("   CPU time: scan %1 s (%2 files/s of CPU), rescan %3 s (%4 files/s of CPU); tree digest %5")
                    .arg(fixed(first_cpu, 2), fixed(double(first) / std::max(first_cpu, 1e-9), 0), fixed(second_cpu, 2),
                         fixed(double(second) / std::max(second_cpu, 1e-9), 0), tree.digest));
        else
            out(QStringLiteral("   tree digest %1").arg(tree.digest));
    }
}

// ---------------------------------------------------------------------------------------------
// The search catalogue

struct CatalogueInfo {
    QString path;
    QString summary;  // what the generator reported, kept beside the catalogue
    bool reused = false;
    double build_s = 0;
};

CatalogueInfo prepare_catalogue(const Options& options) {
    CatalogueParams params;
    params.files = options.files;
    params.content_bytes = options.content_mb * 1'000'000;
    CatalogueInfo info;
    QDir().mkpath(options.cache_dir);
    const QString base = options.cache_dir + QStringLiteral("/catalogue-g%1-s%2-f%3-c%4mb")
                                                 .arg(GENERATOR_VERSION)
                                                 .arg(params.seed, 0, 16)
                                                 .arg(params.files)
                                                 .arg(options.content_mb);
    info.path = base + QStringLiteral(".db");
    const QString summary_path = base + QStringLiteral(".txt");
    if (!options.regenerate && QFileInfo::exists(info.path) && QFileInfo::exists(summary_path)) {
        QFile file(summary_path);
        if (file.open(QIODevice::ReadOnly)) {
            info.summary = QString::fromUtf8(file.readAll()).trimmed();
            info.reused = true;
            return info;
        }
    }

    // Built under a temporary name and renamed when complete, so an interrupted run leaves
    // nothing that a later run would take for a finished catalogue.
    const QString partial = base + QStringLiteral(".partial.db");
    for (const QString& stale : {partial, partial + QStringLiteral("-journal"), info.path, summary_path})
        QFile::remove(stale);
    note(QStringLiteral("generating the catalogue (%1 files, %2 MB of content) into %3 ...")
             .arg(params.files)
             .arg(options.content_mb)
             .arg(info.path));
    const auto started = Clock::now();
    CatalogueStats stats;
    {
        auto app = build_application(partial, false);
        stats = fill_catalogue(*app->file_index_repository, params, [](std::int64_t done, std::int64_t total) {
            if (done % 20000 == 0 || done == total) note(QStringLiteral("  %1 / %2 files").arg(done).arg(total));
        });
    }
    info.build_s = seconds_since(started);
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
    QFile file(summary_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(info.summary.toUtf8() + '\n');
    return info;
}

// ---------------------------------------------------------------------------------------------
// Search latency

struct KeywordClass {
    QString name;
    QStringList keywords;
};

// Each class mixes a frequent keyword, a middling one and one that never occurs (which forces a
// pass over every content row).
std::vector<KeywordClass> keyword_classes() {
    return {
        {QStringLiteral("empty"), {QString()}},
        {QStringLiteral("ASCII 1-2 chars"),
         {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("Q3"), QStringLiteral("db"), QStringLiteral("zq")}},
        {QStringLiteral("ASCII >=3 chars"),
         {QStringLiteral("the"), QStringLiteral("report"), QStringLiteral("quarterly"), QStringLiteral("lumvel"),
          QStringLiteral("zyxwvq")}},
        {QStringLiteral("Chinese 1 char"),
         {QStringLiteral("的"), QStringLiteral("报"), QStringLiteral("价"), QStringLiteral("龘")}},
        {QStringLiteral("Chinese 2 chars"),
         {QStringLiteral("项目"), QStringLiteral("合同"), QStringLiteral("绩效"), QStringLiteral("鲲鹏")}},
        {QStringLiteral("Chinese 4 chars"),
         {QStringLiteral("会议纪要"), QStringLiteral("科技创新"), QStringLiteral("一丝不苟"), QStringLiteral("画蛇添足")}},
        {QStringLiteral("with % or _"),
         {QStringLiteral("100%"), QStringLiteral("a_c"), QStringLiteral("file_name"), QStringLiteral("_"),
          QStringLiteral("%")}},
    };
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank 95th percentile.
double p95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t rank = (values.size() * 95 + 99) / 100;
    return values[std::max<std::size_t>(rank, 1) - 1];
}

void run_search(const Options& options) {
    CatalogueInfo catalogue = prepare_catalogue(options);
    out(QStringLiteral("\n== Search catalogue"));
    out(QStringLiteral("   %1").arg(catalogue.path));
    out(QStringLiteral("   %1").arg(catalogue.summary));
    if (catalogue.reused) out(QStringLiteral("   reused from an earlier run (--regenerate builds it again)"));
    else
        out(QStringLiteral("   generated and written in %1 s (upsert_file + replace_content_index, one commit)")
                .arg(fixed(catalogue.build_s, 1)));
    out(QStringLiteral("   database file %1").arg(megabytes(double(QFileInfo(catalogue.path).size()))));

    auto app = build_application(catalogue.path, false);
    IndexingService& service = *app->indexing_service;
    db::Connection& conn = *app->connection;

    // One pass over every content row first, so that all runs below find the file in the
    // operating system's cache; its time is the cold(er) figure.
    auto started = Clock::now();
    const std::int64_t content_chars = scalar(conn, "SELECT SUM(LENGTH(content_text)) FROM file_content_index");
    const double warm_s = seconds_since(started);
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

    out(QStringLiteral("\n== Search latency: IndexingService::search_file_matches(keyword), no dates, %1 runs per keyword")
            .arg(options.repetitions));
    out(QStringLiteral("   hits split by rank: name (10) / content (20) / path only (30); CPU ms: process CPU time, median"));
    out(pad(QStringLiteral("class"), 18) + pad(QStringLiteral("keyword"), 12) + lpad(QStringLiteral("hits"), 8) +
        lpad(QStringLiteral("name"), 8) + lpad(QStringLiteral("content"), 8) + lpad(QStringLiteral("path"), 7) +
        lpad(QStringLiteral("median ms"), 11) + lpad(QStringLiteral("p95 ms"), 10) + lpad(QStringLiteral("min ms"), 10) +
        lpad(QStringLiteral("CPU ms"), 11));

    struct ClassResult {
        QString name;
        std::vector<double> samples;
        std::vector<double> cpu_samples;
        QStringList hits;
    };
    std::vector<ClassResult> summary;
    for (const KeywordClass& keyword_class : keyword_classes()) {
        ClassResult result{keyword_class.name, {}, {}, {}};
        for (const QString& keyword : keyword_class.keywords) {
            std::vector<double> samples, cpu_samples;
            std::map<std::int64_t, std::int64_t> ranks;
            qsizetype hits = -1;
            for (int run = 0; run < options.repetitions; ++run) {
                const double cpu0 = cpu_seconds();
                const auto t0 = Clock::now();
                const QList<FileSearchResult> found = service.search_file_matches(keyword);
                samples.push_back(seconds_since(t0) * 1000.0);
                cpu_samples.push_back((cpu_seconds() - cpu0) * 1000.0);
                if (hits < 0) {
                    hits = found.size();
                    for (const FileSearchResult& r : found) ranks[r.match_rank] += 1;
                } else if (hits != found.size()) {
                    note(QStringLiteral("warning: %1 gave %2 hits, then %3").arg(keyword).arg(hits).arg(found.size()));
                }
            }
            const QString shown = keyword.isEmpty() ? QStringLiteral("(empty)") : QLatin1Char('"') + keyword + QLatin1Char('"');
            auto rank_count = [&](std::int64_t rank) {
                return keyword.isEmpty() ? QStringLiteral("-") : QString::number(ranks[rank]);
            };
            out(pad(keyword_class.name, 18) + pad(shown, 12) + lpad(QString::number(hits), 8) + lpad(rank_count(10), 8) +
                lpad(rank_count(20), 8) + lpad(rank_count(30), 7) + lpad(fixed(median(samples), 1), 11) +
                lpad(fixed(p95(samples), 1), 10) + lpad(fixed(*std::min_element(samples.begin(), samples.end()), 1), 10) +
                lpad(cpu_seconds() >= 0 ? fixed(median(cpu_samples), 1) : QStringLiteral("n/a"), 11));
            result.samples.insert(result.samples.end(), samples.begin(), samples.end());
            result.cpu_samples.insert(result.cpu_samples.end(), cpu_samples.begin(), cpu_samples.end());
            result.hits << QString::number(hits);
        }
        summary.push_back(result);
    }

    out(QStringLiteral("\n== Search latency per keyword class (all runs of all its keywords)"));
    out(pad(QStringLiteral("class"), 18) + lpad(QStringLiteral("runs"), 6) + lpad(QStringLiteral("median ms"), 11) +
        lpad(QStringLiteral("p95 ms"), 10) + lpad(QStringLiteral("CPU median"), 12) + lpad(QStringLiteral("CPU p95"), 10) +
        QStringLiteral("   hits per keyword"));
    for (const ClassResult& result : summary)
        out(pad(result.name, 18) + lpad(QString::number(result.samples.size()), 6) +
            lpad(fixed(median(result.samples), 1), 11) + lpad(fixed(p95(result.samples), 1), 10) +
            lpad(fixed(median(result.cpu_samples), 1), 12) + lpad(fixed(p95(result.cpu_samples), 1), 10) +
            QStringLiteral("   ") + result.hits.join(QStringLiteral(" / ")));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Options options;
    try {
        QStringList args = QCoreApplication::arguments();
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
        if (!work.isValid()) throw std::runtime_error("cannot create a temporary folder");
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
        if (options.search) run_search(options);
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
