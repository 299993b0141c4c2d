#pragma once

// Small helpers every benchmark program uses: the process's CPU time and peak memory, the machine's
// load average, wall time, and unbuffered output lines. Header-only because every bench/*.cpp is a
// program of its own.

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace veskar::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Process CPU time (user + system) in seconds, or a negative value where it is not measured; it
// holds up better than wall time on a busy machine.
inline double cpu_seconds() {
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#else
    return -1;
#endif
}

// Peak resident set in MB, or a negative value where it is not measured.
inline double peak_rss_mb() {
#if defined(Q_OS_LINUX)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
#else
    return -1;
#endif
}

// Resident memory now in MB (Linux), or a negative value where it is not measured.
inline double current_rss_mb() {
#if defined(Q_OS_LINUX)
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 2) return -1;
    return fields.at(1).toDouble() * 4096.0 / 1048576.0;
#else
    return -1;
#endif
}

// The machine's load averages where the system tells them (the figures mean little on a busy
// machine; CPU times hold up better than wall times there).
inline QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("n/a");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// Lines go out at once, so a long run shows its progress and a failure keeps what came before.
inline void out(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void note(const QString& line) {
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

inline QString lpad(const QString& text, int width) { return text.rightJustified(width); }

inline QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace veskar::bench
