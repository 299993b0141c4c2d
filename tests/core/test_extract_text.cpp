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

// Feeds small byte strings and a few megabyte-sized ones to the content extractors and compares
// the entries that come back. Most cases go through a file in one temporary folder, since the
// extractor is chosen by file name; the decoding and RTF tables also call the in-memory functions
// directly. The RTF rules are held against a second, slower statement of them, first on fixed rows
// and then on random texts. Each test writes the files it reads, so the tests need no order among
// themselves.
Q_DECLARE_METATYPE(veskar::ContentEntries)

namespace {

// The RTF rules written as successive replacements over the whole text, to hold the one-pass
// implementation against.
QString rtf_by_replacements(const QByteArray& bytes) {
    QString text = decode_document_text(bytes, true);
    // Line breaks are ordinary blanks by the time the markup rules run, so `\par` before a line
    // break is matched just as before a blank.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The escape leaves a blank rather than nothing. In `a\\'41z` the second backslash belongs to
    // the escape; removing it outright would leave `\z`, which the next rule would take for a
    // control word.
    text.replace(QRegularExpression(QStringLiteral("\\\\'[0-9a-fA-F]{2}")), QStringLiteral(" "));
    // A control word takes its letters, a hyphen even without digits, the digits and one blank:
    // `\li-z` leaves `z`. The Unicode option widens `\d` to digits such as ٣, while the letters
    // stay ASCII.
    text.replace(QRegularExpression(QStringLiteral("\\\\[a-zA-Z]+-?\\d* ?"),
                                    QRegularExpression::UseUnicodePropertiesOption),
                 QStringLiteral(" "));
    text.replace(QLatin1Char('{'), QLatin1Char(' ')).replace(QLatin1Char('}'), QLatin1Char(' '));
    return compact_white_space(text);
}

}  // namespace

// Qt Test runs each private slot as a test; one whose name ends in `_data` fills the table for its
// namesake, which then runs once per row. The folder lasts as long as the test object.
class TestExtractText : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Returns the path so that the call can stand inside an extractor call. The extension in
    // `name` decides which extractor, if any, is used.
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
        // Each run of white space, line breaks included, becomes one blank, and the ends are
        // trimmed.
        QTest::newRow("ascii") << "a.txt" << QByteArray("  hello\r\n  world\t\n") << ContentEntries{{LABEL_TEXT, "hello world"}};
        // GBK bytes for 中文 are not valid UTF-8, so the whole file is read as GB18030.
        QTest::newRow("gbk read as gb18030") << "b.log" << QByteArray("ab\xd6\xd0\xce\xc4" "cd")
                                             << ContentEntries{{LABEL_TEXT, QStringLiteral("ab中文cd")}};
        // The upper-case extension is still recognised. HTML is treated as plain text, so neither
        // tags nor `&amp;` are interpreted.
        QTest::newRow("html markup kept") << "c.HTML" << QByteArray("<html><body><p>Hi &amp; bye</p></body></html>")
                                          << ContentEntries{{LABEL_TEXT, "<html><body><p>Hi &amp; bye</p></body></html>"}};
        // The mark survives as U+FEFF, which is not trimmed as white space.
        QTest::newRow("byte order mark kept") << "d.csv" << QByteArray("\xef\xbb\xbfx,y")
                                              << ContentEntries{{LABEL_TEXT, QStringLiteral("\ufeffx,y")}};
        // The last three bytes are U+3000, the ideographic space, which counts as white space.
        // Nothing is left, and that gives no entry rather than an entry with empty text.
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
        // The first byte of 中 lands at offset 1,048,575, the last of the first mebibyte, and its
        // other two bytes open the next piece. A different piece size would need a different
        // padding for this test to mean anything.
        bytes += "\xe4\xb8\xad\xe6\x96\x87 end";
        QCOMPARE(extract_text_entries(write("pieces.txt", bytes), LABEL_TEXT),
                 (ContentEntries{{LABEL_TEXT, QStringLiteral("中文 end")}}));
    }

    void long_text_stores_what_the_whole_file_gives() {
        QByteArray bytes;
        // With single blanks between them the 3000 words come to 25,889 characters, enough to
        // reach the stored limit.
        for (int i = 0; i < 3000; ++i) bytes += "word" + QByteArray::number(i) + " \n\t ";
        const ContentEntries entries = extract_text_entries(write("long.txt", bytes), LABEL_TEXT);
        QCOMPARE(entries.size(), 1);
        const QString whole = stored_content_text(decode_utf8_dropping_invalid(bytes));
        // Guards the sample: a text shorter than the limit would not show where it is cut.
        QCOMPARE(code_point_count(whole), CONTENT_TEXT_LIMIT);
        // Both sides pass through `stored_content_text`, so the extractor may return more than is
        // stored, but the stored part must be the same.
        QCOMPARE(stored_content_text(entries.at(0).text), whole);
    }

    // Every other byte of a UTF-16 file is U+0000: dropped before it counts towards the limit.
    void utf16_text_fills_the_stored_limit() {
        QByteArray bytes("\xff\xfe");
        QString letters;
        for (int i = 0; i < 25000; ++i) letters += QChar(u'a' + i % 26);
        // Low byte first, as the mark ff fe announces. The zero is built with an explicit length
        // because a zero in a plain C string would end it.
        for (const QChar ch : letters) bytes += char(ch.unicode()) + QByteArray(1, '\0');
        const ContentEntries entries = extract_content_entries(write("wide.txt", bytes));
        QCOMPARE(entries.size(), 1);
        // `left` counts UTF-16 units, which here equal characters because the letters are all
        // ASCII.
        QCOMPARE(stored_content_text(entries.at(0).text), letters.left(CONTENT_TEXT_LIMIT));
    }

    void read_no_further_than_asked() {
        const QString text = write("grows.log", "listed \xe4\xb8\xad appended later");
        // "listed " is 7 bytes and 中 is 3, so a limit of 10 ends exactly after the character.
        QCOMPARE(extract_content_entries(text, 10), (ContentEntries{{LABEL_TEXT, QStringLiteral("listed 中")}}));
        // A character cut by the limit is an incomplete sequence, dropped like any other.
        QCOMPARE(extract_content_entries(text, 9), (ContentEntries{{LABEL_TEXT, QStringLiteral("listed")}}));
        // Zero means reading nothing, not reading without a limit.
        QCOMPARE(extract_content_entries(text, 0), ContentEntries());
        const QString rtf = write("grows.rtf", "{\\rtf1 listed} appended later");
        // The group is 14 bytes long; the fifteenth is the blank after it, so none of the appended
        // text is seen.
        QCOMPARE(extract_content_entries(rtf, 15), (ContentEntries{{LABEL_RTF, QStringLiteral("listed")}}));
    }

    void unreadable_file() {
        // The two levels differ: the text extractor throws when the file cannot be read, while
        // `extract_content_entries` gives an empty list for the same path.
        QVERIFY_THROWS_EXCEPTION(std::exception, extract_text_entries(dir.filePath("missing.txt"), LABEL_TEXT));
        QVERIFY(extract_content_entries(dir.filePath("missing.txt")).isEmpty());
        QVERIFY(extract_content_entries(dir.filePath("missing.rtf")).isEmpty());
    }

    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("rtf");
        QTest::addColumn<QString>("text");
        const QString zh = QStringLiteral("中文");
        QTest::newRow("utf-8") << QByteArray("a \xe4\xb8\xad\xe6\x96\x87") << false << "a " + zh;
        QTest::newRow("utf-8 with bom keeps it") << QByteArray("\xef\xbb\xbf\xe4\xb8\xad") << false << QStringLiteral("\ufeff中");
        // The mark settles the encoding, so the bytes d6 d0 are dropped instead of sending the
        // file to GB18030. The literal is split because a hexadecimal escape takes in every hex
        // digit that follows: `\xd0b` would be a single escape.
        QTest::newRow("utf-8 bom drops invalid") << QByteArray("\xef\xbb\xbf" "a\xd6\xd0" "b") << false << QStringLiteral("\ufeffab");
        // A sequence cut by the end of the data does not make the text invalid UTF-8; it is only
        // left out.
        QTest::newRow("utf-8 cut at the end") << QByteArray("abc\xe4\xb8") << false << "abc";
        // The length is passed because the data holds zero bytes, at which a plain C string would
        // end. Unlike the UTF-8 mark, the UTF-16 one does not appear in the text.
        QTest::newRow("utf-16le") << QByteArray("\xff\xfe\x2d\x4e\x87\x65" "a\0", 8) << false << zh + "a";
        QTest::newRow("utf-16be") << QByteArray("\xfe\xff\x4e\x2d\x65\x87\0a", 8) << false << zh + "a";
        QTest::newRow("utf-16le surrogate pair") << QByteArray("\xff\xfe\x3d\xd8\x00\xde", 6) << false << QStringLiteral("😀");
        QTest::newRow("utf-16 odd length") << QByteArray("\xff\xfe" "a\0b", 5) << false << "a";
        // The lone surrogate d83d goes, and the `b` after it is kept.
        QTest::newRow("utf-16 lone high surrogate") << QByteArray("\xff\xfe" "a\0\x3d\xd8" "b\0", 8) << false << "ab";
        QTest::newRow("utf-16 truncated surrogate") << QByteArray("\xfe\xff\0a\xd8\x3d", 6) << false << "a";
        QTest::newRow("utf-16 bom only") << QByteArray("\xff\xfe") << false << "";
        QTest::newRow("gbk") << QByteArray("\xd6\xd0\xce\xc4 ok") << false << zh + " ok";
        QTest::newRow("gb18030 four bytes") << QByteArray("x\x94\x39\xfc\x36\xa2\xe3") << false << QStringLiteral("x😀€");
        // Valid UTF-8 here and there does not keep a file with one invalid sequence UTF-8.
        QTest::newRow("mixed reads as gb18030") << QByteArray("\xd6\xd0 \xe4\xb8\xad") << false << QStringLiteral("中 涓");
        QTest::newRow("gb18030 invalid bytes dropped") << QByteArray("a\x80" "b\xff" "c") << false << "abc";
        QTest::newRow("gb18030 cut at the end") << QByteArray("\xd6\xd0\xce") << false << QStringLiteral("中");
        QTest::newRow("rtf declared code page") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\xe9}") << true
                                                << QStringLiteral("{\\rtf1\\ansi\\ansicpg1252 café}");
        QTest::newRow("rtf declared 936") << QByteArray("{\\rtf1\\ansicpg936 \xd6\xd0}") << true << QStringLiteral("{\\rtf1\\ansicpg936 中}");
        // A code page that is not known falls back to GB18030, as if none had been declared.
        QTest::newRow("rtf unknown code page") << QByteArray("{\\rtf1\\ansicpg99999 \xd6\xd0}") << true << QStringLiteral("{\\rtf1\\ansicpg99999 中}");
        // Valid UTF-8 wins over the declaration; as code page 1252, c3 a9 would read as two
        // characters.
        QTest::newRow("rtf utf-8 whatever it declares") << QByteArray("{\\rtf1\\ansicpg1252 caf\xc3\xa9}") << true
                                                        << QStringLiteral("{\\rtf1\\ansicpg1252 café}");
        QTest::newRow("code page only for rtf") << QByteArray("\\ansicpg1252 caf\xe9") << false
                                                << QStringLiteral("\\ansicpg1252 caf");
    }
    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, rtf);
        QFETCH(QString, text);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        if (test::under_wine() && (row == QLatin1String("gb18030 four bytes") || row == QLatin1String("gb18030 invalid bytes dropped")))
            QSKIP("Wine has no GB18030 code page (54936): GBK stands in, without four-byte characters and reading 0x80 as €");
        QCOMPARE(decode_document_text(bytes, rtf), text);
        // The file-based extractors read the same text, whatever the pieces they read.
        const QString path = write(rtf ? "decoding.rtf" : "decoding.txt", bytes);
        const ContentEntries entries = extract_content_entries(path);
        // For RTF the expected text comes from `rtf_text`, so this compares reading from a file
        // with reading from memory; the rules themselves are checked in `rtf`.
        const QString expected = rtf ? rtf_text(bytes) : compact_white_space(text);
        // No entries stands for empty text, as in the row with only a UTF-16 mark.
        QCOMPARE(entries.isEmpty() ? QString() : entries.at(0).text, expected);
    }

    void legacy_code_page_across_pieces() {
        // The first piece is valid UTF-8 up to a GBK character cut by the piece boundary: the
        // file is read again from its start as GB18030.
        QByteArray bytes(1024 * 1024 - 1, ' ');
        // d6 ends the first piece and could begin a two-byte UTF-8 character; only d0 in the next
        // piece rules that out.
        bytes += "\xd6\xd0\xce\xc4 end";
        QCOMPARE(extract_content_entries(write("gbk.txt", bytes)), (ContentEntries{{LABEL_TEXT, QStringLiteral("中文 end")}}));
        // The 18-byte header moves the Chinese wholly into the second piece, while the code page
        // is declared in the first.
        bytes.prepend("{\\rtf1\\ansicpg936 ");
        QCOMPARE(extract_content_entries(write("gbk.rtf", bytes)), (ContentEntries{{LABEL_RTF, QStringLiteral("中文 end")}}));
    }

    void utf16_surrogate_pair_across_pieces() {
        QByteArray bytes("\xff\xfe");
        while (bytes.size() < 1024 * 1024 - 2) bytes += QByteArray(" \0", 2);
        // The padding stops at 1,048,574 bytes, so the high surrogate fills the first mebibyte and
        // the low one opens the next.
        bytes += QByteArray("\x3d\xd8\x00\xde" "e\0", 6);
        QCOMPARE(extract_content_entries(write("pair.txt", bytes)), (ContentEntries{{LABEL_TEXT, QStringLiteral("😀e")}}));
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
        // Backslashes are not paired: the second one starts the control word `\b`, and the first
        // stays as text.
        QTest::newRow("escaped backslash eats next word") << QByteArray("a\\\\b c") << "a\\ c";
        QTest::newRow("escaped backslash before hex") << QByteArray("a\\\\'41z") << "a\\ z";
        QTest::newRow("control symbols stay") << QByteArray("a\\~b\\-c\\{d") << "a\\~b\\-c\\ d";
        QTest::newRow("incomplete hex escape") << QByteArray("a\\'4g \\'") << "a\\'4g \\'";
        QTest::newRow("unicode digits") << QByteArray("a\\fs\xd9\xa3\xd9\xa4x") << "a x";
        QTest::newRow("trailing backslash") << QByteArray("end\\") << "end\\";
        QTest::newRow("only markup") << QByteArray("{\\rtf1\\'41}") << "";
        QTest::newRow("invalid utf-8 read as gb18030") << QByteArray("ab\xd6\xd0" "c") << QStringLiteral("ab中c");
    }
    void rtf() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(rtf_text(rtf), text);
        // Checks the comparison version against the same rows, so that the random test below rests
        // on something known.
        QCOMPARE(rtf_text(rtf), rtf_by_replacements(rtf));
    }

    void rtf_matches_successive_replacements() {
        // Short random texts over the characters that matter to the rules.
        const QStringList alphabet = {"\\", "'", "a", "B", "f", "0", "9", "-", " ", "\n", "\r", "{", "}",
                                      "e", "x", QStringLiteral("٣"), QStringLiteral("中"), "?", "~"};
        // The fixed seed makes each run try the same texts, so a difference can be repeated.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 20000; ++round) {
            QString text;
            // Lengths run from 0 to 11, so the empty text is tried too.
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
        // Without markup the words come to 28,889 characters, more than in the plain-text test
        // above.
        for (int i = 0; i < 5000; ++i) bytes += "w" + QByteArray::number(i) + "\\par\n";
        bytes += "}";
        const ContentEntries entries = extract_rtf_entries(write("long.rtf", bytes));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(stored_content_text(entries.at(0).text), stored_content_text(rtf_by_replacements(bytes)));
    }
};

QTEST_GUILESS_MAIN(TestExtractText)
#include "test_extract_text.moc"
