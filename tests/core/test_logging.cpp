// The rotating log file: record layout, appending, rotation and Qt's own messages.

#include "app/application.h"
#include "app/config/settings.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace veskar;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. A negated
// contains() on the result therefore proves something only once the file is known to exist.
QString read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class TestLogging : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, a failed one included, so neither the open log
    // nor the base folder carries over into the next test.
    void cleanup() {
        logging::shutdown_logging();
        settings::set_base_dir(QString());
    }

    void configure_creates_folders_and_appends() {
        QTemporaryDir dir;
        // The base folder has to be set before logging is configured, since the log's path and the
        // created folders are derived from it.
        settings::set_base_dir(dir.path());
        logging::configure_logging();
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("runtime/logs/quarvane.log"))).isFile());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("runtime/exports"))).isDir());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sample_data"))).isDir());
        logging::info(QStringLiteral("test"), QStringLiteral("第一"));
        logging::log(logging::Level::Debug, QStringLiteral("test"), QStringLiteral("below the level"));
        // Shutting down and configuring again stands for a restart: the second run must add to the
        // first run's lines, not truncate them.
        logging::shutdown_logging();
        logging::configure_logging();
        logging::error(QStringLiteral("veskar"), QStringLiteral("Application startup failed"), QStringLiteral("  frame a\n  frame b\n"));
        qWarning("from Qt");
        const QStringList lines = read_all(settings::LOG_FILE()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two lines come from the first run (start line, 第一) and five from the second: start line,
        // error, two frame lines, Qt's warning. The Debug record would make it eight.
        QCOMPARE(lines.size(), 7);
        const QRegularExpression record(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[(INFO|ERROR|WARNING)\\] \\S+ - .+$"));
        QVERIFY2(record.match(lines[1]).hasMatch(), qPrintable(lines[1]));
        // Each start says where the runtime folder is.
        const QString where = QStringLiteral("[INFO] main - Runtime folder: %1 (folder chosen by the caller)")
                                  .arg(settings::RUNTIME_DIR());
        QVERIFY2(lines[0].endsWith(where), qPrintable(lines[0]));
        QVERIFY(lines[2].endsWith(where));
        QVERIFY(lines[1].endsWith(QStringLiteral("[INFO] test - 第一")));
        QVERIFY(lines[3].endsWith(QStringLiteral("[ERROR] veskar - Application startup failed")));
        // The detail text follows its record verbatim, with its indentation and no timestamp or
        // level.
        QCOMPARE(lines[4], QStringLiteral("  frame a"));
        QVERIFY(lines[6].contains(QStringLiteral("[WARNING]")) && lines[6].endsWith(QStringLiteral("from Qt")));
    }

    void rotation_keeps_three_backups() {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("x.log"));
        logging::configure_logging_to(log, 200, 3);
        // Each record is 60 bytes or so: three fit below 200, the fourth rotates first.
        for (int i = 0; i < 20; ++i) logging::info(QStringLiteral("n"), QStringLiteral("record %1 ").arg(i, 2, 10, QLatin1Char('0')) + QString(20, QLatin1Char('x')));
        QVERIFY(QFile::exists(log + QStringLiteral(".1")));
        QVERIFY(QFile::exists(log + QStringLiteral(".3")));
        QVERIFY(!QFile::exists(log + QStringLiteral(".4")));
        for (const QString& file : {log, log + QStringLiteral(".1"), log + QStringLiteral(".2"), log + QStringLiteral(".3")})
            QVERIFY(QFileInfo(file).size() < 200);
        // Counting three records a file from 00, the live log ends up with 18 and 19, and .1 with
        // 15 to 17.
        QVERIFY(read_all(log).contains(QStringLiteral("record 19")));
        QVERIFY(read_all(log + QStringLiteral(".1")).contains(QStringLiteral("record 17")) ||
                read_all(log + QStringLiteral(".1")).contains(QStringLiteral("record 16")));
        // Four files of three records keep at most 12 of the 20, so the oldest must have been
        // dropped.
        QVERIFY(!read_all(log + QStringLiteral(".3")).contains(QStringLiteral("record 00")));
    }

    // The log names private files: it is the owner's alone, backups and later files included.
    void log_is_private() {
        QTemporaryDir dir;
#ifdef Q_OS_WIN
        QSKIP("no permission bits on Windows: the log keeps the access rules of the program's folder");
#endif
        // Under mask 022 a plainly created file would get 0644, so 0600 can only come from the
        // logging code. A stricter inherited mask such as 077 would hide a mistake.
        const mode_t previous_mask = umask(022);
        const QString log = dir.filePath(QStringLiteral("x.log"));
        // Returns the permission bits without the file type, or -1 for a missing file, which can
        // never equal 0600.
        const auto mode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // Left readable to all by an earlier version.
        for (const QString& file : {log, log + QStringLiteral(".1")}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            chmod(QFile::encodeName(file).constData(), 0644);
        }
        logging::configure_logging_to(log, 200, 3);
        QCOMPARE(mode(log), 0600);
        QCOMPARE(mode(log + QStringLiteral(".1")), 0600);
        // At about 96 bytes a record, two fit below 200, so twenty records rotate often enough to
        // replace every file made above.
        for (int i = 0; i < 20; ++i) logging::info(QStringLiteral("n"), QString(60, QLatin1Char('x')));
        for (const QString& file : {log, log + QStringLiteral(".1"), log + QStringLiteral(".2"), log + QStringLiteral(".3")})
            QCOMPARE(mode(file), 0600);
        logging::shutdown_logging();
        // With the file gone, the next call has to create it privately instead of tightening an
        // existing one.
        QFile::remove(log);
        logging::configure_logging_to(log);
        QCOMPARE(mode(log), 0600);
        umask(previous_mask);
    }

    void unopenable_log_fails() {
        QTemporaryDir dir;
        // Unlike configure_logging(), this call does not create missing parent folders.
        QVERIFY_THROWS_EXCEPTION(Failure, logging::configure_logging_to(dir.filePath(QStringLiteral("no/such/dir/x.log"))));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
