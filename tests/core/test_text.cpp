/*
 * Checks the text helpers for file names, times, white space, length limits and UTF-8 decoding,
 * along with the list of supported file types. Most tests compare a helper with fixed expected
 * values. Two compare independent routes to one result instead: local times against QDateTime, and
 * UTF-8 filtered in pieces against the same bytes decoded whole. The local-time test changes the
 * TZ variable of the whole process and puts it back at its end, since the other tests share that
 * process.
 */
#include "app/config/settings.h"
#include "app/utils/text.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

using namespace veskar;

class TestText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper") << "/a/REPORT.TXT" << ".txt";
        // A name that is only a dot and letters counts as having no extension, and so does a name
        // that ends in a dot.
        QTest::newRow("only ext") << "/a/.txt" << "";
        QTest::newRow("trailing dot") << "/a/notes.txt." << "";
        QTest::newRow("double") << "a.tar.gz" << ".gz";
        QTest::newRow("none") << "/a/README" << "";
        QTest::newRow("dot in folder") << "/a.b/README" << "";
        QTest::newRow("chinese") << QStringLiteral("报告.Docx") << ".docx";
#ifndef Q_OS_WIN
        // A backslash is an ordinary character of a Linux file name.
        QTest::newRow("backslash in name") << QStringLiteral("/a/季度\\汇总.TXT") << ".txt";
        // With the backslash as an ordinary character, the last dot of the name dir.d\README comes
        // before it, so all that follows the dot is the extension, in lower case.
        QTest::newRow("backslash after dot") << QStringLiteral("/a/dir.d\\README") << ".d\\readme";
#endif
    }
    void extension() {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QCOMPARE(file_extension(path), ext);
    }

    void file_name_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/a/b/c.txt" << "c.txt";
        QTest::newRow("no folder") << QStringLiteral("汇总.txt") << QStringLiteral("汇总.txt");
        QTest::newRow("trailing separator") << "/a/b/" << "";
#ifdef Q_OS_WIN
        QTest::newRow("backslash separates") << QStringLiteral("C:\\季度\\汇总.txt") << QStringLiteral("汇总.txt");
        QTest::newRow("mixed") << QStringLiteral("C:/a\\b/c.txt") << "c.txt";
#else
        QTest::newRow("backslash is a character") << QStringLiteral("/home/季度\\汇总.txt")
                                                  << QStringLiteral("季度\\汇总.txt");
        QTest::newRow("only backslashes") << QStringLiteral("a\\b\\c.txt") << QStringLiteral("a\\b\\c.txt");
#endif
    }
    void file_name() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(file_name_of(path), name);
    }

    void supported() {
        // The exact count makes a change to the list show up here, so adding or removing an
        // extension means updating this number.
        QCOMPARE(settings::SUPPORTED_EXTENSIONS().size(), 93);
        QVERIFY(settings::is_supported_file(QStringLiteral("x/REPORT.DOCX")));
        // Only the last extension decides: a.tar.gz is judged by .gz.
        QVERIFY(!settings::is_supported_file(QStringLiteral("a.tar.gz")));
        QVERIFY(!settings::is_supported_file(QStringLiteral("Makefile")));
        QCOMPARE(settings::INVALID_FILE_NAME_CHARS, QStringLiteral("<>:\"/\\|?*"));
    }

    void utc_now_is_19_characters() {
        const QString now = utc_now_text();
        // Ten characters of date, one space and eight of time make 19.
        QCOMPARE(now.size(), 19);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(now).hasMatch());
    }

    // The scan's fast local-time text against QDateTime's, over years of instants and around the
    // changes of zones with daylight saving, half-hour and quarter-hour offsets.
    void local_time_text_matches_qdatetime() {
        const QByteArray saved = qgetenv("TZ");
        // Lord Howe shifts its clocks by half an hour instead of a whole one, and Kathmandu is
        // 5:45 ahead of UTC.
        for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
            qputenv("TZ", zone);
            // The C library may keep the zone it read earlier, so a new TZ value has to be
            // announced before local times are asked for.
            tzset();
            // Starting five 365-day years before 1970 covers negative instants, where rounding
            // towards zero would give a wrong date or time.
            qint64 secs = -86400LL * 365 * 5;
            while (secs < 86400LL * 365 * 60) {
                const QString expected =
                    QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                QVERIFY2(local_time_text(secs) == expected, qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(zone)).arg(secs)));
                // Long steps with an odd stride, and every minute over a few days each spring and autumn.
                const qint64 day_of_year = (secs / 86400) % 365;
                // The long step is 259204 seconds, three days and four seconds, so the time of day
                // moves on too. The short one, 601 seconds, crosses each clock change closely.
                // Days are counted in 365-day years, so both windows slip a day earlier with each
                // leap day, and before 1970 the remainder is not positive, so only long steps are
                // taken.
                secs += (day_of_year > 80 && day_of_year < 95) || (day_of_year > 295 && day_of_year < 310) ? 601 : 86399 * 3 + 7;
            }
        }
        // qgetenv gives an empty array for an unset variable as well as an empty one; both end up
        // unset.
        if (saved.isEmpty()) qunsetenv("TZ");
        else qputenv("TZ", saved);
        tzset();
    }

    void compaction() {
        // Ideographic and no-break spaces count as white space like tabs and line feeds. Each run
        // becomes one plain space, and the ends are trimmed.
        QCOMPARE(compact_white_space(QStringLiteral("\u3000 a\t\n b\u00a0c  ")), QStringLiteral("a b c"));
        QCOMPARE(compact_white_space(QStringLiteral(" \r\n\u2028 ")), QString());
        QCOMPARE(trim_white_space(QStringLiteral("\u3000x y\u205f")), QStringLiteral("x y"));
    }

    void nul_characters_are_not_stored() {
        // The NUL between two spaces has to go before white space is compacted, or two spaces
        // would be left side by side.
        QCOMPARE(stored_content_text(QStringLiteral("a\0b \0 c\0")), QStringLiteral("ab c"));
        QCOMPARE(stored_content_text(QString(3, QChar(0))), QString());
        QString letters;
        for (int i = 0; i < 25000; ++i) letters += QLatin1Char('x') + QChar(0);
        // The limit applies to what is left without NULs: cutting the 50000 characters first would
        // have left only 10000 letters.
        QCOMPARE(stored_content_text(letters), QString(20000, QLatin1Char('x')));
    }

    void code_points() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
        QString text;
        for (int i = 0; i < 25000; ++i) text += emoji;
        const QString stored = stored_content_text(text);
        QCOMPARE(code_point_count(stored), 20000);
        // The limit of 20000 counts code points, so 40000 UTF-16 units remain and no surrogate
        // pair is cut in half.
        QCOMPARE(stored.size(), 40000);
        QCOMPARE(left_code_points(QStringLiteral("ab") + emoji, 3), QStringLiteral("ab") + emoji);
        QCOMPARE(code_point_count(QStringLiteral("密码吗")), 3);
    }

    void utf8_invalid_sequences_dropped() {
        // The literals are split because a hex escape takes every hex digit that follows: "\xffb"
        // would be read as one number.
        QCOMPARE(decode_utf8_dropping_invalid(QByteArray("a\xff" "b\xe4\xb8" "c\xe4\xb8\xad")),
                 QStringLiteral("abc中"));
        QCOMPARE(decode_utf8_dropping_invalid(QByteArray("\xed\xa0\x80x")), QStringLiteral("x"));  // surrogate
        QCOMPARE(decode_utf8_dropping_invalid(QByteArray("\xc0\xafy")), QStringLiteral("y"));  // overlong
        // Here each invalid byte is kept as readable \xNN text, so a cut-off sequence such as e4
        // b8 gives two escapes.
        QCOMPARE(decode_utf8_escaping_invalid(QByteArray("a\xb2\xe2" "b\xe4\xb8" "c\xe4\xb8\xad")),
                 QStringLiteral("a\\xb2\\xe2b\\xe4\\xb8c中"));
    }

    // Bytes that arrive in pieces keep what the whole would keep, wherever the pieces are cut.
    void utf8_filter_independent_of_pieces_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("valid, every length") << QByteArray("a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z");
        QTest::newRow("sequences cut short") << QByteArray("a\xe4\xb8" "b\xf0\x9f\x98" "c\xc3");
        // Each lead byte is legal but its second byte is not: e0 80 and f0 80 are overlong, ed a0
        // is a surrogate, and f4 90 lies past U+10FFFF.
        QTest::newRow("bad second bytes") << QByteArray("\xe0\x80\x80\xed\xa0\x80\xf0\x80\x80\x80\xf4\x90\x80\x80x");
        QTest::newRow("stray bytes") << QByteArray("\x80\xbf\xc0\xc1\xf5\xff\xfe" "ok");
        // A lead byte that interrupts a sequence must start a new one: the first e4 is dropped,
        // while e4 b8 ad still gives its character.
        QTest::newRow("lead after lead") << QByteArray("\xe4\xe4\xb8\xad\xc3\xf0\x9f\x98\x80");
        QTest::newRow("ends mid-sequence") << QByteArray("x\xf0\x9f\x98");
    }
    void utf8_filter_independent_of_pieces() {
        QFETCH(QByteArray, bytes);
        const QString whole = decode_utf8_dropping_invalid(bytes);
        // Cuts at 0 and at the full size are included, so an empty first or second piece is tried
        // too.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            Utf8Filter filter;
            QByteArray kept = filter.filter(bytes.left(cut), false);
            kept += filter.filter(bytes.mid(cut), false);
            // The final call passes true to say that no more bytes will come. Only then can a
            // sequence still waiting for its end be judged incomplete and dropped.
            kept += filter.filter(QByteArray(), true);
            // fromUtf8 turns invalid bytes into U+FFFD, so a byte the filter wrongly let through
            // shows up as a difference.
            QCOMPARE(QString::fromUtf8(kept), whole);
        }
        Utf8Filter filter;
        QByteArray kept;
        // Byte by byte, a four-byte character is spread over four calls, so the filter has to
        // carry its state across several of them.
        for (const char byte : bytes) kept += filter.filter(QByteArray(1, byte), false);
        kept += filter.filter(QByteArray(), true);
        QCOMPARE(QString::fromUtf8(kept), whole);
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
