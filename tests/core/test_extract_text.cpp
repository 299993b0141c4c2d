// Plain-text family and RTF extraction.

#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/utils/text.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;
using namespace veskar::extraction;

Q_DECLARE_METATYPE(veskar::ContentEntries)

namespace {

// The RTF rules written as successive replacements over the whole text, to hold the one-pass
// implementation against.
QString rtf_by_replacements(const QByteArray& bytes) {
    QString text = decode_utf8_dropping_invalid(bytes);
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QRegularExpression(QStringLiteral("\\\\'[0-9a-fA-F]{2}")), QStringLiteral(" "));
    text.replace(QRegularExpression(QStringLiteral("\\\\[a-zA-Z]+-?\\d* ?"),
                                    QRegularExpression::UseUnicodePropertiesOption),
                 QStringLiteral(" "));
    text.replace(QLatin1Char('{'), QLatin1Char(' ')).replace(QLatin1Char('}'), QLatin1Char(' '));
    return compact_white_space(text);
}

}  // namespace

class TestExtractText : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        test::write_file(path, bytes);
        return path;
    }

private Q_SLOTS:
    void text_family_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ContentEntries>("expected");
        const ContentEntries none;
        QTest::newRow("ascii") << "a.txt" << QByteArray("  hello\r\n  world\t\n") << ContentEntries{{LABEL_TEXT, "hello world"}};
        // GBK bytes for 中文 are not valid UTF-8 and vanish; the valid ones survive.
        QTest::newRow("gbk dropped") << "b.log" << QByteArray("ab\xd6\xd0\xce\xc4" "cd \xe4\xb8\xad")
                                     << ContentEntries{{LABEL_TEXT, QStringLiteral("abcd 中")}};
        QTest::newRow("html markup kept") << "c.HTML" << QByteArray("<html><body><p>Hi &amp; bye</p></body></html>")
                                          << ContentEntries{{LABEL_TEXT, "<html><body><p>Hi &amp; bye</p></body></html>"}};
        QTest::newRow("byte order mark kept") << "d.csv" << QByteArray("\xef\xbb\xbfx,y")
                                              << ContentEntries{{LABEL_TEXT, QStringLiteral("\ufeffx,y")}};
        QTest::newRow("only white space") << "e.json" << QByteArray(" \r\n\t\xe3\x80\x80") << none;
        QTest::newRow("empty") << "f.ini" << QByteArray() << none;
        QTest::newRow("not dispatched") << "g.md" << QByteArray("# title") << none;
        QTest::newRow("no extension") << "README" << QByteArray("text") << none;
    }
    void text_family() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(ContentEntries, expected);
        QCOMPARE(extract_content_entries(write(name, bytes)), expected);
    }

    void text_read_in_pieces() {
        // A three-byte character across the boundary of the pieces a file is read in must survive.
        QByteArray bytes(1024 * 1024 - 1, ' ');
        bytes += "\xe4\xb8\xad\xe6\x96\x87 end";
        QCOMPARE(extract_text_entries(write("pieces.txt", bytes), LABEL_TEXT),
                 (ContentEntries{{LABEL_TEXT, QStringLiteral("中文 end")}}));
    }

    void long_text_stores_what_the_whole_file_gives() {
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i) bytes += "word" + QByteArray::number(i) + " \n\t ";
        const ContentEntries entries = extract_text_entries(write("long.txt", bytes), LABEL_TEXT);
        QCOMPARE(entries.size(), 1);
        const QString whole = stored_content_text(decode_utf8_dropping_invalid(bytes));
        QCOMPARE(code_point_count(whole), CONTENT_TEXT_LIMIT);
        QCOMPARE(stored_content_text(entries.at(0).text), whole);
    }

    // Every other byte of a UTF-16 file is U+0000: dropped before it counts towards the limit.
    void utf16_text_fills_the_stored_limit() {
        QByteArray bytes("\xff\xfe");
        QString letters;
        for (int i = 0; i < 25000; ++i) letters += QChar(u'a' + i % 26);
        for (const QChar ch : letters) bytes += char(ch.unicode()) + QByteArray(1, '\0');
        const ContentEntries entries = extract_content_entries(write("wide.txt", bytes));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(stored_content_text(entries.at(0).text), letters.left(CONTENT_TEXT_LIMIT));
    }

    void read_no_further_than_asked() {
        const QString text = write("grows.log", "listed \xe4\xb8\xad appended later");
        QCOMPARE(extract_content_entries(text, 10), (ContentEntries{{LABEL_TEXT, QStringLiteral("listed 中")}}));
        // A character cut by the limit is an incomplete sequence, dropped like any other.
        QCOMPARE(extract_content_entries(text, 9), (ContentEntries{{LABEL_TEXT, QStringLiteral("listed")}}));
        QCOMPARE(extract_content_entries(text, 0), ContentEntries());
        const QString rtf = write("grows.rtf", "{\\rtf1 listed} appended later");
        QCOMPARE(extract_content_entries(rtf, 15), (ContentEntries{{LABEL_RTF, QStringLiteral("listed")}}));
    }

    void unreadable_file() {
        QVERIFY_THROWS_EXCEPTION(std::exception, extract_text_entries(dir.filePath("missing.txt"), LABEL_TEXT));
        QVERIFY(extract_content_entries(dir.filePath("missing.txt")).isEmpty());
        QVERIFY(extract_content_entries(dir.filePath("missing.rtf")).isEmpty());
    }

    void rtf_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("groups kept, control words gone")
            << QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Arial;}\\f0\\fs24 Hello\\par\r\nWorld}")
            << "Arial; Hello World";
        // Chinese written as hexadecimal escapes is lost; the Latin text and font names stay.
        QTest::newRow("hex escapes") << QByteArray("{\\fonttbl{\\f1 \\'cb\\'ce\\'cc\\'e5;}}abc \\'d6\\'d0\\'ce\\'c4 def")
                                     << "; abc def";
        QTest::newRow("unicode escape keeps fallback") << QByteArray("a\\u20013?b \\u-3913 ?c") << "a ?b ?c";
        QTest::newRow("hyphen and digits") << QByteArray("x\\sa-120 y\\li-z") << "x y z";
        QTest::newRow("escaped backslash eats next word") << QByteArray("a\\\\b c") << "a\\ c";
        QTest::newRow("escaped backslash before hex") << QByteArray("a\\\\'41z") << "a\\ z";
        QTest::newRow("control symbols stay") << QByteArray("a\\~b\\-c\\{d") << "a\\~b\\-c\\ d";
        QTest::newRow("incomplete hex escape") << QByteArray("a\\'4g \\'") << "a\\'4g \\'";
        QTest::newRow("unicode digits") << QByteArray("a\\fs\xd9\xa3\xd9\xa4x") << "a x";
        QTest::newRow("trailing backslash") << QByteArray("end\\") << "end\\";
        QTest::newRow("only markup") << QByteArray("{\\rtf1\\'41}") << "";
        QTest::newRow("invalid utf-8 dropped") << QByteArray("ab\xff\xfe" "c") << "abc";
    }
    void rtf() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(rtf_text(rtf), text);
        QCOMPARE(rtf_text(rtf), rtf_by_replacements(rtf));
    }

    void rtf_matches_successive_replacements() {
        // Short random texts over the characters that matter to the rules.
        const QStringList alphabet = {"\\", "'", "a", "B", "f", "0", "9", "-", " ", "\n", "\r", "{", "}",
                                      "e", "x", QStringLiteral("٣"), QStringLiteral("中"), "?", "~"};
        QRandomGenerator random(20240611);
        for (int round = 0; round < 20000; ++round) {
            QString text;
            const int length = random.bounded(12);
            for (int i = 0; i < length; ++i) text += alphabet.at(random.bounded(alphabet.size()));
            const QByteArray bytes = text.toUtf8();
            if (rtf_text(bytes) != rtf_by_replacements(bytes)) QFAIL(qPrintable(QStringLiteral("differs for [%1]").arg(text)));
        }
    }

    void rtf_file() {
        const QString path = write("doc.RTF", "{\\rtf1{\\fonttbl{\\f0 Calibri;}}\\f0 Report \\'b1\\'a8\\'b8\\'e6 2024\\par}");
        QCOMPARE(extract_content_entries(path), (ContentEntries{{LABEL_RTF, "Calibri; Report 2024"}}));
        QVERIFY(extract_content_entries(write("empty.rtf", "{\\rtf1}")).isEmpty());
    }

    void long_rtf_stores_what_the_whole_file_gives() {
        QByteArray bytes = "{\\rtf1 ";
        for (int i = 0; i < 5000; ++i) bytes += "w" + QByteArray::number(i) + "\\par\n";
        bytes += "}";
        const ContentEntries entries = extract_rtf_entries(write("long.rtf", bytes));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(stored_content_text(entries.at(0).text), stored_content_text(rtf_by_replacements(bytes)));
    }
};

QTEST_GUILESS_MAIN(TestExtractText)
#include "test_extract_text.moc"
