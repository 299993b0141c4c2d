#include "app/config/settings.h"
#include "app/utils/text.h"

#include <QTest>

using namespace veskar;

class TestText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper") << "/a/REPORT.TXT" << ".txt";
        QTest::newRow("only ext") << "/a/.txt" << "";
        QTest::newRow("trailing dot") << "/a/notes.txt." << "";
        QTest::newRow("double") << "a.tar.gz" << ".gz";
        QTest::newRow("none") << "/a/README" << "";
        QTest::newRow("dot in folder") << "/a.b/README" << "";
        QTest::newRow("chinese") << QStringLiteral("报告.Docx") << ".docx";
    }
    void extension() {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QCOMPARE(file_extension(path), ext);
    }

    void supported() {
        QCOMPARE(settings::SUPPORTED_EXTENSIONS().size(), 93);
        QVERIFY(settings::is_supported_file(QStringLiteral("x/REPORT.DOCX")));
        QVERIFY(!settings::is_supported_file(QStringLiteral("a.tar.gz")));
        QVERIFY(!settings::is_supported_file(QStringLiteral("Makefile")));
        QCOMPARE(settings::INVALID_FILE_NAME_CHARS, QStringLiteral("<>:\"/\\|?*"));
    }

    void utc_now_is_19_characters() {
        const QString now = utc_now_text();
        QCOMPARE(now.size(), 19);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(now).hasMatch());
    }

    void compaction() {
        QCOMPARE(compact_white_space(QStringLiteral("\u3000 a\t\n b\u00a0c  ")), QStringLiteral("a b c"));
        QCOMPARE(compact_white_space(QStringLiteral(" \r\n\u2028 ")), QString());
        QCOMPARE(trim_white_space(QStringLiteral("\u3000x y\u205f")), QStringLiteral("x y"));
    }

    void code_points() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
        QString text;
        for (int i = 0; i < 25000; ++i) text += emoji;
        const QString stored = stored_content_text(text);
        QCOMPARE(code_point_count(stored), 20000);
        QCOMPARE(stored.size(), 40000);
        QCOMPARE(left_code_points(QStringLiteral("ab") + emoji, 3), QStringLiteral("ab") + emoji);
        QCOMPARE(code_point_count(QStringLiteral("密码吗")), 3);
    }

    void utf8_invalid_sequences_dropped() {
        QCOMPARE(decode_utf8_dropping_invalid(QByteArray("a\xff" "b\xe4\xb8" "c\xe4\xb8\xad")),
                 QStringLiteral("abc中"));
        QCOMPARE(decode_utf8_dropping_invalid(QByteArray("\xed\xa0\x80x")), QStringLiteral("x"));  // surrogate
        QCOMPARE(decode_utf8_dropping_invalid(QByteArray("\xc0\xafy")), QStringLiteral("y"));  // overlong
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
