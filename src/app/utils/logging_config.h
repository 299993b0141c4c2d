#pragma once

// The program's log: one size-rotating UTF-8 file, INFO level, no console.

#include <QString>

namespace veskar::logging {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// Opens the file for appending (failing when it cannot) and makes it the log's only destination,
// Qt's own messages included. The program's log is set up by configure_logging (application.h).
void configure_logging_to(const QString& file, qint64 max_bytes = 1000000, int backup_count = 3);

// Writes one record; records below INFO are dropped, write failures are ignored.
void log(Level level, const QString& logger, const QString& message, const QString& trace = QString());

inline void info(const QString& logger, const QString& message) { log(Level::Info, logger, message); }
inline void error(const QString& logger, const QString& message, const QString& trace = QString()) {
    log(Level::Error, logger, message, trace);
}

// Closes the log file and stops routing Qt's messages to it.
void shutdown_logging();

}  // namespace veskar::logging
