// Following the disk: what watching a large library costs in memory and CPU while nothing changes,
// how long a change takes to reach the search once it has settled, and how a burst of copies is
// applied (transactions, time).
//
//   bench_follow [--files N] [--folders F] [--burst B] [--keep]
//
// Defaults: 100,000 files in 5,000 folders (empty files: the watch costs by folder, not by content),
// a burst of 10,000 files.

#include "bench_common.h"

#include "app/application.h"
#include "app/config/settings.h"
#include "app/platform/folder_watch.h"
#include "app/services/disk_follower.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace veskar;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    file.write(bytes);
}

// Runs the event loop until done() holds (looked at every 50 ms) or ms pass; the elapsed milliseconds.
double wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer check;
    check.callOnTimeout([&] {
        if (done() || timer.elapsed() >= ms) loop.quit();
    });
    check.start(50);
    if (!done()) loop.exec();
    return double(timer.nsecsElapsed()) / 1e6;
}

int value_of(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int files = value_of(args, QStringLiteral("--files"), 100000);
    const int folders = value_of(args, QStringLiteral("--folders"), 5000);
    const int burst = value_of(args, QStringLiteral("--burst"), 10000);
    std::printf("load %s\n", qPrintable(bench::load_average()));

    QTemporaryDir dir;
    dir.setAutoRemove(!args.contains(QStringLiteral("--keep")));
    settings::set_catalogue_file_only(true);
    const std::unique_ptr<Application> catalogue = build_application(dir.filePath(QStringLiteral("c.db")), false);
    IndexingService& indexing = *catalogue->indexing_service;
    const QString root = dir.filePath(QStringLiteral("lib"));
    for (int f = 0; f < folders; ++f) QDir().mkpath(root + QStringLiteral("/g%1/f%2").arg(f % 50).arg(f));
    for (int i = 0; i < files; ++i) write(root + QStringLiteral("/g%1/f%2/n%3.txt").arg(i % folders % 50).arg(i % folders).arg(i), {});
    auto started = bench::Clock::now();
    indexing.index_directory(root);
    std::printf("library: %d files in %d folders (+%d), first scan %.1f s\n", files, folders, folders / 50 + 1,
                bench::seconds_since(started));
    indexing.prepare_search();

    // The watches alone, as the follower keeps them while it runs.
    {
        const double before = bench::current_rss_mb();
        platform::FolderWatcher watcher([](const QList<platform::FolderEvent>&) {});
        watcher.watch(root);
        std::printf("watches alone: %.1f MB in the process for %zu folders\n", bench::current_rss_mb() - before,
                    watcher.watched_folders());
    }
    const double rss_before = bench::current_rss_mb();
    started = bench::Clock::now();
    DiskFollower follower(indexing);
    follower.start();
    const double start_s = bench::seconds_since(started);
    const double rss_after = bench::current_rss_mb();
    std::printf("start (catch-up with nothing changed, watches set): %.2f s; %zu folders watched\n", start_s,
                follower.watched_folders());
    std::printf("memory of starting (catch-up's listing of the library included, resident after minus before): %.1f MB\n",
                rss_after - rss_before);
    std::printf("  kernel: about %.1f MB of inotify watch records (%zu watches at about 1 KB each, not in the process)\n",
                double(follower.watched_folders()) * 1080.0 / 1048576.0, follower.watched_folders());

    // Idle: no timer of the follower wakes for local folders but the offline check.
    const double cpu_idle_start = bench::cpu_seconds();
    {
        QEventLoop idle;
        QTimer::singleShot(10000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    std::printf("idle 10 s: %.3f s of CPU\n", bench::cpu_seconds() - cpu_idle_start);

    // One change: from the write to the hit.
    write(root + QStringLiteral("/g1/f1/single.txt"), "zzsingleword");
    const double single_ms = wait_for([&] { return indexing.match_files(QStringLiteral("zzsingleword")).size() == 1; }, 30000);
    std::printf("one new file found after %.0f ms (settling %d ms included)\n", single_ms, DiskFollower::SETTLE_MS);

    // A burst of copies.
    const qsizetype history_before = indexing.list_scan_history(std::nullopt, std::nullopt, 1000000).size();
    const double cpu_burst_start = bench::cpu_seconds();
    started = bench::Clock::now();
    for (int i = 0; i < burst; ++i)
        write(root + QStringLiteral("/g2/f2/burst%1.txt").arg(i), "zzburstword " + QByteArray::number(i));
    const double written_s = bench::seconds_since(started);
    wait_for([&] { return indexing.match_files(QStringLiteral("zzburstword")).size() == burst; }, 600000);
    const double burst_s = bench::seconds_since(started);
    const qsizetype transactions = indexing.list_scan_history(std::nullopt, std::nullopt, 1000000).size() - history_before;
    std::printf("burst of %d files: written in %.1f s, all found after %.1f s, %lld transactions, %.1f s CPU\n", burst,
                written_s, burst_s, static_cast<long long>(transactions), bench::cpu_seconds() - cpu_burst_start);
    std::printf("peak memory %.0f MB; load %s\n", bench::peak_rss_mb(), qPrintable(bench::load_average()));
    return 0;
}
