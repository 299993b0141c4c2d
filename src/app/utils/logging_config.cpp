/*
 * Writes log records to a file that is renamed to a numbered backup when it grows too large. A
 * record from log, or from Qt through the message handler, is formatted first and then handed to
 * the current RotatingFile under one mutex, so records from several threads do not mix.
 * configure_logging_to must succeed before anything is kept: while no file is set, log drops its
 * records.
 */
#include "app/utils/logging_config.h"

#include "app/utils/errors.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace veskar::logging {
namespace {

class RotatingFile {
public:
    RotatingFile(QString path, qint64 max_bytes, int backups)
        : path_(std::move(path)), max_bytes_(max_bytes), backups_(backups), file_(path_) {}

    // The log names private files: it is created for the owner alone, and one an earlier version
    // left readable to others is tightened, backups included.
    bool open() {
        if (!file_.open(QIODevice::Append | QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
        owner_only(path_);
        for (int i = 1; i <= backups_; ++i) owner_only(backup(i));
        return true;
    }

    void write(const QByteArray& record) {
        if (!file_.isOpen() && !open()) return;
        // The size is checked before writing, so the file stays below the limit: with 1000000, a
        // file of 999900 bytes and a record of 100 rotates first. A single record larger than the
        // limit is still written whole, and a limit of 0 turns rotation off.
        if (max_bytes_ > 0 && file_.size() + record.size() >= max_bytes_) rotate();
        // The reopening at the end of rotate can fail; this record is then lost, and the next
        // write tries to open the file again.
        if (!file_.isOpen()) return;
        file_.write(record);
        file_.flush();
    }

private:
    // Keeps the owner's permissions only (Qt maps them to the system's: on Windows a file's
    // read-only flag, which this leaves as it is).
    static void owner_only(const QString& path) {
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        if (QFile::exists(path)) QFile::setPermissions(path, QFile::permissions(path) & owner);
    }

    void rotate() {
        file_.close();
        const QString last = backup(backups_);
        if (QFile::exists(last)) QFile::remove(last);
        // Counts down because QFile::rename does not overwrite: with three backups .3 has just
        // been removed, .2 becomes .3, .1 becomes .2, and the current file then takes the free
        // name .1.
        for (int i = backups_ - 1; i >= 1; --i)
            if (QFile::exists(backup(i))) QFile::rename(backup(i), backup(i + 1));
        if (backups_ > 0) QFile::rename(path_, backup(1));
        else QFile::remove(path_);
        open();
    }

    QString backup(int i) const { return path_ + QLatin1Char('.') + QString::number(i); }

    QString path_;
    qint64 max_bytes_;
    int backups_;
    QFile file_;
};

QMutex& log_mutex() {
    static QMutex mutex;
    return mutex;
}

std::unique_ptr<RotatingFile>& log_file() {
    static std::unique_ptr<RotatingFile> file;
    return file;
}

const char* level_name(Level level) {
    switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    case Level::Critical: return "CRITICAL";
    }
    return "INFO";
}

void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    Level level = Level::Debug;
    switch (type) {
    case QtDebugMsg: level = Level::Debug; break;
    case QtInfoMsg: level = Level::Info; break;
    case QtWarningMsg: level = Level::Warning; break;
    case QtCriticalMsg: level = Level::Error; break;
    case QtFatalMsg: level = Level::Critical; break;
    }
    const QString name = context.category && qstrcmp(context.category, "default") != 0
                             ? QString::fromUtf8(context.category)
                             : QStringLiteral("qt");
    log(level, name, message);
}

}  // namespace

void configure_logging_to(const QString& file, qint64 max_bytes, int backup_count) {
    // Opened before the swap, so a failure throws and leaves an earlier log in use.
    auto rotating = std::make_unique<RotatingFile>(file, max_bytes, backup_count);
    if (!rotating->open()) throw Failure(QStringLiteral("无法打开日志文件：%1").arg(file));
    {
        QMutexLocker lock(&log_mutex());
        log_file() = std::move(rotating);
    }
    qInstallMessageHandler(qt_message_handler);
}

void log(Level level, const QString& logger, const QString& message, const QString& trace) {
    // Qt's debug messages arrive here as Level::Debug and end at this line too.
    if (level < Level::Info) return;
    QString text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    text += QStringLiteral(" [%1] %2 - %3\n").arg(QLatin1String(level_name(level)), logger, message);
    if (!trace.isEmpty()) text += trace.endsWith(QLatin1Char('\n')) ? trace : trace + QLatin1Char('\n');
    QMutexLocker lock(&log_mutex());
    if (auto& file = log_file()) file->write(text.toUtf8());
}

void shutdown_logging() {
    // Qt's messages go back to its default handler before the file is closed.
    qInstallMessageHandler(nullptr);
    QMutexLocker lock(&log_mutex());
    log_file().reset();
}

}  // namespace veskar::logging
