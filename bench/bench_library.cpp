// Adding a folder through the window against the bare scan of the same folder: what the progress
// dialog, its event processing every hundred files and the refresh afterwards (pinned files, library
// list, search and table fill) add to IndexingService::index_directory. Prints figures only.
//
//   bench_library [--files N[,N...]] [--text] [--reps R] [--keep DIR]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench_common.h"
#include "catalogue_generator.h"

#include "app/application.h"
#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/ui/library/library_panel.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/library/directory_picker.h"
#include "app/ui/library/library_paths.h"
#include "app/ui/main_window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace veskar;
using namespace veskar::bench;
using namespace veskar::ui;

namespace {

// Measures how much longer adding a folder takes through the main window than through a bare
// index_directory() call on the same tree. For each file count main() writes a tree, settles it in
// the cache and lets run_bare and run_window take turns, each run on a new database; a Timing per
// side keeps the fastest figures. The first window run also fills a Breakdown of the steps after
// the scan. The two sides are tied together by scanned: the bare run sets it and the window run
// checks its own result against it, so a bare run has to come first.
struct Options {
    QList<std::int64_t> counts = {20000, 100000};
    bool text = false;
    int reps = 2;
    // When empty, the trees go to the scratch folder and each is deleted once its row is printed.
    QString keep;
};

void usage() {
    note(QStringLiteral("usage: bench_library [--files N[,N...]] [--text] [--reps R] [--keep DIR]\n"
                        "  --files  files in the scanned tree (default 20000,100000)\n"
                        "  --text   small .txt/.csv files with content instead of media-like files without\n"
                        "  --reps   runs of each side per tree, in alternating order (default 2); the fastest counts\n"
                        "  --keep   write the trees into DIR and leave them there"));
}

// Consumes its own copy of the arguments from the front. Every error is thrown as
// invalid_argument, which main() answers with the usage text and exit code 2.
Options parse(QStringList args) {
    Options options;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        // Takes the next argument whatever it looks like, and throws only if there is none left.
        const auto value = [&]() {
            if (args.isEmpty()) throw std::invalid_argument(arg.toStdString() + " needs a value");
            return args.takeFirst();
        };
        if (arg == QLatin1String("--files")) {
            // The first --files drops the default counts, and a second one replaces the first.
            options.counts.clear();
            for (const QString& part : value().split(QLatin1Char(','))) options.counts.append(part.toLongLong());
        } else if (arg == QLatin1String("--text")) {
            options.text = true;
        } else if (arg == QLatin1String("--reps")) {
            // At least one run is forced, also for 0 or text that is not a number, because the
            // timings, scanned and the breakdown are all filled by the first run.
            options.reps = std::max(1, value().toInt());
        } else if (arg == QLatin1String("--keep")) {
            options.keep = value();
        } else {
            throw std::invalid_argument("unknown option " + arg.toStdString());
        }
    }
    return options;
}

// Wall and CPU time are minimised separately and may stem from different runs: (2.0, 1.5) followed
// by (1.8, 1.6) leaves 1.8 and 1.5. The huge start values make the first run win.
struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
    void keep_fastest(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

// Where the time after the scan goes, measured once more on the window that added the folder.
struct Breakdown {
    double catalogue_ms = 0, pinned_ms = 0, list_ms = 0, search_ms = 0;
};

double ms_since(Clock::time_point start) { return seconds_since(start) * 1000.0; }

// The freshly written tree goes to disk and is walked once, so that neither side of the comparison
// pays for the writing or finds a colder cache than the other.
void settle_tree(const QString& root) {
#ifdef Q_OS_UNIX
    ::sync();
#endif
    // The results of the stat calls are dropped; they are made for their effect on the cache.
    platform::walk_files(root, [](const QString& path) { platform::stat_file(path); });
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to happen before the QApplication is constructed, since its constructor loads the
    // platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options options;
    try {
        // Asked for after the application exists, when Qt has already taken out the options it
        // handles itself, such as -platform; parse() would refuse them as unknown.
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        options = parse(args);
    } catch (const std::exception& e) {
        note(QString::fromUtf8(e.what()));
        usage();
        return 2;
    }

    const auto started = Clock::now();
    const double cpu_start = cpu_seconds();
    try {
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/veskar-bench-XXXXXX"));
        if (!work.isValid()) throw std::runtime_error("cannot create a temporary folder");
        settings::set_base_dir(work.path());
        // The window reads and writes the per-user settings store: keep it in the scratch folder.
        QStandardPaths::setTestModeEnabled(true);
        // Set for both formats and before any window exists, because a new path does not affect
        // QSettings objects that are already constructed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.filePath(QStringLiteral("settings")));
        const QString trees = options.keep.isEmpty() ? work.path() : options.keep;

        out(QStringLiteral("bench_library: adding a folder through the window vs IndexingService::index_directory"));
        out(QStringLiteral("platform %1, %2 tree, fastest of %3 run(s) per side")
                .arg(QGuiApplication::platformName(), options.text ? QStringLiteral("small text (.txt/.csv)")
                                                                   : QStringLiteral("metadata-only (media etc.)"))
                .arg(options.reps));
        out(QStringLiteral("load average at start: %1").arg(load_average()));
        out(QStringLiteral("%1%2%3%4%5%6%7")
                .arg(lpad(QStringLiteral("files"), 8), lpad(QStringLiteral("scan s"), 9), lpad(QStringLiteral("window s"), 10),
                     lpad(QStringLiteral("overhead"), 10), lpad(QStringLiteral("scan CPU s"), 12),
                     lpad(QStringLiteral("window CPU s"), 14), lpad(QStringLiteral("CPU overhead"), 14)));

        for (const std::int64_t count : options.counts) {
            const QString parent = trees + QStringLiteral("/tree-%1").arg(count);
            // The tree sits one level below parent, so that the picker can open parent and choose
            // the tree by its row.
            const QString root = parent + QStringLiteral("/资料");
            // Clears what an earlier run with --keep left under the same count, which would
            // otherwise be scanned along with the new files.
            QDir(parent).removeRecursively();
            const TreeStats tree = options.text ? write_text_tree(root, count) : write_metadata_tree(root, count);
            settle_tree(root);

            Timing bare, window_side;
            Breakdown breakdown;
            std::int64_t scanned = 0;
            // The application is built before the clocks start, so opening the database is not
            // counted. The database name carries count and repetition, so every run starts with an
            // empty catalogue.
            const auto run_bare = [&](int rep) {
                auto app = build_application(work.filePath(QStringLiteral("bare-%1-%2.db").arg(count).arg(rep)), false);
                const double cpu = cpu_seconds();
                const auto t = Clock::now();
                scanned = app->indexing_service->index_directory(root);
                bare.keep_fastest(seconds_since(t), cpu_seconds() - cpu);
            };
            const auto run_window = [&](int rep) {
                auto app = build_application(work.filePath(QStringLiteral("window-%1-%2.db").arg(count).arg(rep)), false);
                const User admin = *app->auth_service->initial_setup_user();
                MainWindow window(admin, *app->auth_service, *app->indexing_service, *app->recent_activity_service,
                                  *app->file_action_service);
                window.show();
                // Showing and painting the empty window is done before the clocks start.
                QApplication::processEvents();
                // The picker is answered as a user would: the tree's folder highlighted, then chosen.
                prompts::Recorder answers;
                // Called with each dialog request. Anything but the folder picker gets a default
                // Answer.
                answers.responder = [&](const prompts::Request& request) {
                    prompts::Answer answer;
                    if (auto* picker = qobject_cast<DirectoryPickerDialog*>(request.dialog.data())) {
                        picker->open_folder(parent);
                        // Relies on the tree's folder being the first entry listed under parent.
                        picker->entry_list->setCurrentRow(0);
                        picker->choose_button->click();
                        answer.result = picker->result();
                    }
                    return answer;
                };
                const double cpu = cpu_seconds();
                const auto t = Clock::now();
                // click() emits its signal before it returns, so slots connected directly run
                // within the timed span.
                window.library_panel().add_directory_button()->click();
                QApplication::processEvents();  // the refilled table painted
                window_side.keep_fastest(seconds_since(t), cpu_seconds() - cpu);
                // Compares the status line word for word, so this literal must follow any change
                // to the window's message. It also proves that the window took in as many files as
                // the bare scan.
                if (window.status_label->text() != QStringLiteral("已添加并入库：%1 个文件").arg(scanned))
                    throw std::runtime_error("the window did not add the tree");
                // Later repetitions stop here; the steps below are timed only once and lie outside
                // the figures kept above.
                if (rep > 0) return;

                auto step = Clock::now();
                const SearchResultList files = app->indexing_service->match_files(QString());
                breakdown.catalogue_ms = ms_since(step);
                step = Clock::now();
                const PinnedPaths pinned = pinned_files(files, {root});
                breakdown.pinned_ms = ms_since(step);
                step = Clock::now();
                window._refresh_directories();
                breakdown.list_ms = ms_since(step);
                step = Clock::now();
                window._search();
                QApplication::processEvents();
                breakdown.search_ms = ms_since(step);
                // Checked after the timings, so that the comparison costs them nothing.
                if (pinned.size() != scanned) throw std::runtime_error("pinned files differ from the scan");
                window.close();
            };
            for (int rep = 0; rep < options.reps; ++rep) {
                // Alternating which side goes first evens out what the machine does meanwhile.
                if (rep % 2 == 0) {
                    // Repetition 0 must take this branch: run_window compares its status text with
                    // the scanned that run_bare has just set.
                    run_bare(rep);
                    run_window(rep);
                } else {
                    run_window(rep);
                    run_bare(rep);
                }
            }
            // Only a warning, since both sides worked on the same files and their times can still
            // be compared.
            if (scanned != tree.files)
                note(QStringLiteral("warning: %1 files written, %2 indexed").arg(tree.files).arg(scanned));
            // The change from a to b: 2.00 and 2.50 give +25.0 %, while 2.00 and 1.80 give -10.0
            // %, whose sign comes with the number. The base a must not be 0.
            const auto percent = [](double a, double b) {
                return QStringLiteral("%1%2 %").arg(b >= a ? QStringLiteral("+") : QString(), fixed((b / a - 1) * 100, 1));
            };
            out(QStringLiteral("%1%2%3%4%5%6%7")
                    .arg(lpad(QString::number(count), 8), lpad(fixed(bare.wall, 2), 9), lpad(fixed(window_side.wall, 2), 10),
                         lpad(percent(bare.wall, window_side.wall), 10), lpad(fixed(bare.cpu, 2), 12),
                         lpad(fixed(window_side.cpu, 2), 14), lpad(percent(bare.cpu, window_side.cpu), 14)));
            // These four come from the first window run alone, whereas the row above shows the
            // fastest of all runs, so they need not add up to the overhead.
            out(QStringLiteral("   after the scan, once more: catalogue read %1 ms, files under the folder %2 ms,"
                               " library list %3 ms, search and fill %4 ms; tree digest %5")
                    .arg(fixed(breakdown.catalogue_ms, 0), fixed(breakdown.pinned_ms, 0), fixed(breakdown.list_ms, 0),
                         fixed(breakdown.search_ms, 0), tree.digest));
            if (options.keep.isEmpty()) QDir(parent).removeRecursively();
        }

        // A negative value from either probe means that it is not available and is printed as n/a.
        const double cpu = cpu_seconds();
        const double rss = peak_rss_mb();
        out(QStringLiteral("\n== Whole run: %1 s wall, %2 CPU, peak resident memory %3; load average at the end %4")
                .arg(fixed(seconds_since(started), 1))
                .arg(cpu >= 0 ? fixed(cpu - cpu_start, 1) + QStringLiteral(" s") : QStringLiteral("n/a"))
                .arg(rss >= 0 ? fixed(rss, 0) + QStringLiteral(" MB") : QStringLiteral("n/a"))
                .arg(load_average()));
    } catch (const std::exception& e) {
        note(QStringLiteral("bench_library failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}
