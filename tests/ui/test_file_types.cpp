/*
 * Checks how file extensions map to filters, type names and icon keys, how byte counts become
 * text, and how icons are painted and reused. The name, size and colour tests are data driven: Qt
 * Test runs the slot ending in _data first, then calls its partner once per row, which reads the
 * columns back with QFETCH. The slots share no state, and the two icon tests build a FileIconCache
 * of their own. Table sizes are written as plain numbers, so adding a type or an extension means
 * changing them here too.
 */
#include "app/config/settings.h"
#include "app/ui/results/file_types.h"

#include <QImage>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;

class TestFileTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The filter sets must partition the supported extensions (but for .dps and .odp), or files
    // would vanish from every filter or show under two.
    void filters_partition_supported_extensions() {
        QSet<QString> seen;
        QCOMPARE(BASE_TYPE_FILTERS().size(), 13);
        QCOMPARE(BASE_TYPE_FILTERS().first().name, ALL_TYPES_FILTER);
        for (const TypeFilter& filter : BASE_TYPE_FILTERS()) {
            for (const QString& ext : filter.extensions) {
                // An extension listed twice fails here and is named in the message. The loop
                // includes the all-types entry at the front, so that entry must not list
                // extensions another filter has.
                QVERIFY2(!seen.contains(ext), qPrintable(ext));
                seen.insert(ext);
            }
        }
        // A copy, so that removing the two exceptions leaves the program's own set alone. The
        // comparison below is exact: .dps or .odp turning up in a filter would fail it as well.
        QSet<QString> expected = settings::SUPPORTED_EXTENSIONS();
        expected.remove(QStringLiteral(".dps"));
        expected.remove(QStringLiteral(".odp"));
        QCOMPARE(seen, expected);
        QCOMPARE(VIDEO_EXTENSIONS().size(), 27);
        QCOMPARE(AUDIO_EXTENSIONS().size(), 20);
        QCOMPARE(MANAGEABLE_TYPE_FILTERS().size(), 12);
        QCOMPARE(ICON_STYLES().size(), 14);
        QCOMPARE(TYPE_LABELS().size(), 14);
    }

    void type_names_and_icon_keys_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        // Upper case input must give the same result as lower case, for the name and for the key.
        QTest::newRow("xlsx upper") << ".XLSX" << "Excel" << "excel";
        QTest::newRow("xlsx") << ".xlsx" << "Excel" << "excel";
        QTest::newRow("wps") << ".wps" << "Word" << "word";
        QTest::newRow("odp") << ".odp" << "文件" << "default";
        QTest::newRow("dps") << ".dps" << "文件" << "default";
        QTest::newRow("zip") << ".zip" << "压缩包" << "archive";
        QTest::newRow("7z") << ".7Z" << "压缩包" << "archive";
        QTest::newRow("blend") << ".blend" << "3D" << "three_d";
        QTest::newRow("mkv") << ".mkv" << "视频" << "video";
        QTest::newRow("opus") << ".opus" << "音乐" << "audio";
        QTest::newRow("mhtml") << ".mhtml" << "网页" << "web";
        QTest::newRow("yml") << ".yml" << "数据" << "data";
        QTest::newRow("azw3") << ".azw3" << "电子书" << "ebook";
        QTest::newRow("dwt") << ".dwt" << "CAD" << "cad";
        QTest::newRow("none") << "" << "文件" << "default";
    }
    void type_names_and_icon_keys() {
        QFETCH(QString, ext);
        QFETCH(QString, type);
        QFETCH(QString, key);
        QCOMPARE(type_name(ext), type);
        QCOMPARE(file_icon_key(ext), key);
    }

    void format_size_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("999") << qint64(999) << "999 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1.5 KB") << qint64(1536) << "1.5 KB";
        QTest::newRow("1.05 KB rounds from binary") << qint64(1075) << "1.0 KB";  // 1.0498...
        // 1048575 / 1024 is 1023.999, which prints as 1024.0. The unit is chosen from the byte
        // count before rounding, so this stays in KB.
        QTest::newRow("just under a MB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1024 MB") << qint64(1024) * 1048576 << "1024.0 MB";
        // The leading qint64 makes the whole product 64-bit; 5368709120 does not fit an int. MB is
        // the largest unit, hence 5120.0.
        QTest::newRow("no GB") << qint64(5) * 1024 * 1048576 << "5120.0 MB";
    }
    void format_size() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The ui:: prefix is needed because this slot has the same name and hides the free
        // function.
        QCOMPARE(ui::format_size(bytes), text);
    }

    void icons_show_their_colour_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("background");
        QTest::newRow("excel") << ".XLSX" << "#107c41";
        QTest::newRow("zip") << ".zip" << "#ea580c";
        QTest::newRow("odp") << ".odp" << "#6b7280";
        QTest::newRow("3d") << ".blend" << "#7c2d12";
    }
    void icons_show_their_colour() {
        QFETCH(QString, ext);
        QFETCH(QString, background);
        FileIconCache cache;
        const QImage image = cache.icon(ext).pixmap(24, 24).toImage();
        QCOMPARE(image.size(), QSize(24, 24));
        // Left edge of the rounded square, clear of the label and the stripe.
        QCOMPARE(image.pixelColor(2, 12).name(), background);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void icons_are_drawn_once_per_key() {
        FileIconCache cache;
        const QStringList exts = {".xlsx", ".XLSX", ".csv", ".pdf", ".odp", ".dps", ".exe"};
        // The second round asks for the same extensions again and must add nothing to the count.
        for (int round = 0; round < 2; ++round)
            for (const QString& ext : exts) cache.icon(ext);
        QCOMPARE(cache.built_count(), 3);  // excel, pdf, default
        // Equal cache keys mean both extensions got the same icon, not two that look alike.
        QCOMPARE(cache.icon(".xlsx").cacheKey(), cache.icon(".csv").cacheKey());
        QVERIFY(cache.icon(".xlsx").cacheKey() != cache.icon(".pdf").cacheKey());
    }
};

QTEST_MAIN(TestFileTypes)
#include "test_file_types.moc"
