#pragma once

// Running a helper program on untrusted input (a document reader on a hostile file) so that it
// cannot take this program down with it: no shell, a time limit, a memory limit and a cap on what
// it may write back. The helper is killed when it passes any of them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class QProcess;

namespace veskar::platform {

struct RunLimits {
    int timeout_ms = 20000;
    // Address space of the helper (Linux), or its committed memory (Windows).
    std::int64_t memory_bytes = std::int64_t(1) << 30;
    std::int64_t output_bytes = std::int64_t(64) << 20;
};

struct LimitedRun {
    // Ended by itself within the limits (its exit code is then meaningful).
    bool finished = false;
    int exit_code = -1;
    QByteArray output;
};

// Runs program (a path, or a bare name looked up on the search path) with arguments; standard
// input is empty, standard error is dropped.
LimitedRun run_limited(const QString& program, const QStringList& arguments, const RunLimits& limits = {});

// The platform's part: limits applied in the child before it runs (Linux) or to the started
// process (Windows).
void confine_before_start(QProcess& process, const RunLimits& limits);
void confine_after_start(QProcess& process, const RunLimits& limits);

}  // namespace veskar::platform
