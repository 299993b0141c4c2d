// veskar-cli as a script sees it: outputs, JSON lines and exit codes.

#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/db/sqlite.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

#include <sys/types.h>

using namespace veskar;

namespace {

// cli fills this by position, so the order of the fields is part of the contract: exit code,
// standard output, standard error.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The tool's output with its line breaks as LF: on Windows it writes CRLF, as the console expects.
QString output_text(const QByteArray& bytes) {
    // The tool writes UTF-8, and the Chinese messages compared below survive only if the bytes are
    // decoded as such rather than with the local code page.
    QString text = QString::fromUtf8(bytes);
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
}

// A path as the tool writes it: with the platform's separators.
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Runs the tool once and blocks until it ends, for at most 60 seconds. The exit code and both
// streams are read only after that wait, so a caller sees the complete output. It suits commands
// that end by themselves; `watch` runs on and needs the Watch type.
Run cli(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(VESKAR_CLI), args);
    process.waitForFinished(60000);
    return Run{process.exitCode(), output_text(process.readAllStandardOutput()),
               output_text(process.readAllStandardError())};
}

// Parses each non-empty line as its own JSON document, so the break after the last line adds no
// entry and empty output gives an empty list. A line that is not a JSON object still counts, as an
// empty object: the size may then fit, but the checks on its fields fail.
QList<QJsonObject> json_lines(const QString& text) {
    QList<QJsonObject> objects;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// A running `watch`, read line by line.
struct Watch {
    QProcess process;
    // Everything read since the start. It is never cleared, so a text that was printed earlier
    // keeps matching.
    QString out;

    // Returns without waiting for the process to be up. Callers use until() to learn that the
    // watcher has reached a known point before they change files or send a signal.
    explicit Watch(const QString& db) {
        process.start(QStringLiteral(VESKAR_CLI), {QStringLiteral("--db"), db, QStringLiteral("watch")});
    }
    // A failed QVERIFY returns from the test at once, which would leave the watcher running.
    // Killing it here, and waiting for its end, keeps it from outliving the test and its
    // catalogue.
    ~Watch() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Waits until the output holds text.
    bool until(const QString& text, int ms = 60000) {
        // Polls in slices of up to 200 ms and looks at the clock between them, so the limit may be
        // overrun by about one slice. The search covers the whole of out: text already there
        // returns true at once, so a caller must pick a text that no earlier line contains.
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(text) && timer.elapsed() < ms) {
            process.waitForReadyRead(200);
            out += output_text(process.readAllStandardOutput());
        }
        // Looks once more instead of reporting a timeout, because the last read may have brought
        // the text just as the time ran out.
        return out.contains(text);
    }
#ifndef Q_OS_WIN
    // Call it only while the process runs. For one that has ended processId() is 0, and kill with
    // 0 addresses the caller's own process group, the test included.
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
#endif
};

#ifndef Q_OS_WIN
QString single_text(const QString& db, const char* sql) {
    const auto conn = db::get_connection(db);
    auto select = conn->query(sql);
    QStringList rows;
    while (select->step()) rows.append(select->text(0));
    return rows.join(QLatin1Char('\n'));
}
#endif

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. All files live under one temporary folder, so
// each test picks names of its own there to keep its counts unaffected by the others.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Shared by catalogue_commands and exit_codes only. The other tests open catalogues of their
    // own, since they count files or leave the database in a special state.
    QString db;

private Q_SLOTS:
    void initTestCase() { db = dir.filePath(QStringLiteral("c.db")); }

    // Takes one catalogue through its whole life. The steps build on each other: the listings need
    // the scan, and removing directory 1 relies on this being the first folder ever added.
    void catalogue_commands() {
        // Uses the platform's separators from the start, because `dirs` is expected to print
        // exactly this path further down.
        const QString root = native(dir.filePath(QStringLiteral("lib")));
        test::write_file(root + QStringLiteral("/季度报告.txt"), "revenue grew");
        test::write_file(root + QStringLiteral("/sub/notes.txt"), "quarterly");
        QCOMPARE(cli({QStringLiteral("--db"), db, QStringLiteral("init")}).code, 0);
        const Run index = cli({QStringLiteral("--db"), db, QStringLiteral("index"), root});
        QCOMPARE(index.code, 0);
        // Standard output carries just the number of files taken up. It is 2 because the scan goes
        // down into sub as well.
        QCOMPARE(index.out.trimmed(), QStringLiteral("2"));

        const auto dirs = json_lines(cli({QStringLiteral("--db"), db, QStringLiteral("dirs"), QStringLiteral("--json")}).out);
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(dirs[0].value(QStringLiteral("path")).toString(), root);
        QCOMPARE(dirs[0].value(QStringLiteral("file_count")).toInt(), 2);
        // For a missing key value() gives an undefined value, for which isNull() is false. The
        // field must therefore be present and hold JSON null.
        QVERIFY(dirs[0].value(QStringLiteral("last_scan_message")).isNull());

        const auto hits = json_lines(cli({QStringLiteral("--db"), db, QStringLiteral("search"), QStringLiteral("季度"), QStringLiteral("--json")}).out);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].value(QStringLiteral("rank")).toInt(), 10);
        QCOMPARE(hits[0].value(QStringLiteral("summary")).toString(), QStringLiteral("文件名命中：季度"));
        QCOMPARE(hits[0].value(QStringLiteral("name")).toString(), QStringLiteral("季度报告.txt"));
        QCOMPARE(hits[0].value(QStringLiteral("ext")).toString(), QStringLiteral(".txt"));
        // The size is in bytes: "revenue grew" is 7 letters, a space and 4 letters, so 12.
        QCOMPARE(hits[0].value(QStringLiteral("size")).toInt(), 12);
        // These two are only checked for presence, as the modification time differs from run to
        // run.
        QVERIFY(hits[0].contains(QStringLiteral("modified_at")) && hits[0].contains(QStringLiteral("directory_id")));

        const auto history = json_lines(cli({QStringLiteral("--db"), db, QStringLiteral("history"), QStringLiteral("--json")}).out);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QCOMPARE(history[0].value(QStringLiteral("added_count")).toInt(), 2);

        // Names one file twice and adds one the catalogue does not hold. The answer is the number
        // of files really removed, so the repeat and the unknown path add nothing and it stays at
        // 1.
        const Run removed = cli({QStringLiteral("--db"), db, QStringLiteral("remove-files"), native(root + QStringLiteral("/sub/notes.txt")),
                                 native(root + QStringLiteral("/sub/notes.txt")), native(root + QStringLiteral("/none.txt"))});
        QCOMPARE(removed.out.trimmed(), QStringLiteral("1"));
        QCOMPARE(cli({QStringLiteral("--db"), db, QStringLiteral("remove-dir"), QStringLiteral("1")}).code, 0);
        // A search without a keyword lists every file. 季度报告.txt was still catalogued before
        // remove-dir, so empty output shows that its entry went with the folder.
        QCOMPARE(cli({QStringLiteral("--db"), db, QStringLiteral("search")}).out, QString());
    }

    // The search index is kept beside a --db catalogue: written by the first search, read by the
    // next, refused and built again once another command changed the catalogue.
    void search_index_file_beside_the_catalogue() {
        const QString base = dir.filePath(QStringLiteral("kept/index.db"));
        const QString root = dir.filePath(QStringLiteral("keptlib"));
        const QString index_file = base + QStringLiteral(".search-index");
        test::write_file(root + QStringLiteral("/季度报告.txt"), "revenue grew");
        QCOMPARE(cli({QStringLiteral("--db"), base, QStringLiteral("index"), root}).code, 0);
        QVERIFY(!QFile::exists(index_file));  // a scan alone does not read the search index
        // Kept in one list so that the repeated searches are the same command and differ only in
        // the state of the index file and the catalogue.
        const QStringList search = {QStringLiteral("--db"), base, QStringLiteral("search"), QStringLiteral("季度"),
                                    QStringLiteral("--json")};
        const Run first = cli(search);
        QCOMPARE(json_lines(first.out).size(), 1);
        QVERIFY(QFile::exists(index_file));
        const auto bytes_of = [&] {
            QFile file(index_file);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray written = bytes_of();
        // The second run finds the index file already there and must print exactly what the first
        // one did, byte for byte.
        QCOMPARE(cli(search).out, first.out);
        // The new name contains 季度 too, so the right answer goes from one hit to two. An index
        // file used in spite of the changed catalogue would still give one.
        test::write_file(root + QStringLiteral("/季度总结.txt"), "later");
        QCOMPARE(cli({QStringLiteral("--db"), base, QStringLiteral("index"), root}).code, 0);
        QCOMPARE(json_lines(cli(search).out).size(), 2);
        QVERIFY(bytes_of() != written);
        // Repeated because the search before it rebuilt the index: this one starts with the
        // rewritten file in place and must agree with it.
        QCOMPARE(json_lines(cli(search).out).size(), 2);
    }

    // Many keywords in one run: the catalogue is read once (its time first), then one line per
    // keyword with the search's time and the hits as the single search gives them.
    void search_keywords_from_a_file() {
        const QString base = dir.filePath(QStringLiteral("kw.db"));
        const QString root = native(dir.filePath(QStringLiteral("kwlib")));
        test::write_file(root + QStringLiteral("/季度报告.txt"), "revenue grew");
        test::write_file(root + QStringLiteral("/sub/notes.txt"), "quarterly report");
        QCOMPARE(cli({QStringLiteral("--db"), base, QStringLiteral("index"), root}).code, 0);
        const QString keywords = dir.filePath(QStringLiteral("keywords.txt"));
        // CRLF and LF line breaks, an empty line (every file) and a last line without a break.
        test::write_file(keywords, QStringLiteral("季度\r\nreport\n\nno such thing\nquarter").toUtf8());

        const Run run = cli({QStringLiteral("--db"), base, QStringLiteral("search"), QStringLiteral("--keywords"), keywords,
                             QStringLiteral("--json")});
        QCOMPARE(run.code, 0);
        const QList<QJsonObject> lines = json_lines(run.out);
        // One line for the loading time and five for the keywords: 季度, report, the empty line, "no
        // such thing" and quarter.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].contains(QStringLiteral("load_ms")) && lines[0].value(QStringLiteral("load_ms")).toDouble() >= 0);
        // Each keyword's line names the keyword first, then the time, then the hits.
        const QStringList raw = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order of the keys is checked on the raw text, since a parsed QJsonObject no longer
        // tells in which order they were written. Counting starts at 1 to pass over the load_ms
        // line.
        for (qsizetype i = 1; i < raw.size(); ++i)
            QVERIFY2(raw[i].startsWith(QStringLiteral("{\"keyword\":")) && raw[i].contains(QStringLiteral(",\"ms\":")) &&
                         raw[i].indexOf(QStringLiteral("\"ms\":")) < raw[i].indexOf(QStringLiteral("\"hits\":")),
                     qPrintable(raw[i]));
        const QStringList expected_keywords = {QStringLiteral("季度"), QStringLiteral("report"), QString(),
                                               QStringLiteral("no such thing"), QStringLiteral("quarter")};
        // 季度 is in one file's name and "report" in the other's text; the empty keyword matches
        // both files and "no such thing" neither. "quarter" finds "quarterly report", so part of a
        // word is enough.
        const QList<int> expected_hits = {1, 1, 2, 0, 1};
        for (int i = 0; i < 5; ++i) {
            // Shifted by one because lines[0] holds the loading time: keyword 0 is answered in
            // lines[1], keyword 4 in lines[5].
            const QJsonObject& line = lines[i + 1];
            QCOMPARE(line.value(QStringLiteral("keyword")).toString(), expected_keywords[i]);
            QVERIFY(line.value(QStringLiteral("ms")).toDouble() >= 0);
            QCOMPARE(line.value(QStringLiteral("hits")).toArray().size(), expected_hits[i]);
        }
        // A hit carries the fields of the single search's lines.
        const QJsonObject hit = lines[2].value(QStringLiteral("hits")).toArray().at(0).toObject();
        const auto single = json_lines(cli({QStringLiteral("--db"), base, QStringLiteral("search"), QStringLiteral("report"),
                                            QStringLiteral("--json")}).out);
        QCOMPARE(single.size(), 1);
        // Compares whole objects, so a field that is added, dropped or changed in only one of the
        // two forms of search fails here.
        QCOMPARE(hit, single[0]);
        QCOMPARE(hit.value(QStringLiteral("summary")).toString(), QStringLiteral("内容命中：report，位置：文本内容"));

        // A keyword and a keyword file together is a usage error; a missing file too.
        QCOMPARE(cli({QStringLiteral("--db"), base, QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("--keywords"),
                      keywords}).code, 2);
        QCOMPARE(cli({QStringLiteral("--db"), base, QStringLiteral("search"), QStringLiteral("--keywords"),
                      dir.filePath(QStringLiteral("absent.txt"))}).code, 2);
    }

    // Each row is a command line, its exit code and a piece of the message on standard error. Code
    // 2 stands for a command line that is wrong in itself, code 1 for a well-formed command that
    // was refused. The column names must match the QFETCH calls in exit_codes.
    void exit_codes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderr_has");
        QTest::newRow("no command") << QStringList() << 2 << "usage";
        QTest::newRow("unknown command") << QStringList({"frobnicate"}) << 2 << "unknown command";
        QTest::newRow("missing argument") << QStringList({"index"}) << 2 << "index takes 1";
        QTest::newRow("bad id") << QStringList({"reindex", "x"}) << 2 << "whole number";
        QTest::newRow("bad date") << QStringList({"search", "--from", "2024/1/1"}) << 2 << "YYYY-MM-DD";
        QTest::newRow("unknown option") << QStringList({"dirs", "--fast"}) << 2 << "unknown option";
        QTest::newRow("missing folder") << QStringList({"index", "/no/such/folder"}) << 1 << "目录不存在，无法扫描。";
        // The shared catalogue has had a single directory, so no entry can have the id 999.
        QTest::newRow("unknown id") << QStringList({"remove-dir", "999"}) << 1 << "目录不存在，无法删除。";
        // The tool's own program file is handed over because it is sure to exist; the refusal can
        // then only be about its format.
        QTest::newRow("unsupported file") << QStringList({"index-file", VESKAR_CLI}) << 1 << "暂不支持该文件格式。";
    }
    void exit_codes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stderr_has);
        QStringList full = args;
        // The row without arguments stays bare, as it is meant to show the tool started with
        // nothing at all. The others get the shared catalogue, with --db in front of the command.
        if (!args.isEmpty()) full = QStringList({QStringLiteral("--db"), db}) + args;
        const Run run = cli(full);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(stderr_has), qPrintable(run.err));
    }

    // Another process writing for a long time does not stop searching and listing.
    void reads_while_another_process_writes() {
        const QString file = dir.filePath(QStringLiteral("busy.db"));
        const QString root = native(dir.filePath(QStringLiteral("busylib")));
        test::write_file(root + QStringLiteral("/报告.txt"), "x");
        QCOMPARE(cli({QStringLiteral("--db"), file, QStringLiteral("index"), root}).code, 0);
        auto writer = db::Connection::open(file);
        // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write, and it
        // is held until the rollback below, so both commands run while another connection is
        // writing.
        writer->exec("BEGIN IMMEDIATE");
        writer->exec("INSERT INTO indexed_directories (path, created_at) VALUES ('/elsewhere', 'x')");
        for (const QStringList& command : {QStringList{QStringLiteral("search"), QStringLiteral("报告")},
                                           QStringList{QStringLiteral("dirs")}}) {
            const Run run = cli(QStringList{QStringLiteral("--db"), file} + command);
            QVERIFY2(run.code == 0, qPrintable(command.first() + QStringLiteral(": ") + run.err));
            QVERIFY(run.out.contains(root));
            // The inserted row is not committed, so a reader must see the catalogue as it was
            // before the transaction.
            QVERIFY(!run.out.contains(QStringLiteral("/elsewhere")));
        }
        writer->rollback();
    }

    void damaged_database() {
        const QString bad = dir.filePath(QStringLiteral("bad.db"));
        // 8192 bytes of 'x' do not begin with SQLite's header, so SQLite itself rejects the file
        // with the message expected below.
        test::write_file(bad, QByteArray(8192, 'x'));
        const Run run = cli({QStringLiteral("--db"), bad, QStringLiteral("dirs")});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("file is not a database")), qPrintable(run.err));
        QCOMPARE(QFileInfo(bad).size(), 8192);  // nothing was written over it
    }

    void help_lists_every_command() {
        const Run run = cli({QStringLiteral("--help")});
        QCOMPARE(run.code, 0);
        for (const char* command : {"init", "add-dir", "index", "reindex", "index-file", "remove-dir", "remove-files",
                                    "dirs", "search", "history", "extract"}) {
            // Only a rough check, as a search for "index" is also satisfied by "reindex". The
            // pattern below is the strict one.
            QVERIFY2(run.out.contains(QString::fromLatin1(command)), command);
            // Each command comes with an example of its use.
            const QRegularExpression example(
                QStringLiteral("^ +veskar-cli (--db \\S+ )?%1( |$)").arg(QString::fromLatin1(command)),
                QRegularExpression::MultilineOption);
            // The pattern wants a space or the end of the line after the command, so an example
            // for `index-file` does not pass as one for `index`. With MultilineOption, ^ and $
            // match at every line of the help text instead of only at its ends.
            QVERIFY2(example.match(run.out).hasMatch(), command);
        }
        for (const char* code : {"0  success", "1  the command was refused or failed", "2  usage error"})
            QVERIFY2(run.out.contains(QString::fromLatin1(code)), code);
    }

    void version_is_answered() {
        const Run run = cli({QStringLiteral("--version")});
        QCOMPARE(run.code, 0);
        // The whole output is compared, so a further line or a missing line break fails as well.
        QCOMPARE(run.out, QStringLiteral("veskar-cli %1\n").arg(settings::APP_VERSION));
    }

    // A copy of the tool handed its catalogue writes nothing beside itself, also where it could not.
    void db_leaves_the_program_folder_alone_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("program folder writable") << true;
        QTest::newRow("program folder read-only") << false;
    }
    void db_leaves_the_program_folder_alone() {
        QFETCH(bool, writable);
        QTemporaryDir work;
        const QString bin = work.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString copy = bin + QStringLiteral("/veskar-cli");
        // QFile::copy carries the permissions over, so the copy can be started.
        QVERIFY(QFile::copy(QStringLiteral(VESKAR_CLI), copy));
        // Read and execute without write: the folder can be entered and the program started, but
        // no file can be created in it.
        if (!writable)
            QVERIFY(QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Started directly, because cli() runs the tool from its usual place and this test is
        // about the folder the copy lies in.
        QProcess process;
        process.start(copy, {QStringLiteral("--db"), work.filePath(QStringLiteral("data/c.db")), QStringLiteral("init")});
        QVERIFY(process.waitForFinished(60000));
        // Write permission comes back before the checks that follow. One of them may leave the
        // function early, and the temporary folder can only be cleared if entries in bin may be
        // deleted.
        QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QVERIFY(QFileInfo(work.filePath(QStringLiteral("data/c.db"))).isFile());
        // The complete listing is compared, so any additional file or folder that shows up in it
        // fails the test, whatever its name.
        QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("veskar-cli")});
        // Nor beside the catalogue: it keeps no log, exports or sample data.
        QCOMPARE(QDir(work.filePath(QStringLiteral("data"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("c.db")});
    }

    // The catalogue may be named in a folder that does not exist yet; a file in the way is a
    // failure with a message, not SQLite's "unable to open database file".
    void db_in_a_new_folder() {
        const QString nested = dir.filePath(QStringLiteral("new/deeper/c.db"));
        const Run created = cli({QStringLiteral("--db"), nested, QStringLiteral("init")});
        QCOMPARE(created.code, 0);
        QVERIFY(QFileInfo(nested).isFile());

        // "plain" is an ordinary file, so the folder plain/sub cannot be created beneath it.
        test::write_file(dir.filePath(QStringLiteral("plain")), "x");
        const Run blocked = cli({QStringLiteral("--db"), dir.filePath(QStringLiteral("plain/sub/c.db")), QStringLiteral("dirs")});
        QCOMPARE(blocked.code, 1);
        QVERIFY2(blocked.err.contains(QStringLiteral("无法创建目录")), qPrintable(blocked.err));
    }

    // Names and text from outside reach the terminal escaped in the text output; JSON keeps them exact.
#ifndef Q_OS_WIN  // they signal the watcher as Linux's service manager and terminal do
    void watch_follows_until_asked_to_end() {
        const QString watched_db = dir.filePath(QStringLiteral("watch.db"));
        const QString root = native(dir.filePath(QStringLiteral("watched")));
        test::write_file(root + QStringLiteral("/before.txt"), "early");
        QCOMPARE(cli({QStringLiteral("--db"), watched_db, QStringLiteral("index"), root}).code, 0);
        // Written while nothing watched: the catch-up takes it up.
        test::write_file(root + QStringLiteral("/while closed.txt"), "written while nobody watched");
        Watch watch(watched_db);
        // The counts are exact: "while closed.txt" is the one new file, and before.txt has been in
        // the catalogue unchanged since the scan above.
        QVERIFY2(watch.until(QStringLiteral("caught up\t新增 1 个，更新 0 个，移除 0 个")), qPrintable(watch.out));
        test::write_file(root + QStringLiteral("/live.txt"), "followed live");
        QVERIFY2(watch.until(QStringLiteral("applied\t新增 1 个")), qPrintable(watch.out));
        // Another program writes to the same catalogue meanwhile.
        const QString other = dir.filePath(QStringLiteral("other"));
        test::write_file(other + QStringLiteral("/x.txt"), "other program");
        QCOMPARE(cli({QStringLiteral("--db"), watched_db, QStringLiteral("index"), other}).code, 0);
        QVERIFY(QFile::remove(root + QStringLiteral("/before.txt")));
        // The catch-up line said 移除 0 个, so this text can only come from the removal just made. It
        // also shows that the watcher goes on writing after another process changed the catalogue.
        QVERIFY2(watch.until(QStringLiteral("移除 1 个")), qPrintable(watch.out));
        const Run hits = cli({QStringLiteral("--db"), watched_db, QStringLiteral("search"), QStringLiteral(".txt")});
        // Three lines for three files: "while closed.txt", live.txt and x.txt. before.txt must no
        // longer be found.
        QCOMPARE(hits.out.count(QLatin1Char('\n')), 3);
        QVERIFY(hits.out.contains(QStringLiteral("live.txt")) && hits.out.contains(QStringLiteral("x.txt")));
        // SIGTERM and SIGINT end it between two steps, with exit code 0.
        watch.signal(SIGTERM);
        QVERIFY(watch.process.waitForFinished(30000));
        // QProcess reports a process ended by the signal itself as CrashExit. NormalExit with code
        // 0 therefore means the tool caught the signal and left by its own choice.
        QCOMPARE(watch.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.process.exitCode(), 0);
        Watch again(watched_db);
        // Waits for the catch-up before signalling, so that SIGINT meets a watcher that is up and
        // running.
        QVERIFY2(again.until(QStringLiteral("caught up")), qPrintable(again.out));
        again.signal(SIGINT);
        QVERIFY(again.process.waitForFinished(30000));
        QCOMPARE(again.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.process.exitCode(), 0);
        QCOMPARE(single_text(watched_db, "PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    void watch_killed_mid_burst_leaves_a_consistent_catalogue() {
        const QString burst_db = dir.filePath(QStringLiteral("burst.db"));
        const QString root = native(dir.filePath(QStringLiteral("burst")));
        // The folder has to exist before the scan, as `index` refuses a missing one with exit code
        // 1. It is empty, so all files counted at the end came through watching or catching up.
        QVERIFY(QDir().mkpath(root));
        QCOMPARE(cli({QStringLiteral("--db"), burst_db, QStringLiteral("index"), root}).code, 0);
        constexpr int FILES = 3000;
        {
            // Lives in a block of its own, so that this watcher is gone before the catalogue is
            // examined and the next one is started.
            Watch watch(burst_db);
            QVERIFY2(watch.until(QStringLiteral("caught up")), qPrintable(watch.out));
            // Spreads the files over 30 folders of 100 each; number 31, for instance, becomes
            // d1/f31.txt.
            for (int i = 0; i < FILES; ++i)
                test::write_file(root + QStringLiteral("/d%1/f%2.txt").arg(i % 30).arg(i), "burst " + QByteArray::number(i));
            // Waits for the first "applied" only, not for all files, so that the kill can fall
            // while others are still outstanding.
            QVERIFY2(watch.until(QStringLiteral("applied")), qPrintable(watch.out));
            // Killed in the middle of following: nothing may be half-written.
            watch.signal(SIGKILL);
            QVERIFY(watch.process.waitForFinished(30000));
        }
        QCOMPARE(single_text(burst_db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(single_text(burst_db, "PRAGMA foreign_key_check"), QString());
        // Counts text entries whose file entry is missing or bears another path. The two tables
        // must agree even after a kill, so the count has to be 0.
        QCOMPARE(single_text(burst_db, "SELECT COUNT(*) FROM file_content_index c LEFT JOIN indexed_files f "
                                       "ON f.id = c.file_id WHERE f.id IS NULL OR f.file_path <> c.file_path"),
                 QStringLiteral("0"));
        // The next start catches up with what the killed one had not applied.
        Watch watch(burst_db);
        QVERIFY2(watch.until(QStringLiteral("caught up")), qPrintable(watch.out));
        watch.signal(SIGTERM);
        QVERIFY(watch.process.waitForFinished(30000));
        // Exactly 3000 in both tables: no file was lost through the kill, and none was entered
        // twice by the catch-up.
        QCOMPARE(single_text(burst_db, "SELECT COUNT(*) FROM indexed_files"), QString::number(FILES));
        QCOMPARE(single_text(burst_db, "SELECT COUNT(*) FROM file_content_index"), QString::number(FILES));
    }
#endif

    // Stores names, a folder and texts with such characters, then runs the four text commands that
    // show them and checks twice: nothing a terminal acts on comes through, and the escaped form
    // is there in its place.
    void control_characters_are_escaped_in_text_output() {
        // U+009B is the one-character form of the sequence ESC [, and U+202E turns the direction
        // of the text after it, which can make a file's ending look like another.
        const QString c1 = QString(QChar(0x9B));
        const QString rlo = QString(QChar(0x202E));
        // Names with characters a terminal acts on, and how the text output shows them. Windows
        // refuses characters below U+0020 in names: there they come from the files' text alone.
        struct Named {
            QString name;
            // The backslash sequences here are literal characters: an ESC in a name is expected as
            // the four characters \x1b.
            QString shown;
        };
        // The last entry is the counter-check: ordinary Chinese characters must come out
        // unchanged.
        QList<Named> named = {{QStringLiteral("c1") + c1 + QStringLiteral("2J.txt"), QStringLiteral("c1\\x9b2J.txt")},
                              {QStringLiteral("bidi") + rlo + QStringLiteral("txt.exe.txt"),
                               QStringLiteral("bidi\\u202etxt.exe.txt")},
                              {QStringLiteral("普通.txt"), QStringLiteral("普通.txt")}};
#ifdef Q_OS_WIN
        const QString folder = QStringLiteral("ctl/") + c1 + QStringLiteral("]0;title") + rlo + QStringLiteral("lib");
        const QString shown_folder = QStringLiteral("ctl/\\x9b]0;title\\u202elib");
#else
        named.prepend({QStringLiteral("tab\tand\nline.txt"), QStringLiteral("tab\\tand\\nline.txt")});
        // Prepended last, so this becomes names[0], the file that `extract` is given below.
        named.prepend({QStringLiteral("red\x1b[31m.txt"), QStringLiteral("red\\x1b[31m.txt")});
        const QString folder = QStringLiteral("ctl/\x1b]0;title\x07lib");
        const QString shown_folder = QStringLiteral("ctl/\\x1b]0;title\\x07lib");
#endif
        const QString root = native(dir.filePath(folder));
        QStringList names;
        for (const Named& file : named) {
            names.append(file.name);
            test::write_file(root + QLatin1Char('/') + file.name, "\x1b[2Jcleared screen");
        }
        const QString ctl_db = dir.filePath(QStringLiteral("ctl.db"));
        QCOMPARE(cli({QStringLiteral("--db"), ctl_db, QStringLiteral("index"), root}).out.trimmed(),
                 QString::number(names.size()));

        const Run text = cli({QStringLiteral("--db"), ctl_db, QStringLiteral("search"), QStringLiteral("txt")});
        const Run dirs = cli({QStringLiteral("--db"), ctl_db, QStringLiteral("dirs")});
        const Run history = cli({QStringLiteral("--db"), ctl_db, QStringLiteral("history")});
        const Run extract = cli({QStringLiteral("extract"), root + QLatin1Char('/') + names[0]});
        for (const Run* run : {&text, &dirs, &history, &extract}) {
            QCOMPARE(run->code, 0);
            // Line breaks and tabs are let through because the output uses them between hits and
            // fields. U+202E needs a test of its own, as Unicode classes it as a format character
            // and not as a control character.
            for (const QChar ch : run->out)
                QVERIFY2(ch == QLatin1Char('\n') || ch == QLatin1Char('\t') ||
                             (ch.category() != QChar::Other_Control && ch != rlo.at(0)),
                         qPrintable(QStringLiteral("U+%1 in %2").arg(ch.unicode(), 4, 16, QLatin1Char('0')).arg(run->out)));
        }
        const QString escaped_root = native(dir.filePath(shown_folder));
        // The tab after the name is the real field separator, while a tab inside a name is shown
        // as \t. That keeps a line splittable into its fields.
        for (const Named& file : named)
            QVERIFY2(text.out.contains(escaped_root + QDir::separator() + file.shown + QLatin1Char('\t')), qPrintable(text.out));
        QCOMPARE(text.out.count(QLatin1Char('\n')), names.size());  // one line per hit
        QVERIFY2(dirs.out.contains(escaped_root + QLatin1Char('\t')), qPrintable(dirs.out));
        QVERIFY(extract.out.contains(QStringLiteral("\\x1b[2Jcleared screen")));

        const auto hits = json_lines(cli({QStringLiteral("--db"), ctl_db, QStringLiteral("search"), QStringLiteral("txt"),
                                          QStringLiteral("--json")}).out);
        QStringList json_names;
        for (const QJsonObject& hit : hits) json_names.append(hit.value(QStringLiteral("name")).toString());
        json_names.sort();
        QStringList sorted = names;
        sorted.sort();
        // The JSON form must give back the original names, control characters included. Both lists
        // are sorted because the order of the hits is not the point here.
        QCOMPARE(json_names, sorted);

        // Messages on standard error too.
        const Run refused = cli({QStringLiteral("--db"), ctl_db, QStringLiteral("dirs"), QStringLiteral("--no\x1b[31m")});
        // The unknown option makes it a usage error, and the message repeats the option, so text
        // from the command line has to be escaped as well.
        QCOMPARE(refused.code, 2);
        QVERIFY2(!refused.err.contains(QChar(0x1b)) && refused.err.contains(QStringLiteral("\\x1b[31m")), qPrintable(refused.err));
    }
};

// The guiless main sets up a QCoreApplication only, so the test runs without a display. As the
// Q_OBJECT class is defined in this source file, the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
