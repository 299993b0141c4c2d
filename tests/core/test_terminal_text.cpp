// Escaping text bound for a terminal.

#include "app/utils/terminal_text.h"

#include <QTest>

using namespace veskar;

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
        QTest::newRow("C1 controls") << QString(QChar(0x9B)) + QChar(0x85) << QStringLiteral("\\x9b\\x85");
        QTest::newRow("Latin-1 letters unchanged") << QStringLiteral("café ß") << QStringLiteral("café ß");
        QTest::newRow("bidirectional overrides")
            << QStringLiteral("a") + QChar(0x202E) + QChar(0x2066) + QChar(0x200F) + QStringLiteral("b")
            << QStringLiteral("a\\u202e\\u2066\\u200fb");
        QTest::newRow("joiner kept") << QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b")
                                     << QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b");
    }
    void escapes() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(terminal_safe_text(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
