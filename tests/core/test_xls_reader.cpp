/*
 * Builds Excel workbooks byte by byte and checks what the xls reader makes of them, from the
 * container up to the extracted entries. A test composes BIFF records, wraps them in a workbook
 * stream, puts that stream in a compound file, and then opens the file and loads its sheets. The
 * tables of good and damaged files are used twice, once from memory and once from a file on disk,
 * and must give the same outcome. The last tests go through the extraction functions and check
 * names, order, skipped sheets and the length limit.
 */
#include "app/formats/compound_file.h"
#include "app/formats/xls_reader.h"
#include "app/services/content_extraction.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"
#include "core/xls_builder.h"
#include "support/test_support.h"

#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;
using namespace veskar::formats;
using namespace veskar::test::xls;

namespace {

const QString LABEL = QStringLiteral("Sheet：");

// The workbook ends with this function, so the sheet handed back must be usable without it, shared
// strings included.
XlsSheet first_sheet(const QByteArray& file) {
    XlsWorkbook workbook(file);
    return workbook.load_sheet(0);
}

XlsSheet sheet_with(const QByteArray& records, const QByteArray& globals_extra) {
    return first_sheet(xls_file(workbook_stream({{QStringLiteral("S"), records}}, globals_extra)));
}

// Texts come in the order of cells(), so comparing the list checks the reader's sorting as well as
// the values.
QStringList cell_texts(const XlsSheet& sheet) {
    QStringList texts;
    for (const XlsCell& cell : sheet.cells()) texts << sheet.cell_text(cell);
    return texts;
}

// Opens the workbook and loads every sheet, as extraction does.
void read_all(const QByteArray& file) {
    // Damage may be noticed while opening or only while loading a sheet, so tests for failures
    // have to do both.
    XlsWorkbook workbook(file);
    for (qsizetype i = 0; i < workbook.sheet_names().size(); ++i) workbook.load_sheet(i);
}

// Records the reader passes over, to make a stream as long as needed.
QByteArray filler(qsizetype bytes) {
    // Whole records are added until the size is reached, so the result may be longer than asked:
    // 7300000 gives 913 records of 8004 bytes, headers included. The cap of 8000 keeps each below
    // the 8224 data bytes a BIFF8 record may hold.
    QByteArray out;
    while (out.size() < bytes) out += record(0x00EF, QByteArray(int(std::min<qsizetype>(8000, bytes)), 'f'));
    return out;
}

// One MULRK record holds a run of cells in one row: the first column, a format index and an RK
// value per cell, then the last column. Three values from column 3 therefore end with column 5.
QByteArray mulrk(int row, int first, const QList<quint32>& values) {
    QByteArray data = le16(row) + le16(first);
    for (quint32 v : values) data += le16(15) + le32(v);
    return record(0x00BD, data + le16(first + int(values.size()) - 1));
}

// BIFF5 (Excel 95) workbook: 8-bit strings in the code page of the CODEPAGE record.
QByteArray biff5_stream(const QByteArray& name_bytes, const QByteArray& cells, int codepage) {
    auto bof5 = [](int type) { return record(0x0809, le16(0x0500) + le16(type) + le16(0x0DBB) + le16(0x07CC)); };
    // The sheet entry holds the position of the sheet's BOF in the stream, which depends on the
    // length of the globals that contain the entry. Hence a function of the offset.
    auto globals = [&](qint64 offset) {
        return bof5(GLOBALS) + record(0x0042, le16(codepage)) +
               record(0x0085, le32(offset) + QByteArray(2, '\0') + QByteArray(1, char(name_bytes.size())) + name_bytes) +
               eof();
    };
    // A first build with offset 0 measures the globals. The offset always takes four bytes, so the
    // second build has the same length.
    const qint64 offset = globals(0).size();
    return globals(offset) + bof5(WORKSHEET) + cells + eof();
}

// BIFF5 text is a length and raw bytes, without the flag byte by which BIFF8 tells 8-bit text from
// UTF-16.
QByteArray biff5_label(int row, int column, const QByteArray& bytes) {
    return record(0x0204, cell_head(row, column) + le16(int(bytes.size())) + bytes);
}

}  // namespace

class TestXlsReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The text is the shortest that reads back as the same double, with ".0" added to whole
    // numbers. Fixed notation runs from 0.0001 to below 1e16; outside that range the exponent has
    // a sign and at least two digits.
    void number_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 42.0 << "42.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        // Negative zero equals zero in a comparison, so its sign has to be taken from the bits or
        // by a function that looks at them.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("shortest digits") << 43831.04237268519 << "43831.04237268519";
        QTest::newRow("sum not exact") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("small fixed") << 0.0001 << "0.0001";
        QTest::newRow("small exponent") << 1e-05 << "1e-05";
        QTest::newRow("small exponent digits") << 2.5e-07 << "2.5e-07";
        QTest::newRow("last fixed") << 1e15 << "1000000000000000.0";
        QTest::newRow("first exponent") << 1e16 << "1e+16";
        QTest::newRow("large") << 1.5e20 << "1.5e+20";
        QTest::newRow("three-digit exponent") << 1e100 << "1e+100";
        QTest::newRow("negative") << -265.21206 << "-265.21206";
        QTest::newRow("denormal") << 5e-324 << "5e-324";
        QTest::newRow("nan") << std::nan("") << "nan";
        // -HUGE_VAL is negative infinity. Neither it nor NaN has digits, so the ".0" rule must not
        // touch them.
        QTest::newRow("infinity") << -HUGE_VAL << "-inf";
    }
    void number_text() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(xls_number_text(value), text);
    }

    void cells_data() {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("NUMBER") << number(0, 0, 7) + number(0, 1, 0.5) << QStringList{"7.0", "0.5"};
        // The two low bits of an RK value are flags: 2 marks an integer in the upper 30 bits, 1 a
        // division by 100. So 123 is stored as 123 * 4 + 2 = 494.
        QTest::newRow("RK integer") << rk(0, 0, (123u << 2) | 2) << QStringList{"123.0"};
        // The shift has to keep the sign: -28 with the flag is -26, and -26 shifted right by two
        // as a signed number is -7.
        QTest::newRow("RK negative integer") << rk(0, 0, quint32(-7 * 4) | 2) << QStringList{"-7.0"};
        QTest::newRow("RK integer / 100") << rk(0, 0, (12345u << 2) | 3) << QStringList{"123.45"};
        // Without the integer flag, the value is the upper part of a double whose remaining bits
        // are zero. 0x3FF80000 is the top half of 1.5.
        QTest::newRow("RK float") << rk(0, 0, 0x3FF80000u) << QStringList{"1.5"};
        // 0x40934800 is the top half of 1234.0, and flag 1 divides it by 100. The flag has to be
        // masked off before the bits are used as a double.
        QTest::newRow("RK float / 100") << rk(0, 0, 0x40934800u | 1) << QStringList{"12.34"};
        QTest::newRow("MULRK") << mulrk(2, 3, {(1u << 2) | 2, 0x3FF80000u, (250u << 2) | 3})
                               << QStringList{"1.0", "1.5", "2.5"};
        // Cells refer to the shared strings by position from zero, so index 1 gives "beta".
        QTest::newRow("LABELSST") << label_sst(0, 0, 1) + label_sst(0, 1, 0) << QStringList{"beta", "alpha"};
        QTest::newRow("LABEL") << label(0, 0, QStringLiteral("标签 text")) << QStringList{QStringLiteral("标签 text")};
        // Booleans and error codes both come out as plain integers without ".0", so the boolean
        // true and the error 1 would read the same.
        QTest::newRow("BOOLERR") << boolerr(0, 0, 1, false) + boolerr(0, 1, 0, false) + boolerr(0, 2, 7, true) +
                                        boolerr(0, 3, 42, true)
                                 << QStringList{"1", "0", "7", "42"};
        QTest::newRow("FORMULA number") << formula_number(0, 0, 2.0) << QStringList{"2.0"};
        // A formula with a text result holds no text itself; it is in the STRING record that
        // follows. The NUMBER after that has to be read as a cell of its own.
        QTest::newRow("FORMULA text") << formula_special(0, 0, 0) + string_record(QStringLiteral("结果")) + number(0, 1, 1)
                                      << QStringList{QStringLiteral("结果"), "1.0"};
        // A shared formula record may stand between the formula and its STRING, so the reader must
        // go on waiting for the text across it.
        QTest::newRow("FORMULA text after shared formula")
            << formula_special(0, 0, 0) + record(0x04BC, QByteArray(10, '\0')) + string_record(QStringLiteral("shared"))
            << QStringList{"shared"};
        // The length of 6 covers both records: three 8-bit characters, then three in UTF-16. The
        // CONTINUE opens with its own flag byte, which may change the width in mid-string. The
        // explicit size 4 is needed because the bytes start with a NUL.
        QTest::newRow("FORMULA text continued")
            << formula_special(0, 0, 0) + record(0x0207, le16(6) + QByteArray("\x00" "abc", 4)) +
                   record(0x003C, QByteArray("\x01", 1) + utf16(QStringLiteral("dé中")))
            << QStringList{QStringLiteral("abcdé中")};
        QTest::newRow("FORMULA boolean and error") << formula_special(0, 0, 1, 1) + formula_special(0, 1, 2, 15)
                                                   << QStringList{"1", "15"};
        // Result kind 3 is an empty text with no STRING record after it, so the reader must not
        // wait for one.
        QTest::newRow("FORMULA empty text") << formula_special(0, 0, 3) << QStringList{""};
        QTest::newRow("formatting only") << blank(0, 0) + record(0x00BE, le16(1) + le16(0) + le16(15) + le16(15) + le16(1))
                                         << QStringList{};
        QTest::newRow("order by row and column")
            << number(1, 0, 3) + number(0, 2, 2) + number(0, 0, 1) + number(1, 1, 4) << QStringList{"1.0", "2.0", "3.0", "4.0"};
        QTest::newRow("later record replaces")
            << number(0, 0, 1) + label(0, 0, QStringLiteral("second")) << QStringList{"second"};
        // Row and column are at the top of their 16-bit range, where a sort key that packs them
        // too tightly would overflow.
        QTest::newRow("largest indexes") << label(65535, 65535, QStringLiteral("far")) + label(0, 0, QStringLiteral("near"))
                                         << QStringList{"near", "far"};
        // The chart has a BOF and EOF of its own inside the sheet. Its cells are dropped, and its
        // EOF must not end the sheet, or the last number would be lost.
        QTest::newRow("embedded chart skipped")
            << number(0, 0, 1) + bof(CHART) + number(5, 5, 99) + eof() + number(0, 1, 2) << QStringList{"1.0", "2.0"};
    }
    void cells() {
        QFETCH(QByteArray, records);
        QFETCH(QStringList, texts);
        const XlsSheet sheet = sheet_with(records, sst({QStringLiteral("alpha"), QStringLiteral("beta")}));
        QCOMPARE(cell_texts(sheet), texts);
    }

    void counts_and_joined_text() {
        const XlsSheet sheet = sheet_with(label(0, 0, QStringLiteral(" a \t")) + blank(9, 9) + formula_special(4, 1, 3) +
                                              number(2, 6, 1) + label(3, 2, QString()),
                                          {});
        // Cells with values (even empty text) count; formatting-only cells do not.
        QCOMPARE(sheet.row_count(), 5);
        // The empty formula text in row 4 makes five rows and the number in column 6 makes seven
        // columns, while the blank at 9, 9 adds nothing.
        QCOMPARE(sheet.column_count(), 7);
        QCOMPARE(sheet.values_text(100).value_or("<none>"), QStringLiteral("a 1.0"));
        // With no visible text the result is no value at all, which callers can tell apart from an
        // empty string.
        QVERIFY(!sheet_with(formula_special(0, 0, 3) + blank(1, 1), {}).values_text(100).has_value());
        QCOMPARE(sheet_with({}, {}).row_count(), 0);
    }

    void values_text_cut_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("limit");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("inside a word") << QStringList{"abcdefgh", "ijkl"} << 10;
        // The ninth letter is followed by the joining blank as the tenth character, so the cut
        // falls right after a blank.
        QTest::newRow("blank at the limit") << QStringList{"abcdefghi", "j", "k"} << 10;
        QTest::newRow("blank after the limit") << QStringList{"abcde", "fghi", "more"} << 10;
        // Values of white space alone must not use up the limit: the first five characters are "ab
        // cd", taken from the second and the last value.
        QTest::newRow("white space values") << QStringList{" \t", "ab", "\n\n", " ", "cdefghijkl"} << 5;
        // The limit of 4 covers three emoji and a blank, which is seven UTF-16 units, so counting
        // units would stop too early.
        QTest::newRow("surrogate pairs") << QStringList{emoji + emoji + emoji, emoji + emoji} << 4;
        QTest::newRow("shorter than the limit") << QStringList{"a", "b"} << 10;
    }
    void values_text_cut() {
        QFETCH(QStringList, values);
        QFETCH(int, limit);
        QByteArray cells;
        for (int i = 0; i < values.size(); ++i) cells += label(0, i, values[i]);
        const std::optional<QString> text = sheet_with(cells, {}).values_text(limit);
        QVERIFY(text.has_value());
        // The reader may go one code point past the limit but no further, so a long sheet is not
        // joined whole first.
        QVERIFY(code_point_count(*text) <= limit + 1);
        const QString whole = values.join(QLatin1Char(' '));
        // The early stop is right if compacting and cutting give the same text as for all the
        // values joined, so both sides go through the same steps.
        QCOMPARE(left_code_points(compact_white_space(*text), limit),
                 left_code_points(compact_white_space(whole), limit));
    }

    void shared_strings_data() {
        QTest::addColumn<QByteArray>("globals");
        QTest::addColumn<QStringList>("strings");
        // The second string announces 11 characters: "split" as 8-bit text, then six more in
        // UTF-16 after the flag byte of the CONTINUE. "omega" follows directly, so the reader has
        // to end at exactly the right byte.
        QTest::newRow("8-bit then UTF-16 in CONTINUE")
            << record(0x00FC, le32(3) + le32(3) + narrow_string("alpha", 2) + le16(11) + QByteArray(1, '\0') + "split") +
                   record(0x003C, QByteArray(1, '\x01') + utf16(QStringLiteral("中文text")) + narrow_string("omega", 2))
            << QStringList{"alpha", QStringLiteral("split中文text"), "omega"};
        QTest::newRow("UTF-16 then 8-bit in CONTINUE")
            << record(0x00FC, le32(1) + le32(1) + le16(5) + QByteArray(1, '\x01') + utf16(QStringLiteral("中文"))) +
                   record(0x003C, QByteArray(1, '\0') + "abc")
            << QStringList{QStringLiteral("中文abc")};
        QTest::newRow("split over three records")
            << record(0x00FC, le32(1) + le32(1) + le16(6) + QByteArray(1, '\0') + "ab") +
                   record(0x003C, QByteArray(1, '\0') + "cd") + record(0x003C, QByteArray(1, '\x01') + utf16("ef"))
            << QStringList{"abcdef"};
        // When a string ends exactly with its record, the CONTINUE starts with the length of the
        // next string and has no extra flag byte. Reading one there would shift everything after
        // it.
        QTest::newRow("next string starts a CONTINUE")
            << record(0x00FC, le32(2) + le32(2) + narrow_string("first", 2)) + record(0x003C, narrow_string("second", 2))
            << QStringList{"first", "second"};
        // Flags 0x0D mean UTF-16 (1), a phonetic field (4) and rich text (8). Both sizes come
        // before the characters and the data after them: two runs of four bytes, then six phonetic
        // bytes, all to be skipped to reach "next".
        QTest::newRow("rich text and phonetic fields skipped")
            << record(0x00FC, le32(2) + le32(2) + le16(4) + QByteArray(1, '\x0D') + le16(2) + le32(6) + utf16("ruby") +
                                  QByteArray(8, 'r') + QByteArray(6, 'p') + narrow_string("next", 2))
            << QStringList{"ruby", "next"};
        // Only characters get a new flag byte in a CONTINUE. The four bytes of the formatting run
        // go on at once, so skipping must not take one off.
        QTest::newRow("rich text runs in the CONTINUE")
            << record(0x00FC, le32(2) + le32(2) + le16(4) + QByteArray(1, '\x08') + le16(1) + "rich") +
                   record(0x003C, QByteArray(4, 'r') + narrow_string("after", 2))
            << QStringList{"rich", "after"};
        // Two of the six phonetic bytes are in the first record and four in the next, so the skip
        // has to carry its remainder over the border.
        QTest::newRow("phonetic field crosses into the CONTINUE")
            << record(0x00FC, le32(2) + le32(2) + le16(2) + QByteArray(1, '\x04') + le32(6) + "ph" + "pp") +
                   record(0x003C, QByteArray(4, 'p') + narrow_string("after", 2))
            << QStringList{"ph", "after"};
        // 0xD800 is the first half of a surrogate pair, and the "x" after it cannot complete it.
        // It becomes U+FFFD and the "x" is kept.
        QTest::newRow("unpaired surrogate replaced")
            << record(0x00FC, le32(1) + le32(1) + le16(2) + QByteArray(1, '\x01') + le16(0xD800) + le16('x'))
            << QStringList{QStringLiteral("\uFFFDx")};
    }
    void shared_strings() {
        QFETCH(QByteArray, globals);
        QFETCH(QStringList, strings);
        QByteArray cells;
        for (int i = 0; i < strings.size(); ++i) cells += label_sst(i, 0, i);
        QCOMPARE(cell_texts(sheet_with(cells, globals)), strings);
    }

    void containers_data() {
        QTest::addColumn<QByteArray>("file");
        const QByteArray cells = label(0, 0, QStringLiteral("值")) + number(0, 1, 42);
        const QByteArray small = workbook_stream({{"S", cells}});
        const QByteArray large = workbook_stream({{"S", filler(6000) + cells}});
        // Streams under 4096 bytes are stored in the mini stream with its 64-byte sectors, larger
        // ones in ordinary sectors. This check keeps the small case on the mini path; the 6000
        // bytes of filler push the other past the border.
        QVERIFY(small.size() < 4096);
        QTest::newRow("mini stream") << xls_file(small);
        QTest::newRow("FAT stream") << xls_file(large);
        QTest::newRow("Book stream") << xls_file(small, QStringLiteral("Book"));
        QTest::newRow("name in other case") << xls_file(large, QStringLiteral("WORKBOOK"));
        QTest::newRow("beside other streams")
            << compound_file({{QStringLiteral("\x05SummaryInformation"), QByteArray(200, 's')},
                              {QStringLiteral("Workbook"), large},
                              {QStringLiteral("\x01" "CompObj"), QByteArray(100, 'c')}})
                   .bytes;
        // More than 109 FAT sectors: the sector list goes on in a DIFAT sector.
        const CompoundFileLayout huge = compound_file({{"Workbook", workbook_stream({{"S", filler(7'300'000) + cells}})}});
        // The header lists 109 FAT sectors, each with 128 entries for sectors of 512 bytes, which
        // covers 7143424 bytes. The filler goes beyond that, and this check proves that the
        // builder really needed a DIFAT sector.
        QVERIFY(huge.difat_sectors > 0);
        QTest::newRow("DIFAT beyond the header") << huge.bytes;
    }
    void containers() {
        QFETCH(QByteArray, file);
        QCOMPARE(first_sheet(file).values_text(1000).value_or("<none>"), QStringLiteral("值 42.0"));
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("file");
        const QByteArray cells = label(0, 0, QStringLiteral("x"));
        const QByteArray small = workbook_stream({{"S", cells}});
        const QByteArray large = workbook_stream({{"S", filler(6000) + cells}});
        const CompoundFileLayout good = compound_file({{"Workbook", large}});
        const qint32 first = good.first_sectors[0];
        // The builder's sectors for a stream are taken to be consecutive, and the size is rounded
        // up: 6100 bytes would need 12 sectors, so the last would be the first plus 11.
        const qint32 last = first + qint32((large.size() + 511) / 512) - 1;

        QTest::newRow("not a compound file") << QByteArray("a,b\n1,2\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("header cut short") << good.bytes.left(100);
        QTest::newRow("truncated file") << good.bytes.left(good.bytes.size() - 1024);
        CompoundFileLayout damaged = good;
        // The last sector leads back to the first, so a reader that follows the chain without a
        // bound would not stop.
        set_fat_entry(damaged, last, first);
        QTest::newRow("cyclic stream chain") << damaged.bytes;
        damaged = good;
        set_fat_entry(damaged, first, 999999);
        QTest::newRow("chain leaves the file") << damaged.bytes;
        damaged = good;
        // -2 marks the end of a chain, so the stream has one sector while its directory entry
        // still claims the full size.
        set_fat_entry(damaged, first, -2);
        QTest::newRow("chain shorter than the stream") << damaged.bytes;
        damaged = good;
        set_fat_entry(damaged, damaged.directory_sector, damaged.directory_sector);
        QTest::newRow("cyclic directory chain") << damaged.bytes;
        damaged = good;
        // Entry 0 is the root and entry 1 the workbook. Offset 72 holds the right sibling, so the
        // walk through the directory tree returns to the entry it came from.
        set_directory_field(damaged, 1, 72, 1);
        QTest::newRow("directory entry is its own sibling") << damaged.bytes;
        damaged = good;
        // Offset 120 holds the stream size. A claim of 50 MB has to be checked against the file
        // before memory is set aside for it.
        set_directory_field(damaged, 1, 120, 50'000'000);
        QTest::newRow("stream larger than the file") << damaged.bytes;
        damaged = compound_file({{"Workbook", small}});
        // The second mini sector points back to the first, the same loop as above but in the
        // separate table for small streams.
        set_mini_fat_entry(damaged, damaged.first_sectors[0] + 1, damaged.first_sectors[0]);
        QTest::newRow("cyclic mini stream chain") << damaged.bytes;
        QTest::newRow("no workbook stream") << compound_file({{"Other", small}}).bytes;

        QTest::newRow("encrypted") << xls_file(workbook_stream({{"S", cells}}, record(0x002F, le16(1) + QByteArray(52, 'k'))));
        QTest::newRow("BIFF4") << xls_file(record(0x0409, le16(0) + le16(WORKSHEET) + le16(0)) + cells + eof());
        // An EOF record is a four-byte header without data, so this cuts off exactly the end of
        // the sheet.
        QTest::newRow("sheet without EOF") << xls_file(small.left(small.size() - 4));
        QTest::newRow("globals without EOF")
            << xls_file(bof(GLOBALS) + record(0x0085, le32(0) + QByteArray(2, '\0') + wide_string("S", 1)));
        QTest::newRow("sheet offset past the stream")
            << xls_file(bof(GLOBALS) + record(0x0085, le32(100000) + QByteArray(2, '\0') + wide_string("S", 1)) + eof());
        // Offset 4 is inside the stream but just after the header of the first BOF, so what is
        // read there is not the start of a record.
        QTest::newRow("sheet offset not at a BOF")
            << xls_file(bof(GLOBALS) + record(0x0085, le32(4) + QByteArray(2, '\0') + wide_string("S", 1)) + eof());
        QTest::newRow("SST shorter than its count")
            << xls_file(workbook_stream({{"S", cells}}, record(0x00FC, le32(5) + le32(5) + narrow_string("a", 2))));
        QTest::newRow("LABELSST index out of range")
            << xls_file(workbook_stream({{"S", label_sst(0, 0, 7)}}, sst({"a", "b"})));
        // A NUMBER needs 14 bytes: row, column and format at two each, and a double of eight. With
        // 10 the double is cut short.
        QTest::newRow("NUMBER cut short") << xls_file(workbook_stream({{"S", record(0x0203, QByteArray(10, '\0'))}}));
        QTest::newRow("FORMULA text without STRING")
            << xls_file(workbook_stream({{"S", formula_special(0, 0, 0) + number(0, 1, 1)}}));
        // The record claims columns 0 to 5 but holds one value, so the count by columns and the
        // count by length disagree.
        QTest::newRow("MULRK shorter than its columns")
            << xls_file(workbook_stream({{"S", record(0x00BD, le16(0) + le16(0) + le16(15) + le32(2) + le16(5))}}));

        // Many sheets that all point at one large substream: reading stays bounded.
        QByteArray big_sheet;
        // At 18 bytes a record this is about 540 KB, but read through 100 sheets it would come to
        // three million cells. A limit per sheet would not notice.
        for (int i = 0; i < 30000; ++i) big_sheet += number(i, 0, i);
        QList<Sheet> sheets;
        for (int i = 0; i < 100; ++i) sheets.append({QStringLiteral("S%1").arg(i), {}});
        QByteArray globals = bof(GLOBALS);
        QByteArray entries;
        // As in biff5_stream, the entries are first built with offset 0 for their length and then
        // again with the real position. The 4 added to it is the EOF record that closes the
        // globals.
        for (int i = 0; i < 100; ++i) entries += record(0x0085, le32(0) + QByteArray(2, '\0') + wide_string(sheets[i].name, 1));
        const qint64 sheet_offset = globals.size() + entries.size() + 4;
        entries.clear();
        for (int i = 0; i < 100; ++i)
            entries += record(0x0085, le32(sheet_offset) + QByteArray(2, '\0') + wide_string(sheets[i].name, 1));
        QTest::newRow("sheets sharing one substream")
            << xls_file(globals + entries + eof() + bof(WORKSHEET) + big_sheet + eof());
    }
    void failures() {
        QFETCH(QByteArray, file);
        // The failure has to be of type Failure; another exception type does not pass.
        QVERIFY_THROWS_EXCEPTION(Failure, read_all(file));
    }

    // From a file the container is read as needed rather than whole; the outcome is the same.
    void containers_from_file_data() { containers_data(); }
    void containers_from_file() {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xls"));
        test::write_file(path, file);
        // The workbook is declared after the folder and so destroyed before it, which lets the
        // folder be removed even if the workbook still holds the file open.
        XlsWorkbook workbook = XlsWorkbook::open(path);
        QCOMPARE(workbook.load_sheet(0).values_text(1000).value_or("<none>"), QStringLiteral("值 42.0"));
    }

    void failures_from_file_data() { failures_data(); }
    void failures_from_file() {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xls"));
        test::write_file(path, file);
        // The macro takes an expression, so the statements are wrapped in a lambda that is called
        // on the spot.
        QVERIFY_THROWS_EXCEPTION(Failure, [&] {
            XlsWorkbook workbook = XlsWorkbook::open(path);
            for (qsizetype i = 0; i < workbook.sheet_names().size(); ++i) workbook.load_sheet(i);
        }());
    }

    void compound_file_names() {
        // One stream is small enough for the mini stream and the other is not, so both ways of
        // reading are used on one open file.
        CompoundFile file(compound_file({{"B", QByteArray(10, 'b')}, {"A", QByteArray(5000, 'a')}}).bytes);
        QCOMPARE(file.root_entry_names(), (QStringList{"B", "A"}));
        // Lookup ignores case, while the list of names keeps the stored spelling and order.
        QCOMPARE(file.read_root_stream("a").value_or("<none>"), QByteArray(5000, 'a'));
        QCOMPARE(file.read_root_stream("A").value_or("<none>"), QByteArray(5000, 'a'));  // read again
        QCOMPARE(file.read_root_stream("b").value_or("<none>"), QByteArray(10, 'b'));
        QVERIFY(!file.read_root_stream("c").has_value());
    }

    void workbook_globals() {
        const QByteArray globals = record(0x0022, le16(1));
        // Record 0x0022 with the value 1 selects the 1904 date system. The chart sheet between the
        // two worksheets has to be left out of the names.
        XlsWorkbook workbook(xls_file(workbook_stream(
            {{"One", {}}, {"Chart", {}, 2, CHART}, {QStringLiteral("二"), {}}}, globals)));
        QCOMPARE(workbook.biff_version(), 80);
        QVERIFY(workbook.uses_1904_dates());
        QCOMPARE(workbook.sheet_names(), (QStringList{"One", QStringLiteral("二")}));
    }

    void biff5_code_pages_data() {
        QTest::addColumn<int>("codepage");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Bytes 0x80, 0x93 and 0x94 are the euro sign and curly quotes in code page 1252 but
        // control characters in Latin-1, so decoding as Latin-1 would fail here.
        QTest::newRow("1252") << 1252 << QByteArray("Festivit\xE0 \x80 \x93q\x94") << QStringLiteral("Festività € “q”");
        QTest::newRow("936") << 936 << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文");
    }
    void biff5_code_pages() {
        QFETCH(int, codepage);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // GBK support depends on how Qt was built and on the system, so a missing decoder is no
        // failure of the reader.
        if (codepage == 936 && !QStringDecoder("GBK").isValid()) QSKIP("no GBK decoder on this system");
        // The same bytes serve as sheet name, label and formula text, so all three places have to
        // apply the code page.
        XlsWorkbook workbook(xls_file(
            biff5_stream(bytes, biff5_label(0, 0, bytes) + number(0, 1, 3) + formula_special(0, 2, 0) +
                                        record(0x0207, le16(int(bytes.size())) + bytes),
                         codepage),
            QStringLiteral("Book")));
        QCOMPARE(workbook.biff_version(), 70);
        QCOMPARE(workbook.sheet_names(), QStringList{text});
        QCOMPARE(cell_texts(workbook.load_sheet(0)), (QStringList{text, "3.0", text}));
    }

    void extraction() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xls"));
        // The cells of the first sheet are written out of order, and the expected text shows them
        // sorted by row and column.
        test::write_file(path, xls_file(workbook_stream(
                                   {{QStringLiteral("数据"), number(1, 0, 2) + label_sst(0, 1, 0) + number(0, 0, 1)},
                                    {"Empty", {}},
                                    {"Chart", {}, 2, CHART},
                                    {"Blank", blank(0, 0) + formula_special(1, 0, 3)},
                                    {"Twin", label(0, 0, "first")},
                                    {"Twin", label(0, 0, "second")}},
                                   sst({QStringLiteral("文字")}))));
        // The empty, chart and blank sheets give no entry. For a repeated sheet name both entries
        // carry the text of the first such sheet.
        const ContentEntries expected{{LABEL + QStringLiteral("数据"), QStringLiteral("1.0 文字 2.0")},
                                      {LABEL + "Twin", "first"},
                                      {LABEL + "Twin", "first"}};
        QCOMPARE(extraction::extract_xls_entries(path), expected);
        QCOMPARE(extraction::extract_content_entries(path), expected);

        const QString broken = dir.filePath(QStringLiteral("broken.xls"));
        test::write_file(broken, QByteArray("not a workbook"));
        QVERIFY_THROWS_EXCEPTION(Failure, extraction::extract_xls_entries(broken));
        // The xls function reports a broken file by throwing, while the general one answers with
        // an empty list, so callers of the latter need no handler for this.
        QCOMPARE(extraction::extract_content_entries(broken), ContentEntries{});
    }

    // A sheet far beyond the stored length gives the same stored text as joining every value.
    void long_sheet_stored_like_the_whole() {
        QStringList strings;
        QStringList values;
        QByteArray cells;
        for (int i = 0; i < 9000; ++i) {
            // Each string has uneven runs of spaces, tabs and line feeds, so its raw length is
            // well above its compacted one and the limit has to be counted on the latter.
            strings << QStringLiteral("  word%1 \t\n %2 ").arg(i).arg(QString(i % 7, QChar(' ')));
            cells += label_sst(i, 0, i);
            values << strings.last();
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.xls"));
        test::write_file(path, xls_file(workbook_stream({{"Long", cells}}, sst(strings))));
        const ContentEntries entries = extraction::extract_xls_entries(path);
        QCOMPARE(entries.size(), 1);
        const QString whole = values.join(QLatin1Char(' '));
        // Makes sure the sheet really is longer than the limit; otherwise the comparison below
        // would pass without any cut.
        QVERIFY(code_point_count(compact_white_space(whole)) > CONTENT_TEXT_LIMIT);
        QCOMPARE(stored_content_text(entries[0].text), stored_content_text(whole));
        // Shows that reading stopped early: without a stop the entry would hold the text of all
        // 9000 cells.
        QVERIFY(code_point_count(entries[0].text) <= CONTENT_TEXT_LIMIT + 1);
    }
};

QTEST_GUILESS_MAIN(TestXlsReader)
#include "test_xls_reader.moc"
