// Failures as a user is told them: the cause in Chinese, the original text in the log.

#include "app/db/database.h"
#include "app/db/sqlite.h"
#include "app/formats/zip_archive.h"
#include "app/platform/file_ops.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sqlite3.h>

using namespace veskar;

namespace {

// Checks the text a user is shown when something goes wrong. The tables hand `failure_message`
// exceptions built from known system and SQLite texts; `real_failures` provokes genuine ones and
// passes them through this helper, which returns a marker when nothing was thrown, so a missing
// failure shows up as a wrong text. The last test sends the log to a file and looks there for the
// original wording.
QString message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return failure_message(error);
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

class TestFailureMessages : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void causes_data() {
        QTest::addColumn<QString>("raised");
        QTest::addColumn<QString>("shown");
        // The order turns round: the system puts the path before the reason, the user reads the
        // cause first and then the path.
        QTest::newRow("no permission") << "/home/u/a.txt: Permission denied" << "没有权限：/home/u/a.txt";
        QTest::newRow("disk full") << "/mnt/x/b.txt: No space left on device" << "磁盘空间不足：/mnt/x/b.txt";
        QTest::newRow("name too long") << "/x/ccc: File name too long" << "文件名过长：/x/ccc";
        // Within a sentence only the known reason is exchanged; the words before it stay where
        // they are.
        QTest::newRow("reason inside a sentence") << QStringLiteral("无法读取文件：Permission denied")
                                                  << QStringLiteral("无法读取文件：没有权限");
        QTest::newRow("archive") << "ZIP: Not a zip archive" << "不是有效的文档";
        // The drive letter brings a colon of its own, so the path cannot be taken to end at the
        // first one. The full stop after the reason goes too.
        QTest::newRow("windows access") << "C:\\a.txt: Access is denied." << "没有权限：C:\\a.txt";
        QTest::newRow("windows disk full") << "D:\\b.txt: There is not enough space on the disk." << "磁盘空间不足：D:\\b.txt";
        // Text without a known reason comes back unchanged.
        QTest::newRow("already chinese") << QStringLiteral("结构读取失败") << QStringLiteral("结构读取失败");
    }
    void causes() {
        QFETCH(QString, raised);
        QFETCH(QString, shown);
        QCOMPARE(failure_message(Failure(raised)), shown);
    }

    void database_causes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        const QString damaged = QStringLiteral("资料库文件已损坏或不是本软件的资料库");
        QTest::newRow("not a database") << SQLITE_NOTADB << damaged;
        QTest::newRow("malformed") << SQLITE_CORRUPT << damaged;
        QTest::newRow("full") << SQLITE_FULL << QStringLiteral("磁盘空间不足");
        QTest::newRow("read-only") << SQLITE_READONLY << QStringLiteral("没有权限");
        // SQLite keeps the primary code in the low byte. This value is 1034, whose low byte is 10,
        // `SQLITE_IOERR`, so the cause must be found from that byte and not from the whole number.
        QTest::newRow("extended code") << (SQLITE_IOERR | (4 << 8)) << QStringLiteral("读写磁盘出错");
    }
    void database_causes() {
        QFETCH(int, code);
        QFETCH(QString, shown);
        QCOMPARE(failure_message(db::DatabaseError(QString::fromUtf8(sqlite3_errstr(code)), code)), shown);
    }

    void refusals_unchanged() {
        // The file name holds a phrase that would be translated in a `Failure`; a `Refusal` must
        // come through without such a search.
        const QString text = QStringLiteral("目标文件已存在：\nPermission denied.txt");
        QCOMPARE(failure_message(Refusal(text)), text);
    }

    // Failures raised by the libraries themselves, end to end.
    void real_failures() {
        const QString not_zip = dir.filePath(QStringLiteral("假.docx"));
        test::write_file(not_zip, "plain text, not an archive");
        QCOMPARE(message_of([&] { formats::ZipReader reader(not_zip); }), QStringLiteral("不是有效的文档"));

        const QString not_db = dir.filePath(QStringLiteral("catalogue.db"));
        // 4096 bytes of `x` lack the header SQLite expects at the start of a database.
        test::write_file(not_db, QByteArray(4096, 'x'));
        QCOMPARE(message_of([&] { db::initialize_database(not_db); }), QStringLiteral("资料库文件已损坏或不是本软件的资料库"));

        const QString source = dir.filePath(QStringLiteral("s.txt"));
        test::write_file(source, "s");
        // The name is 304 characters long, beyond the 255 that common file systems allow for one
        // name.
        const QString long_name = dir.filePath(QString(300, QLatin1Char('n')) + QStringLiteral(".txt"));
        QCOMPARE(message_of([&] { platform::copy_file_new(source, long_name); }),
                 QStringLiteral("文件名过长：") + QDir::toNativeSeparators(long_name));
    }

    void original_text_goes_to_the_log() {
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        // Must come before `failure_message`, since that call is what writes the original text to
        // the log.
        logging::configure_logging_to(log);
        QCOMPARE(failure_message(Failure(QStringLiteral("/q/r.txt: Permission denied"))), QStringLiteral("没有权限：/q/r.txt"));
        // Logging ends before the file is opened, so the check reads a finished log.
        logging::shutdown_logging();
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("/q/r.txt: Permission denied")));
    }
};

QTEST_GUILESS_MAIN(TestFailureMessages)
#include "test_failure_messages.moc"
