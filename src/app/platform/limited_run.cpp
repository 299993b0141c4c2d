/*
 * Runs a helper and collects its standard output until it ends, runs out of time or writes too
 * much. The loop waits for output in short slices and checks time and size around each; passing a
 * limit kills the helper and returns an empty, unfinished result. The platform's confinement is
 * applied on both sides of start().
 */
#include "app/platform/limited_run.h"

#include <QElapsedTimer>
#include <QProcess>

namespace veskar::platform {

LimitedRun run_limited(const QString& program, const QStringList& arguments, const RunLimits& limits) {
    LimitedRun run;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    confine_before_start(process, limits);
    process.start(QIODevice::ReadOnly);
    // The default result says not finished, with exit code -1.
    if (!process.waitForStarted(limits.timeout_ms)) return run;
    confine_after_start(process, limits);
    QElapsedTimer timer;
    timer.start();
    bool within = true;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = limits.timeout_ms - timer.elapsed();
        if (left <= 0) {
            within = false;
            break;
        }
        process.waitForReadyRead(int(std::min<qint64>(left, 200)));
        run.output += process.readAllStandardOutput();
        if (run.output.size() > limits.output_bytes) {
            within = false;
            break;
        }
    }
    if (!within) {
        process.kill();
        process.waitForFinished(5000);
        run.output.clear();
        return run;
    }
    // Output still unread when the helper ended is taken here, so the size is checked once more
    // below.
    run.output += process.readAllStandardOutput();
    run.finished = process.exitStatus() == QProcess::NormalExit && run.output.size() <= limits.output_bytes;
    run.exit_code = process.exitCode();
    if (!run.finished) run.output.clear();
    return run;
}

}  // namespace veskar::platform
