// Copying into a basket folder against cp: 200 files of 1 MB (by default) copied into a new folder by
// `cp`, by `cp -p` (which also keeps times and modes, as the basket does), by the basket's copy alone
// and by the window's whole handler (copies, model, flash and the rebuilt tree). The files are read
// once before the runs, so every variant reads them from the page cache. Prints figures only.
//
//   bench_basket [--files N] [--mb M] [--reps R] [--dir DIR]

#include "bench_common.h"

#include "app/application.h"
#include "app/services/auth_service.h"
#include "app/ui/basket/basket_pane.h"
#include "app/services/basket_files.h"
#include "app/ui/main_window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

using namespace veskar;
using namespace veskar::bench;

namespace {

// Settings of one run. parse() overwrites the defaults, files and mb size the sources, and reps is
// the number of counted rounds. An empty dir means the system's temporary folder.
struct Options {
    int files = 200;
    int mb = 1;
    int reps = 5;
    QString dir;
};

// Reads key and value pairs that start after the program name. An unknown key is skipped together
// with its value, a last key without a value is not read, and text that is no number becomes 0.
Options parse(const QStringList& args) {
    Options options;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args.at(i);
        const QString& value = args.at(i + 1);
        if (key == QLatin1String("--files")) options.files = value.toInt();
        else if (key == QLatin1String("--mb")) options.mb = value.toInt();
        else if (key == QLatin1String("--reps")) options.reps = value.toInt();
        else if (key == QLatin1String("--dir")) options.dir = value;
    }
    return options;
}

// Contents that no file system can share or compress away: xorshift bytes from a fixed seed.
QByteArray file_bytes(int index, qsizetype size) {
    // Left uninitialised because the loop fills it eight bytes at a time. Callers pass whole
    // megabytes, so no tail remains.
    QByteArray bytes(size, Qt::Uninitialized);
    // The index gives each file its own bytes, the same on every run. An xorshift state of zero
    // would stay zero; an int index of 0 or more cannot clear the constant's high bits, so that
    // does not happen.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ std::uint64_t(index + 1);
    auto* words = reinterpret_cast<std::uint64_t*>(bytes.data());
    for (qsizetype i = 0; i < size / 8; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        words[i] = state;
    }
    return bytes;
}

// Works on a copy, so the caller's order is kept. For an even count it returns the upper middle
// value: 1, 2, 3, 4 gives index 4 / 2 = 2, which is 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

double timed(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One process copies all the sources, so the time holds one process start, not one per file. The
// -- keeps a path that begins with a dash from being read as an option, and cp expects the folder
// last.
void run_cp(const QStringList& options, const QStringList& sources, const QString& target) {
    QProcess cp;
    cp.start(QStringLiteral("cp"), options + QStringList{QStringLiteral("--")} + sources + QStringList{target});
    // Waits up to 600000 ms, which is ten minutes.
    if (!cp.waitForFinished(600000) || cp.exitCode() != 0) {
        note(QStringLiteral("cp failed: ") + QString::fromLocal8Bit(cp.readAllStandardError()));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must come before QApplication, which chooses its platform plugin when it is built. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Options options = parse(app.arguments());
    // Sources, targets, settings and database all lie in here, so --dir chooses the disk that is
    // measured. Declared before the application and the window, it is removed after they are gone.
    QTemporaryDir temporary(options.dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/veskar-bench-basket-XXXXXX")
                                                  : options.dir + QStringLiteral("/veskar-bench-basket-XXXXXX"));
    const QDir root(temporary.path());
    QStandardPaths::setTestModeEnabled(true);
    // QSettings objects that already exist are not affected by setPath(), so both calls stand
    // before the application and the window are built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
    out(QStringLiteral("load average at start: %1").arg(load_average()));
    out(QStringLiteral("%1 files of %2 MB in %3").arg(options.files).arg(options.mb).arg(root.path()));

    // The sources, written and then read once so that every run finds them in the page cache.
    const QString source_dir = root.filePath(QStringLiteral("sources"));
    QDir().mkpath(source_dir);
    QStringList sources;
    for (int i = 0; i < options.files; ++i) {
        const QString path = QDir(source_dir).filePath(QStringLiteral("资料_%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(file_bytes(i, qsizetype(options.mb) << 20)) < 0) {
            note(QStringLiteral("cannot write ") + path);
            return 1;
        }
        sources.append(path);
    }
    for (const QString& path : sources) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) file.readAll();
    }

    auto application = build_application(root.filePath(QStringLiteral("bench.db")), false);
    const User admin = *application->auth_service->initial_setup_user();
    ui::MainWindow window(admin, *application->auth_service, *application->indexing_service,
                          *application->recent_activity_service, *application->file_action_service);
    window.show();
    // Handles the events of showing the window now, so that they do not fall into the first timed
    // round.
    QApplication::processEvents();

    std::vector<double> cp_ms, cp_p_ms, copy_ms, window_ms, window_cpu;
    int run = 0;
    // The running number gives each copy a new, empty folder: cp_1, cp-p_2, copy_3 and basket_4 in
    // the first round, then cp_5.
    const auto fresh_folder = [&root, &run](const QString& kind) {
        const QString folder = root.filePath(QStringLiteral("%1_%2").arg(kind).arg(++run));
        QDir().mkpath(folder);
        return folder;
    };
    const auto drop = [](const QString& folder) { QDir(folder).removeRecursively(); };
    // One untimed round first, then the variants take turns so that the disk's write-back weighs
    // on each alike.
    for (int rep = 0; rep <= options.reps; ++rep) {
        // With reps = 5 the loop makes six rounds, 0 to 5, and rounds 1 to 5 are counted.
        const bool counted = rep > 0;
        QString folder = fresh_folder(QStringLiteral("cp"));
        const double cp = timed([&] { run_cp({}, sources, folder); });
        // Deleting stays outside timed(), here and below, so the figures hold the copying alone.
        drop(folder);
        folder = fresh_folder(QStringLiteral("cp-p"));
        const double cp_p = timed([&] { run_cp({QStringLiteral("-p")}, sources, folder); });
        drop(folder);
        folder = fresh_folder(QStringLiteral("copy"));
        const double copy = timed([&] {
            for (const QString& source : sources) basket_files::copy_into_folder(source, folder);
        });
        drop(folder);
        folder = QDir::cleanPath(fresh_folder(QStringLiteral("basket")));
        // The folder enters the model before the clocks start, so the handler is timed on a folder
        // that is already in the basket.
        window.basket_pane().model().add_folder(folder);
        const double cpu_before = cpu_seconds();
        const double whole = timed([&] {
            window._add_paths_to_basket_folder(sources, folder);
            // Events queued by the handler are processed inside the timing, so view work it puts
            // off is counted too.
            QApplication::processEvents();
        });
        // cpu_seconds() covers this process and not its children, which is why cp has no such
        // figure.
        const double cpu = (cpu_seconds() - cpu_before) * 1000;
        if (window.basket_paths().size() != sources.size()) {
            note(QStringLiteral("the basket copied %1 of %2 files").arg(window.basket_paths().size()).arg(sources.size()));
            return 1;
        }
        // Emptied before the folder is deleted. The size check above expects exactly this round's
        // files, so paths left from an earlier round would make it fail.
        window.basket_pane().model().clear();
        window._update_basket_view();
        drop(folder);
        if (!counted) continue;
        cp_ms.push_back(cp);
        cp_p_ms.push_back(cp_p);
        copy_ms.push_back(copy);
        window_ms.push_back(whole);
        window_cpu.push_back(cpu);
        out(QStringLiteral("run %1: cp %2 ms, cp -p %3 ms, basket copy %4 ms, window handler %5 ms (%6 ms CPU)")
                .arg(rep)
                .arg(fixed(cp, 1), fixed(cp_p, 1), fixed(copy, 1), fixed(whole, 1), fixed(cpu, 1)));
    }
    // The base of the ratios below: 300 ms against a cp median of 200 ms prints as 1.50 x cp.
    const double cp = median(cp_ms);
    out(QStringLiteral("median of %1 runs:").arg(options.reps));
    out(QStringLiteral("  cp             %1 ms").arg(lpad(fixed(cp, 1), 8)));
    out(QStringLiteral("  cp -p          %1 ms  (%2 x cp)").arg(lpad(fixed(median(cp_p_ms), 1), 8), fixed(median(cp_p_ms) / cp, 2)));
    out(QStringLiteral("  basket copy    %1 ms  (%2 x cp)").arg(lpad(fixed(median(copy_ms), 1), 8), fixed(median(copy_ms) / cp, 2)));
    out(QStringLiteral("  window handler %1 ms  (%2 x cp; %3 ms CPU)")
            .arg(lpad(fixed(median(window_ms), 1), 8), fixed(median(window_ms) / cp, 2), fixed(median(window_cpu), 1)));
    out(QStringLiteral("whole run: %1 s CPU; load average at the end %2").arg(fixed(cpu_seconds(), 1), load_average()));
    return 0;
}
