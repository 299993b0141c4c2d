// Escaping text bound for a terminal.

#include "app/utils/terminal_text.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace veskar;

// Both table tests follow Qt Test's pairing: a slot whose name ends in _data fills the rows, and
// the slot without the suffix runs once per row, reading the columns with QFETCH by name and type.
class TestTerminalText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, Chinese and Windows paths unchanged")
            << QStringLiteral("C:\\资料\\季度 报告.docx") << QStringLiteral("C:\\资料\\季度 报告.docx");
        QTest::newRow("astral characters unchanged")
            << QString::fromUtf8("\xF0\x9F\x98\x80.txt") << QString::fromUtf8("\xF0\x9F\x98\x80.txt");
        QTest::newRow("colour escape") << QStringLiteral("a\x1b[31mb") << QStringLiteral("a\\x1b[31mb");
        QTest::newRow("tab, line feed, carriage return")
            << QStringLiteral("a\tb\nc\rd") << QStringLiteral("a\\tb\\nc\\rd");
        QTest::newRow("NUL, bell, DEL") << QString(QChar(0)) + QStringLiteral("\x07\x7f")
                                      << QStringLiteral("\\x00\\x07\\x7f");
        // U+009B alone acts as the two-character sequence ESC [ on terminals that honour C1
        // controls, so it has to be escaped as well as ESC itself.
        QTest::newRow("C1 controls") << QString(QChar(0x9B)) + QChar(0x85) << QStringLiteral("\\x9b\\x85");
        QTest::newRow("Latin-1 letters unchanged") << QStringLiteral("café ß") << QStringLiteral("café ß");
        QTest::newRow("bidirectional overrides")
            << QStringLiteral("a") + QChar(0x202E) + QChar(0x2066) + QChar(0x200F) + QStringLiteral("b")
            << QStringLiteral("a\\u202e\\u2066\\u200fb");
        // U+200D sits between the escaped U+200F and U+2066 in code order, yet it must survive
        // because emoji sequences and some scripts are joined with it.
        QTest::newRow("joiner kept") << QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b")
                                     << QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b");
    }
    void escapes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(terminal_safe_text(text), expected);
    }

    // Names bound for the clipboard: quoted only when they hold a control character or a line
    // separator, and then in a form a shell reads back as the exact name.
    void one_line_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain unchanged") << QStringLiteral("/资料/季度 报告's.docx") << QStringLiteral("/资料/季度 报告's.docx");
        QTest::newRow("backslash alone unchanged") << QStringLiteral("C:\\资料\\a.txt") << QStringLiteral("C:\\资料\\a.txt");
        QTest::newRow("line feed") << QStringLiteral("/d/a\nrm -rf ~") << QStringLiteral("$'/d/a\\nrm -rf ~'");
        QTest::newRow("carriage return and tab") << QStringLiteral("a\rb\tc") << QStringLiteral("$'a\\rb\\tc'");
        QTest::newRow("quote and backslash inside") << QStringLiteral("it's\n\\x") << QStringLiteral("$'it\\'s\\n\\\\x'");
        QTest::newRow("escape and DEL") << QStringLiteral("a\x1b[2Jb\x7f") << QStringLiteral("$'a\\x1b[2Jb\\x7f'");
        QTest::newRow("next line (C1)") << QStringLiteral("a") + QChar(0x85) + QStringLiteral("b")
                                        << QStringLiteral("$'a\\u0085b'");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a") + QChar(0x2028) + QChar(0x2029) << QStringLiteral("$'a\\u2028\\u2029'");
        QTest::newRow("astral characters kept") << QString::fromUtf8("\xF0\x9F\x98\x80\n")
                                                << QString::fromUtf8("$'\xF0\x9F\x98\x80\\n'");
    }
    void one_line_names() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString line = one_line_name(name);
        QCOMPARE(line, expected);
        QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
#ifndef Q_OS_WIN
        // A shell reads the quoted form back as the name itself.
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        // An unchanged name is not in shell form: the first row holds a space and a lone
        // apostrophe, which bash would not read back as one word.
        if (bash.isEmpty() || line == name) return;
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        shell.setProcessEnvironment(environment);
        // The line is pasted unquoted so that bash itself parses it. Passing it as an argument to
        // '%s' keeps percent signs literal and adds no line feed.
        shell.start(bash, {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + line});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), name);
#endif
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
