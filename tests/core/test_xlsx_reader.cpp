/*
 * Builds small XLSX packages in code, has them read back, and compares the cells, sheet lists and
 * extracted entries with expected text. Package parts are put together as strings, written to a
 * temporary archive and then opened either by the reader itself or through the extraction
 * functions, which turn each sheet with values into one labelled entry. The number, date and
 * format-code helpers and the XML guard are also called directly, without a package. Qt Test pairs
 * a function with the one of the same name plus _data and runs it once for each row, so the two
 * must be renamed together. A temporary directory and a file counter are shared by the tests,
 * which keeps their files apart.
 */
#include "app/formats/xlsx_reader.h"
#include "app/formats/xml_guard.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QTest>

#include <cmath>

using namespace veskar;
using veskar::formats::XlsxReader;

namespace {

const QString MAIN_NS = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString REL_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
// The strict variants differ from the two above in their addresses alone; strict_namespaces checks
// that a reader accepts either family.
const QString STRICT_NS = QStringLiteral("http://purl.oclc.org/ooxml/spreadsheetml/main");
const QString STRICT_REL_NS = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");
const QString PKG_NS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// Plain ASCII with a closing newline, so its length in characters equals its length in bytes. The
// entity expansion row relies on that to cut the declaration off again.
const QString XML_DECL = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

using Members = QList<QPair<QString, QByteArray>>;

// Members are added in list order, which lets a test place a sheet ahead of the workbook that
// names it. The archive is closed before returning, so callers can open the path at once.
void write_zip(const QString& path, const Members& members) {
    formats::ZipWriter zip(path);
    for (const auto& [name, data] : members) zip.add(name, data);
    zip.close();
}

// The type argument is just the last path segment; type_base supplies the rest and is swapped for
// the strict address where needed. Values go in unescaped, so callers pass text that is already
// valid inside an attribute.
QString relationship(const QString& id, const QString& type, const QString& target,
                     const QString& type_base = REL_NS) {
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2/%3\" Target=\"%4\"/>").arg(id, type_base, type, target);
}

// The package namespace is the same for ordinary and strict workbooks, so it is not a parameter
// here, unlike the type base of each relationship.
QByteArray relationships(const QString& items) {
    return (XML_DECL + QStringLiteral("<Relationships xmlns=\"%1\">%2</Relationships>").arg(PKG_NS, items)).toUtf8();
}

// The ns argument changes the default namespace, while the r prefix stays bound to REL_NS. The
// body must hold whole child elements, such as the result of sheet_data.
QByteArray worksheet(const QString& body, const QString& ns = MAIN_NS) {
    return (XML_DECL + QStringLiteral("<worksheet xmlns=\"%1\" xmlns:r=\"%2\">%3</worksheet>").arg(ns, REL_NS, body))
        .toUtf8();
}

// A workbook with the usual part names; sheets are (name, worksheet body) in workbook order.
struct Book {
    QList<QPair<QString, QString>> sheets;
    QString shared_strings;  // the <si> elements; no part when empty
    QString number_formats;  // <numFmt> elements
    // One general format by default, so a cell with style index 0 has something to point at.
    QString cell_formats = QStringLiteral("<xf numFmtId=\"0\"/>");  // <xf> elements of cellXfs
    // Raw attributes for the workbookPr element, for example the 1904 date switch.
    QString workbook_pr;
};

// Sheet number i, counted from 0, becomes part sheet(i+1).xml with relationship rId(i+1): the
// second sheet is sheet2.xml under rId2. Worksheets are appended before the workbook part, so a
// reader that counted on meeting the workbook first would fail.
Members book_members(const Book& book) {
    Members members;
    members.append({QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")});
    members.append({QStringLiteral("_rels/.rels"),
                    relationships(relationship(QStringLiteral("rId1"), QStringLiteral("officeDocument"),
                                               QStringLiteral("xl/workbook.xml")))});
    QString sheet_list;
    // The ids rIdS and rIdT end in letters and so cannot clash with the numbered sheet ids.
    QString rels = relationship(QStringLiteral("rIdS"), QStringLiteral("styles"), QStringLiteral("styles.xml"));
    if (!book.shared_strings.isEmpty())
        rels += relationship(QStringLiteral("rIdT"), QStringLiteral("sharedStrings"), QStringLiteral("sharedStrings.xml"));
    for (qsizetype i = 0; i < book.sheets.size(); ++i) {
        const QString id = QStringLiteral("rId%1").arg(i + 1);
        // Chained arg calls fill the lowest placeholder left at each step, so a sheet name must
        // not itself contain a percent sign followed by a digit.
        sheet_list += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"%3\"/>").arg(book.sheets[i].first).arg(i + 1).arg(id);
        rels += relationship(id, QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet%1.xml").arg(i + 1));
        members.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), worksheet(book.sheets[i].second)});
    }
    members.append({QStringLiteral("xl/workbook.xml"),
                    (XML_DECL + QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><workbookPr %3/><sheets>%4</sheets></workbook>")
                                    .arg(MAIN_NS, REL_NS, book.workbook_pr, sheet_list))
                        .toUtf8()});
    members.append({QStringLiteral("xl/_rels/workbook.xml.rels"), relationships(rels)});
    members.append({QStringLiteral("xl/styles.xml"),
                    (XML_DECL + QStringLiteral("<styleSheet xmlns=\"%1\"><numFmts>%2</numFmts><cellXfs>%3</cellXfs></styleSheet>")
                                    .arg(MAIN_NS, book.number_formats, book.cell_formats))
                        .toUtf8()});
    // Has to test the same condition as the relationship above; otherwise the package would
    // announce a string table it does not hold, or hold one that nothing points to.
    if (!book.shared_strings.isEmpty())
        members.append({QStringLiteral("xl/sharedStrings.xml"),
                         (XML_DECL + QStringLiteral("<sst xmlns=\"%1\">%2</sst>").arg(MAIN_NS, book.shared_strings)).toUtf8()});
    return members;
}

// An empty type leaves out the t attribute, which makes the cell numeric. The extra text is pasted
// after it and needs its own leading space, as in the style arguments below. The value always
// lands in a v element, so inline strings and formulas are written out by hand in the tests.
QString cell(const QString& ref, const QString& type, const QString& value, const QString& extra = QString()) {
    const QString t = type.isEmpty() ? QString() : QStringLiteral(" t=\"%1\"").arg(type);
    return QStringLiteral("<c r=\"%1\"%2%3><v>%4</v></c>").arg(ref, t, extra, value);
}

QString sheet_data(const QString& rows) { return QStringLiteral("<sheetData>%1</sheetData>").arg(rows); }

// Shared strings and styles used by the value table.
Book value_book(const QString& body) {
    // The sheet name Data shows up in the expected entry labels, so changing it breaks those
    // comparisons.
    Book book;
    book.sheets = {{QStringLiteral("Data"), body}};
    // Cells refer to these strings by position: 0 is plain, 1 joins its runs to "bold run", 2
    // holds an escape, 3 is empty and 4 has a phonetic reading with a run of its own. Add new
    // strings at the end, or the indexes used in the tests shift.
    book.shared_strings = QStringLiteral(
        "<si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>bo</t></r><r><t xml:space=\"preserve\">ld </t></r><r><t>run</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh><phoneticPr fontId=\"1\"/></si>"
        "<si><t>line_x000D_break</t></si>"
        "<si><t></t></si>"
        "<si><t>課</t><rPh sb=\"0\" eb=\"1\"><r><t>カ</t></r></rPh></si>");
    // Ids 164 to 168 are custom formats, while the last line gives the built-in date id 14 another
    // meaning. That checks that a definition in the workbook wins over the built-in one.
    book.number_formats = QStringLiteral(
        "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"#,##0.00;[Red]#,##0.00\"/>"
        "<numFmt numFmtId=\"167\" formatCode=\"0&quot; days&quot;\"/>"
        "<numFmt numFmtId=\"168\" formatCode=\"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy\"/>"
        "<numFmt numFmtId=\"14\" formatCode=\"General\"/>");
    // s=0 general, 1 built-in 22, 2..6 the custom formats above, 7 id 14 redefined as General
    book.cell_formats = QStringLiteral(
        "<xf numFmtId=\"0\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"14\"/>");
    return book;
}

}  // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Increased by both save and hostile_files, so no two files in the shared directory get the
    // same name.
    int counter_ = 0;

    // The suffix matters to dispatch_by_extension, which chooses by file name; other callers keep
    // the default.
    QString save(const Members& members, const QString& suffix = QStringLiteral(".xlsx")) {
        const QString path = dir_.filePath(QStringLiteral("book%1%2").arg(++counter_).arg(suffix));
        write_zip(path, members);
        return path;
    }
    QString save(const Book& book) { return save(book_members(book)); }

    // Writes to a directory of its own, because a static function cannot reach dir_. The bytes are
    // in memory before the directory goes, and the file object, declared later, is closed first. A
    // failed open ends the program through qFatal, as the QVERIFY macros return without a value
    // and do not fit a function that has to return one.
    static QByteArray bytes_of(const Members& members) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.xlsx"));
        write_zip(path, members);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read back %s", qPrintable(path));
        return file.readAll();
    }

    // Collects the cells in the order the reader reports them. The callback returns true to ask
    // for the next cell, so the sheet is read to its end; the sheet argument is an index into the
    // workbook order.
    static QList<XlsxReader::Cell> cells_of(XlsxReader& reader, qsizetype sheet) {
        QList<XlsxReader::Cell> cells;
        reader.read_cells(sheet, [&](const XlsxReader::Cell& c) {
            cells.append(c);
            return true;
        });
        return cells;
    }

private Q_SLOTS:
    // Whole values keep a trailing ".0" here, the sign of negative zero survives, and exponents
    // start below 1e-4 and from 1e16 upwards. The stored number rows further down expect other
    // forms for the same values.
    void float_repr_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("pi-ish") << 3.14 << "3.14";
        QTest::newRow("small uses exponent") << 1e-05 << "1e-05";
        QTest::newRow("1e-4 stays fixed") << 0.0001 << "0.0001";
        QTest::newRow("negative small") << -1.23456e-08 << "-1.23456e-08";
        QTest::newRow("1e15 fixed") << 1e15 << "1000000000000000.0";
        QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
        QTest::newRow("1.5e20") << 1.5e20 << "1.5e+20";
        QTest::newRow("1e100") << 1e100 << "1e+100";
        // The sum is not the double nearest to 0.3, and it takes 17 digits to tell the two apart,
        // so the long text is the shortest correct one.
        QTest::newRow("shortest digits") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("infinity") << HUGE_VAL << "inf";
    }
    void float_repr() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formats::float_repr_text(value), text);
    }

    // An empty expected text stands for no value, since the test turns a missing result into an
    // empty string.
    void stored_numbers_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("72.0") << "72.0" << "72";
        QTest::newRow("1E3") << "1E3" << "1000";
        QTest::newRow("0.1") << "0.1" << "0.1";
        QTest::newRow("1e-05") << "1e-05" << "1e-05";
        QTest::newRow("0.00001") << "0.00001" << "1e-05";
        QTest::newRow("3.14") << "3.14" << "3.14";
        // Whole numbers are written out in full, where float_repr_text gives 1.5e+20 for the same
        // value.
        QTest::newRow("1.5e20 whole") << "1.5e20" << "150000000000000000000";
        // The double nearest to 1e23 is slightly smaller than it, and the full digits show that
        // exact value.
        QTest::newRow("1e23 exact digits") << "1e23" << "99999999999999991611392";
        QTest::newRow("-0.0") << "-0.0" << "0";
        // Doubles near this size lie 16 apart, so a detour through one would give
        // 123456789012345680. An integer has to be taken from its digits.
        QTest::newRow("integer beyond doubles") << "123456789012345678" << "123456789012345678";
        QTest::newRow("signs and zeros") << " +007 " << "7";
        QTest::newRow("minus zero integer") << "-0" << "0";
        // The long digits and 78.46 name the same double, so the shorter text is right. In the
        // next row the digit at the end belongs to a different double than 12.61832872 and must
        // stay.
        QTest::newRow("stored long digits") << "78.459999999999994" << "78.46";
        QTest::newRow("needs 17 digits") << "12.618328720000001" << "12.618328720000001";
        QTest::newRow("overflow") << "1e400" << "inf";
        // Too small for a double, so it becomes negative zero, which is written without its sign.
        QTest::newRow("underflow") << "-1e-400" << "0";
        QTest::newRow("not a number") << "1,5" << "";
        QTest::newRow("sign only") << "-" << "";
    }
    void stored_numbers() {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(formats::stored_number_text(stored).value_or(QString()), text);
    }

    // In the 1900 system days count from 1899-12-30, with one day added for serials 1 to 59: 59
    // gives 28 February, 60 gives 28 February again and 61 gives 1 March. Serials from 0 up to 1
    // give a time without a date. As above, an empty text means no value.
    void serial_dates_data() {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("text");
        QTest::newRow("ordinary") << 44197.0 << false << "2021-01-01 00:00:00";
        QTest::newRow("noon") << 41333.5 << false << "2013-02-28 12:00:00";
        QTest::newRow("day 1") << 1.0 << false << "1900-01-01 00:00:00";
        QTest::newRow("day 59") << 59.0 << false << "1900-02-28 00:00:00";
        QTest::newRow("fictitious 29 Feb") << 60.0 << false << "1900-02-28 00:00:00";
        QTest::newRow("day 61") << 61.0 << false << "1900-03-01 00:00:00";
        QTest::newRow("rounds to the millisecond") << 10.6320601851852 << false << "1900-01-10 15:10:10";
        QTest::newRow("time of day") << 0.75 << false << "18:00:00";
        QTest::newRow("midnight") << 0.0 << false << "00:00:00";
        // The value is 86399.9999 seconds, which rounds to a full 86400.000. The day is carried
        // over, so the result is day 1 at midnight and no longer a bare time.
        QTest::newRow("almost a day") << 0.999999999 << false << "1900-01-01 00:00:00";
        // The excess over noon is 0.0000058 of a day, about 0.501 seconds. Rounding to whole
        // seconds would give 12:00:01; the fraction is dropped after rounding to milliseconds.
        QTest::newRow("fraction of a second dropped") << 43831.5000058 << false << "2020-01-01 12:00:00";
        QTest::newRow("before the epoch") << -1.0 << false << "1899-12-29 00:00:00";
        QTest::newRow("1904 day 0") << 0.5 << true << "12:00:00";
        // Day 0 is 1 January 1904 here, so serial 1 is the second. The year really had a leap day,
        // so serial 59 is 29 February and needs no correction.
        QTest::newRow("1904 day 1") << 1.0 << true << "1904-01-02 00:00:00";
        QTest::newRow("1904 leap day") << 59.0 << true << "1904-02-29 00:00:00";
        // The same date as serial 44197 in the first row; the two systems lie 1462 days apart.
        QTest::newRow("1904 ordinary") << 42735.0 << true << "2021-01-01 00:00:00";
        QTest::newRow("past year 9999") << 3.0e6 << false << "";
    }
    void serial_dates() {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, text);
        QCOMPARE(formats::serial_date_text(serial, date1904).value_or(QString()), text);
    }

    // A code counts as a date when its first section has date or time letters that are really
    // formatting. Letters in quotes, after a backslash, or in colour and locale brackets do not
    // count, but elapsed-time brackets do.
    void date_format_codes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("date");
        QTest::newRow("escaped dashes") << "yyyy\\-mm\\-dd" << true;
        QTest::newRow("elapsed hours") << "[hh]:mm:ss" << true;
        QTest::newRow("elapsed seconds only") << "[ss]" << true;
        // The word Red contains a d, which would pass for a day letter if the bracket were not
        // skipped.
        QTest::newRow("colour bracket") << "#,##0.00;[Red]#,##0.00" << false;
        QTest::newRow("colour then date") << "[Red]d/m" << true;
        QTest::newRow("locale bracket") << "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy" << true;
        // The colour is in capitals and the bracket holds a currency sign with a locale, so
        // skipping must not depend on letter case or on one exact spelling.
        QTest::newRow("currency locale") << "[$$-409]#,##0.00;[RED]\\-[$$-409]#,##0.00" << false;
        QTest::newRow("quoted letters") << "0\" days\"" << false;
        QTest::newRow("quoted separators") << "yyyy\"-\"mm" << true;
        QTest::newRow("escaped letter") << "0\\d" << false;
        QTest::newRow("spacing width") << "0.00_ ;_d" << false;
        // The d stands after the semicolon, in the section for negative numbers, and must not turn
        // a number format into a date.
        QTest::newRow("second section ignored") << "0.00;d" << false;
        QTest::newRow("general") << "General" << false;
        QTest::newRow("text") << "@" << false;
        QTest::newRow("japanese era") << "[$-411]ggge\"年\"m\"月\"d\"日\";@" << true;
    }
    void date_format_codes() {
        QFETCH(QString, code);
        QFETCH(bool, date);
        QCOMPARE(formats::is_date_format_code(code), date);
    }

    // One sheet per row: what the sheet's cells give as entry text ("" = no entry).
    void cell_values_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        // Wraps cells in a single first row. Tests that need several rows or other elements call
        // sheet_data themselves.
        auto row = [](const QString& cells) { return sheet_data(QStringLiteral("<row r=\"1\">%1</row>").arg(cells)); };
        QTest::newRow("shared strings: runs joined, phonetics left out")
            << row(cell("A1", "s", "0") + cell("B1", "s", "1") + cell("C1", "s", "4")) << "plain bold run 課";
        QTest::newRow("escapes stay") << row(cell("A1", "s", "2")) << "line_x000D_break";
        // Index 3 is the empty string, 99 lies beyond the five strings of the table and x is no
        // index at all. None of them may add text or stop the sheet from being read.
        QTest::newRow("empty and missing strings give nothing")
            << row(cell("A1", "s", "3") + cell("B1", "s", "99") + cell("C1", "s", "x")) << "";
        QTest::newRow("inline strings")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>in</t></is></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><r><t>ri</t></r><r><t>ch</t></r><rPh><t>P</t></rPh></is></c>"
                   "<c r=\"C1\" t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c>")
            << "in rich a<b";
        QTest::newRow("booleans") << row(cell("A1", "b", "1") + cell("B1", "b", "0")) << "True False";
        QTest::newRow("errors") << row(cell("A1", "e", "#DIV/0!") + cell("B1", "e", "#N/A")) << "#DIV/0! #N/A";
        // A1 contributes its stored 2 and C1 its stored ab. B1 has a formula but no value and D1
        // an empty one, so neither adds anything, and no formula is calculated.
        QTest::newRow("formulas by stored value")
            << row("<c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\"><f>2+2</f></c>"
                   "<c r=\"C1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c><c r=\"D1\" t=\"str\"><f>X</f><v/></c>")
            << "2 ab";
        QTest::newRow("never computed formula only") << row("<c r=\"A1\"><f>SUM(B1:B9)</f></c>") << "";
        QTest::newRow("numbers")
            << row(cell("A1", "", "72.0") + cell("B1", "n", "1E3") + cell("C1", "", "0.1") + cell("D1", "", "1e-05") +
                   cell("E1", "", "3.14") + cell("F1", "", "1.5e20") + cell("G1", "", "-0.0") +
                   cell("H1", "", "123456789012345678"))
            << "72 1000 0.1 1e-05 3.14 150000000000000000000 0 123456789012345678";
        // Text in a cell without a type cannot be parsed as a number, so it is kept as text rather
        // than lost.
        QTest::newRow("number that is not") << row(cell("A1", "", " n/a ")) << "n/a";
        QTest::newRow("built-in date format")
            << row(cell("A1", "", "41333.5", " s=\"1\"")) << "2013-02-28 12:00:00";
        QTest::newRow("custom date formats")
            << row(cell("A1", "", "44197", " s=\"2\"") + cell("B1", "", "10.6320601851852", " s=\"3\"") +
                   cell("C1", "", "44113", " s=\"6\""))
            << "2021-01-01 00:00:00 1900-01-10 15:10:10 2020-10-09 00:00:00";
        // Style 4 has a colour bracket, 5 has quoted letters, 7 uses the redefined id 14, and 99
        // is past the eight formats of the book. Each must leave the serial a plain number.
        QTest::newRow("formats that are not dates")
            << row(cell("A1", "", "44197", " s=\"4\"") + cell("B1", "", "7", " s=\"5\"") +
                   cell("C1", "", "44197", " s=\"7\"") + cell("D1", "", "44197", " s=\"99\""))
            << "44197 7 44197 44197";
        QTest::newRow("time of day") << row(cell("A1", "", "0.25", " s=\"1\"")) << "06:00:00";
        QTest::newRow("ISO date cell") << row(cell("A1", "d", "2024-03-05T07:08:09Z")) << "2024-03-05 07:08:09";
        // Values are joined as they are stored: B2 comes before A2, and row 2 before row 1.
        // Sorting by reference would give 1 3 4.
        QTest::newRow("stored order, not column order")
            << sheet_data("<row r=\"2\">" + cell("B2", "", "4") + cell("A2", "", "3") + "</row><row r=\"1\">" +
                          cell("A1", "", "1") + "</row>")
            << "4 3 1";
        // The dimension claims a single cell, while values sit in the last column and the last row
        // the format allows. Neither the claim nor the size of the grid may decide what is read.
        QTest::newRow("dimension that lies")
            << "<dimension ref=\"A1\"/>" + sheet_data("<row r=\"1\">" + cell("A1", "", "1") + cell("XFD1", "", "2") +
                                                      "</row><row r=\"1048576\">" + cell("C1048576", "", "3") + "</row>")
            << "1 2 3";
        QTest::newRow("cells without references") << sheet_data("<row><c><v>5</v></c><c t=\"s\"><v>0</v></c></row>")
                                                  << "5 plain";
        // The ideographic space in B1 counts as white space, so that cell adds nothing, not even a
        // separator at the end.
        QTest::newRow("white space compacted") << row(cell("A1", "str", "  a \n\t b  ") + cell("B1", "str", "\u3000"))
                                               << "a b";
        QTest::newRow("empty sheet") << sheet_data("") << "";
    }
    // A row with empty text expects no entry at all, not an entry with empty text.
    void cell_values() {
        QFETCH(QString, body);
        QFETCH(QString, text);
        const ContentEntries entries = extraction::extract_xlsx_entries(save(value_book(body)));
        if (text.isEmpty()) {
            // value(0) returns a default entry for an empty list, so building the message needs no
            // check of its own.
            QVERIFY2(entries.isEmpty(), qPrintable(entries.value(0).text));
            return;
        }
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].label, QStringLiteral("Sheet：Data"));
        // Compared in stored form, because the extractor may hand over a little more text than is
        // finally stored.
        QCOMPARE(stored_content_text(entries[0].text), text);
    }

    // Serial 0 gives a bare time even though its format shows a date, and 42735.25 is a quarter of
    // a day into 1 January 2021. In the 1900 system the second serial would fall in 2016 or 2017.
    void dates_in_1904_workbooks() {
        Book book = value_book(sheet_data("<row r=\"1\">" + cell("A1", "", "0", " s=\"2\"") +
                                          cell("B1", "", "42735.25", " s=\"1\"") + "</row>"));
        book.workbook_pr = QStringLiteral("date1904=\"1\"");
        XlsxReader reader(save(book));
        QVERIFY(reader.uses_1904_dates());
        const auto cells = cells_of(reader, 0);
        QCOMPARE(cells.size(), 2);
        QCOMPARE(cells[0].type, XlsxReader::ValueType::Date);
        QCOMPARE(cells[0].text, QStringLiteral("00:00:00"));
        QCOMPARE(cells[1].text, QStringLiteral("2021-01-01 06:00:00"));
    }

    // Rows and columns count from 1. Cells without a reference continue from the cell before: in
    // row 7 the first lands in column 1, AB7 is column 26 + 2 = 28, and the next is 29. The last
    // row has no number and follows as row 8.
    void cell_types_and_positions() {
        XlsxReader reader(save(value_book(sheet_data(
            "<row r=\"3\">" + cell("C3", "s", "0") + cell("D3", "b", "1") + cell("E3", "e", "#REF!") + "</row>" +
            "<row r=\"7\"><c><v>1</v></c>" + cell("AB7", "", "2", " s=\"1\"") + "<c><v>3</v></c></row><row><c><v>4</v></c></row>"))));
        const auto cells = cells_of(reader, 0);
        // Must come before the loop, which uses each cell's index to look into the seven expected
        // tuples.
        QCOMPARE(cells.size(), 7);
        const QList<std::tuple<qint64, qint64, XlsxReader::ValueType>> expected = {
            {3, 3, XlsxReader::ValueType::Text},    {3, 4, XlsxReader::ValueType::Boolean},
            {3, 5, XlsxReader::ValueType::Error},   {7, 1, XlsxReader::ValueType::Number},
            {7, 28, XlsxReader::ValueType::Date},   {7, 29, XlsxReader::ValueType::Number},
            {8, 1, XlsxReader::ValueType::Number}};
        for (qsizetype i = 0; i < cells.size(); ++i) {
            QCOMPARE(cells[i].row, std::get<0>(expected[i]));
            QCOMPARE(cells[i].column, std::get<1>(expected[i]));
            QCOMPARE(cells[i].type, std::get<2>(expected[i]));
        }
    }

    // Sheets found through the relationships: workbook order, absolute and relative targets,
    // part names in another letter case, chart and dialog sheets, missing parts.
    void sheets_through_relationships() {
        // The relationship ids are deliberately out of step with the sheet order, so the names
        // show whether order comes from the workbook. Gone points to a part that does not exist,
        // and Unlinked to an id without a relationship.
        const QString wb = QStringLiteral(
            "<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>"
            "<sheet name=\"Zeta\" sheetId=\"1\" r:id=\"rId3\"/>"
            "<sheet name=\"Chart\" sheetId=\"2\" r:id=\"rId9\"/>"
            "<sheet name=\"Alpha\" sheetId=\"3\" state=\"hidden\" r:id=\"rId1\"/>"
            "<sheet name=\"Dialog\" sheetId=\"4\" r:id=\"rId4\"/>"
            "<sheet name=\"Gone\" sheetId=\"5\" r:id=\"rId5\"/>"
            "<sheet name=\"Unlinked\" sheetId=\"6\" r:id=\"rId77\"/>"
            "<sheet name=\"Macro\" sheetId=\"7\" r:id=\"rId6\"/>"
            "</sheets></workbook>").arg(MAIN_NS, REL_NS);
        // Relative targets start from the folder of the workbook part: "../book/sheets/./zeta.xml"
        // goes up from book/ and back down to book/sheets/zeta.xml. A leading slash starts at the
        // package root. Letter case differs from the stored names in several places, and rIdX adds
        // an external target that no sheet uses.
        const QString rels =
            relationship("rId1", "worksheet", "/Book/Sheets/ALPHA.xml") +
            relationship("rId3", "worksheet", "../book/sheets/./zeta.xml") +
            relationship("rId9", "chartsheet", "charts/chart1.xml") +
            relationship("rId4", "dialogsheet", "sheets/dialog.xml") +
            relationship("rId5", "worksheet", "sheets/missing.xml") +
            relationship("rId6", "xlMacrosheet", "sheets/macro.xml") +
            relationship("rId7", "sharedStrings", "/book/Strings.xml") +
            relationship("rIdX", "worksheet", "http://example.com/x.xml").replace("/>", " TargetMode=\"External\"/>");
        // There are no styles and no content types part, and the workbook comes after one of its
        // sheets. The chart and dialog parts hold 999 and 998 as if they were worksheets, so these
        // numbers would appear in the entries if the sheet kind were ignored.
        const Members members = {
            {"_rels/.rels", relationships(relationship("rId1", "officeDocument", "book/Main.xml"))},
            {"book/sheets/alpha.xml", worksheet(sheet_data("<row>" + cell("A1", "s", "0") + "</row>"))},
            {"book/_rels/main.xml.rels", relationships(rels)},
            {"book/main.xml", (XML_DECL + wb).toUtf8()},
            {"book/sheets/zeta.xml", worksheet(sheet_data("<row>" + cell("A1", "", "26") + "</row>"))},
            {"book/charts/chart1.xml", worksheet(sheet_data("<row>" + cell("A1", "", "999") + "</row>"))},
            {"book/sheets/dialog.xml", worksheet(sheet_data("<row>" + cell("A1", "", "998") + "</row>"))},
            {"book/sheets/macro.xml", worksheet(sheet_data("<row>" + cell("A1", "str", "=HALT()") + "</row>"))},
            {"book/strings.xml", (XML_DECL + QStringLiteral("<sst xmlns=\"%1\"><si><t>alpha</t></si></sst>").arg(MAIN_NS)).toUtf8()},
        };
        const QString path = save(members);

        XlsxReader reader(path);
        QStringList names;
        for (const auto& sheet : reader.sheets()) names.append(sheet.name);
        QCOMPARE(names, (QStringList{"Zeta", "Chart", "Alpha", "Dialog", "Gone", "Unlinked", "Macro"}));
        QCOMPARE(reader.sheets()[1].kind, XlsxReader::SheetKind::Chartsheet);
        QCOMPARE(reader.sheets()[2].state, QStringLiteral("hidden"));
        QCOMPARE(reader.sheets()[2].part, QStringLiteral("book/sheets/alpha.xml"));
        QCOMPARE(reader.sheets()[3].kind, XlsxReader::SheetKind::Dialogsheet);
        // A relationship whose part is missing leaves the sheet in the list with an empty part
        // name, while an unknown id gives the kind Other. Either way the later sheets keep their
        // positions.
        QVERIFY(reader.sheets()[4].part.isEmpty());
        QCOMPARE(reader.sheets()[5].kind, XlsxReader::SheetKind::Other);
        QCOMPARE(reader.sheets()[6].kind, XlsxReader::SheetKind::Macrosheet);
        QVERIFY(cells_of(reader, 1).isEmpty());

        // Hidden sheets and macro sheets give entries too; chart sheets, dialog sheets and sheets
        // without a part do not.
        const ContentEntries entries = extraction::extract_xlsx_entries(path);
        const ContentEntries expected = {{"Sheet：Zeta", "26"}, {"Sheet：Alpha", "alpha"}, {"Sheet：Macro", "=HALT()"}};
        QCOMPARE(entries, expected);
    }

    // The package relationships are no longer XML, so they cannot lead to the workbook. It still
    // has to be found, here at its usual name xl/workbook.xml.
    void damaged_package_index_falls_back() {
        Members members = book_members(value_book(sheet_data("<row>" + cell("A1", "s", "0") + "</row>")));
        for (auto& member : members)
            if (member.first == QLatin1String("_rels/.rels")) member.second = "<?xml version=\"1.0\"?>\nCORRUPTED";
        QCOMPARE(extraction::extract_xlsx_entries(save(members)), (ContentEntries{{"Sheet：Data", "plain"}}));
    }

    // Uses the strict addresses in each part and binds the styles to an x prefix, so matching must
    // go by namespace and not by prefix. Style 1 is the built-in date id 14, and the date switch
    // is spelled "true" instead of "1"; serial 1 then gives 2 January 1904.
    void strict_namespaces() {
        const Members members = {
            {"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml",
                                                       "http://purl.oclc.org/ooxml/officeDocument/relationships"))},
            {"xl/workbook.xml",
             (XML_DECL + QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\" conformance=\"strict\"><workbookPr date1904=\"true\"/>"
                                        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
                             .arg(STRICT_NS, STRICT_REL_NS)).toUtf8()},
            {"xl/_rels/workbook.xml.rels",
             relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml", STRICT_REL_NS) +
                           relationship("rId2", "sharedStrings", "sharedStrings.xml", STRICT_REL_NS) +
                           relationship("rId3", "styles", "styles.xml", STRICT_REL_NS))},
            {"xl/styles.xml", (XML_DECL + QStringLiteral("<x:styleSheet xmlns:x=\"%1\"><x:cellXfs><x:xf numFmtId=\"0\"/>"
                                                         "<x:xf numFmtId=\"14\"/></x:cellXfs></x:styleSheet>").arg(STRICT_NS)).toUtf8()},
            {"xl/sharedStrings.xml", (XML_DECL + QStringLiteral("<sst xmlns=\"%1\"><si><t>strict</t></si></sst>").arg(STRICT_NS)).toUtf8()},
            {"xl/worksheets/sheet1.xml",
             worksheet(sheet_data("<row>" + cell("A1", "s", "0") + cell("B1", "", "1", " s=\"1\"") + "</row>"), STRICT_NS)},
        };
        QCOMPARE(extraction::extract_xlsx_entries(save(members)), (ContentEntries{{"Sheet：S", "strict 1904-01-02 00:00:00"}}));
    }

    // The same content must give the same entries under both names, including an extension in
    // capitals.
    void dispatch_by_extension() {
        const Members members = book_members(value_book(sheet_data("<row>" + cell("A1", "", "7") + "</row>")));
        const ContentEntries expected = {{"Sheet：Data", "7"}};
        QCOMPARE(extraction::extract_content_entries(save(members, ".XLSM")), expected);
        QCOMPARE(extraction::extract_content_entries(save(members, ".xlsx")), expected);
    }

    // A cell with a style but no value, and a formula without a stored result, leave their sheets
    // without an entry. A workbook with no sheets at all gives an empty list rather than a
    // failure.
    void entries_only_for_sheets_with_values() {
        Book book;
        book.sheets = {{"Empty", sheet_data("<row r=\"1\"><c r=\"A1\" s=\"0\"/></row>")},
                       {"Full", sheet_data("<row>" + cell("A1", "", "1") + "</row>")},
                       {"Formula", sheet_data("<row><c r=\"A1\"><f>NOW()</f></c></row>")}};
        QCOMPARE(extraction::extract_xlsx_entries(save(book)), (ContentEntries{{"Sheet：Full", "1"}}));
        Book none;
        QVERIFY(extraction::extract_xlsx_entries(save(none)).isEmpty());
    }

    // Reading stops once the stored text is settled, and what is stored is what the whole sheet gives.
    void long_sheets_stop_early_with_the_same_stored_text() {
        // The 6000 words joined by spaces come to 34889 characters. The trailing space in each
        // cell must not lead to double spaces in the stored text.
        QString rows;
        QStringList all;
        for (int i = 0; i < 6000; ++i) {
            rows += QStringLiteral("<row r=\"%1\">").arg(i + 1) + cell(QStringLiteral("A%1").arg(i + 1), "str", QStringLiteral("w%1 ").arg(i)) + "</row>";
            all.append(QStringLiteral("w%1").arg(i));
        }
        Book book;
        book.sheets = {{"Long", sheet_data(rows)}};
        const QString path = save(book);
        const ContentEntries entries = extraction::extract_xlsx_entries(path);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(stored_content_text(entries[0].text), stored_content_text(all.join(' ')));
        // One code point beyond the limit is allowed in the entry; anything longer would mean that
        // reading went on after the stored text was settled.
        QVERIFY(code_point_count(entries[0].text) <= CONTENT_TEXT_LIMIT + 1);

        XlsxReader reader(path);
        int visited = 0;
        // Returns false on the tenth cell. A count of exactly 10 shows that the reader makes no
        // further call after that.
        reader.read_cells(0, [&](const XlsxReader::Cell&) { return ++visited < 10; });
        QCOMPARE(visited, 10);
    }

    // Very long texts are cut without changing the stored text; XML stays well formed around the cut.
    void long_texts_are_cut_safely() {
        // The first word has a long run of spaces inside, the other texts are long without a
        // break. Cell D1 with 42 comes after the cut cells and shows that the parser is still in
        // step behind them.
        const QString long_word = QString(30000, QLatin1Char('x'));
        const QString spaces = QString(100000, QLatin1Char(' '));
        Book book;
        book.shared_strings = QStringLiteral("<si><t>a%1b</t></si><si><r><t>%2</t></r><r><t>%2</t></r></si>").arg(spaces, long_word);
        book.sheets = {
            {"S", sheet_data("<row>" + cell("A1", "s", "0") +
                             "<c t=\"inlineStr\"><is><t>" + QString(20000, 'y') + "&amp;&amp;&#x20;tail</t></is></c>" +
                             "<c t=\"inlineStr\"><is><t><![CDATA[" + long_word + "]]]]></t></is></c>" + cell("D1", "", "42") +
                             "</row>")},
            {"T", sheet_data("<row>" + cell("A1", "s", "1") + "</row>")}};
        XlsxReader reader(save(book));
        const auto cells = cells_of(reader, 0);
        QCOMPARE(cells.size(), 4);
        // The run of spaces is shortened and not the whole text, so the b behind it survives.
        QCOMPARE(cells[0].text, QStringLiteral("a") + QString(XlsxReader::WHITE_SPACE_RUN_LIMIT, ' ') + QStringLiteral("b"));
        // The text ends after the first of its two ampersand references. The second one, the
        // character reference and the tail are dropped whole, never leaving half a reference.
        QCOMPARE(cells[1].text, QString(20000, 'y') + QStringLiteral("&"));
        QCOMPARE(cells[2].text.size(), XlsxReader::CELL_TEXT_LIMIT);
        QCOMPARE(cells[3].text, QStringLiteral("42"));
        const auto joined = cells_of(reader, 1);
        QCOMPARE(joined.size(), 1);
        // The limit applies to the joined text and not to each run, since the two runs have 60000
        // characters between them.
        QCOMPARE(joined[0].text, QString(XlsxReader::CELL_TEXT_LIMIT, 'x'));

        const ContentEntries entries = extraction::extract_xlsx_entries(save(book));
        QCOMPARE(entries.size(), 2);
        // The expected text and the cut one agree for 4 + 20000 + 1 = 20005 characters and then
        // differ, so this comparison holds as long as the stored text is no longer than that.
        QCOMPARE(stored_content_text(entries[0].text), stored_content_text(QStringLiteral("a b ") + QString(20000, 'y') + "&& tail"));
        QCOMPARE(stored_content_text(entries[1].text), QString(CONTENT_TEXT_LIMIT, 'x'));
    }

    // What the parser sees must not depend on how the inflated bytes arrive, and ordinary XML
    // passes unchanged.
    void guard_is_independent_of_chunking_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("unchanged");
        // Has a closing bracket inside an attribute value, the other kind of quote inside each
        // quoted value, and square brackets right before the end of the CDATA section. Each could
        // be mistaken for the end of something.
        QTest::newRow("ordinary") << QByteArray("<?xml version=\"1.0\"?><a x=\"1>2\" y='\"&gt;'><b>t &amp; &lt;u&gt;</b><![CDATA[c]]d]]]></a>") << true;
        QTest::newRow("multi-byte text") << QByteArray("<a>\xe4\xb8\xad\xf0\x9f\x98\x80 \xe3\x80\x80x</a>") << true;
        QTest::newRow("doctype and PI") << QByteArray("<!DOCTYPE a [<!ELEMENT a ANY>]><?pi x > y?><a/>") << true;
        // The comment contains a tag and a double hyphen, and the second comment is empty. Both go
        // while the digits around them stay, so the output differs from the input.
        QTest::newRow("comment dropped") << QByteArray("<a>1<!-- <b> -- -->2<!---->3</a>") << false;
        const QString wide = QStringLiteral("<a>\U0001F600 \u3000 &#x20;</a>");
        // The mark FF FE announces little-endian text, which matches the memory order of utf16()
        // on little-endian machines. The size counts 16-bit units, so the emoji, a pair of units,
        // takes four bytes.
        QTest::newRow("UTF-16") << (QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2)) << true;
        QTest::newRow("long text cut") << ("<a>" + QByteArray(25000, 'x') + "&amp;<b/>" + QByteArray(500, ' ') + "</a>") << false;
        // The text reaches its cut among three references in a row, which is where a small chunk
        // is likeliest to split one.
        QTest::newRow("cut at a reference") << ("<a>" + QByteArray(20000, 'x') + "&amp;&#x41;&lt;</a>") << false;
        QTest::newRow("long CDATA cut") << ("<a><![CDATA[" + QByteArray(30000, 'x') + "]]]]></a>") << false;
        QTest::newRow("invalid bytes kept") << QByteArray("<a>\xff\xc3(\xe4\xb8</a>") << true;
    }
    void guard_is_independent_of_chunking() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, unchanged);
        // A chunk larger than the document passes it in one piece, which serves as the reference
        // for the small sizes. With a chunk of 1, each tag, reference and multi-byte character is
        // split at every possible place.
        const QByteArray whole = formats::detail::guarded_xml(xml, xml.size() + 1);
        for (const qsizetype chunk : {1, 2, 3, 5, 7, 1024, 4099})
            QCOMPARE(formats::detail::guarded_xml(xml, chunk), whole);
        if (unchanged) QCOMPARE(whole, xml);
        else QVERIFY(whole != xml);
        // Those bytes are not valid UTF-8, so an XML parser would report an error by right. The
        // text must match the row name exactly, or the check below runs and fails.
        if (QTest::currentDataTag() == QLatin1String("invalid bytes kept")) return;
        QXmlStreamReader check(whole);
        while (!check.atEnd()) check.readNext();
        QVERIFY2(!check.hasError(), qPrintable(check.errorString()));
    }

    // The string table is kept in blocks; strings on either side of a block boundary read whole.
    void many_long_shared_strings() {
        // 120 strings of 19991 characters make about 2.4 million, enough to span several blocks.
        // The letter repeats after 26 strings and the digit after 10, so the pair repeats after
        // 130 and no two strings here are equal; a wrong index cannot go unnoticed.
        Book book;
        QString rows;
        for (int i = 0; i < 120; ++i) {
            book.shared_strings += QStringLiteral("<si><t>%1%2</t></si>").arg(QChar(u'a' + i % 26)).arg(QString(19990, QChar(u'0' + i % 10)));
            rows += QStringLiteral("<row>") + cell("A1", "s", QString::number(i)) + "</row>";
        }
        book.sheets = {{"S", sheet_data(rows)}};
        XlsxReader reader(save(book));
        const auto cells = cells_of(reader, 0);
        QCOMPARE(cells.size(), 120);
        for (int i = 0; i < 120; ++i)
            QCOMPARE(cells[i].text, QString(QChar(u'a' + i % 26)) + QString(19990, QChar(u'0' + i % 10)));
    }

    // Replaces one sheet with UTF-16 while the other parts stay UTF-8, so the encoding has to be
    // worked out for each part by itself.
    void utf16_parts() {
        Members members = book_members(value_book(QString()));
        const QString sheet = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet xmlns=\"%1\"><sheetData><row>"
                                             "<c t=\"inlineStr\"><is><t>宽字符 ok</t></is></c><c><v>2.5</v></c></row></sheetData></worksheet>").arg(MAIN_NS);
        QByteArray utf16("\xff\xfe", 2);
        utf16.append(reinterpret_cast<const char*>(sheet.utf16()), sheet.size() * 2);
        for (auto& member : members)
            if (member.first.endsWith(QLatin1String("sheet1.xml"))) member.second = utf16;
        QCOMPARE(extraction::extract_xlsx_entries(save(members)), (ContentEntries{{"Sheet：Data", "宽字符 ok 2.5"}}));
    }

    // Hostile and broken files: no entries, no crash, bounded work.
    void hostile_files_data() {
        QTest::addColumn<QByteArray>("bytes");
        // A readable package that serves as the source for the truncated row. A ZIP archive keeps
        // its directory at the end, so half of the file has none.
        const QByteArray good = bytes_of(book_members(value_book(sheet_data("<row>" + cell("A1", "", "1") + "</row>"))));
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("PK but not really an archive");
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("encrypted workbook (compound file)")
            << (QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(4096, '\0'));

        // Puts the given bytes in place of the sheet in an otherwise good package, so that the
        // sheet is the one thing wrong.
        auto with_sheet = [](const QByteArray& xml) {
            Members members = book_members(value_book(QString()));
            for (auto& member : members)
                if (member.first.endsWith(QLatin1String("sheet1.xml"))) member.second = xml;
            return bytes_of(members);
        };
        // Each level multiplies the one before by ten: a is 10 characters, b 100, c 1000 and d
        // 10000. The five references in the cell would expand to 50000.
        QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
        // The document type has to stand between the declaration and the root element, so the
        // declaration that worksheet adds is cut off again.
        bomb += worksheet(sheet_data("<row><c t=\"inlineStr\"><is><t>&d;&d;&d;&d;&d;</t></is></c></row>")).mid(XML_DECL.size());
        QTest::newRow("entity expansion") << with_sheet(bomb);
        QTest::newRow("external entity")
            << with_sheet("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<worksheet xmlns=\"" + MAIN_NS.toUtf8() + "\"><sheetData><row><c t=\"inlineStr\"><is><t>&x;</t></is></c></row></sheetData></worksheet>");
        // None of these elements is closed, so the nesting reaches more than 5000 levels before
        // the end tags of the row's parents turn up.
        QTest::newRow("deep nesting")
            << with_sheet(worksheet(sheet_data("<row>" + QString("<c>").repeated(100) + QString("<x>").repeated(5000))));
        QString attributes;
        for (int i = 0; i < 2000; ++i) attributes += QStringLiteral(" a%1=\"\"").arg(i);
        QTest::newRow("attribute pile") << with_sheet(worksheet(sheet_data("<row" + attributes + "/>")));
        // The value 1 is complete before the mismatched end tag, and still the sheet must not
        // yield an entry.
        QTest::newRow("malformed sheet") << with_sheet(worksheet(sheet_data("<row><c><v>1</v></row>")));
        // The first 200 bytes end inside the root element's start tag, in the second namespace
        // address, so no cell is ever reached.
        QTest::newRow("cut-off sheet") << with_sheet(worksheet(sheet_data("<row>" + cell("A1", "", "1"))).left(200));
        Members no_workbook = book_members(value_book(QString()));
        no_workbook.removeIf([](const auto& m) { return m.first == QLatin1String("xl/workbook.xml"); });
        QTest::newRow("no workbook part") << bytes_of(no_workbook);
    }
    // The .xlsx name is needed so that the dispatcher picks this format. An exception other than
    // Failure is not caught here and fails the test, while the last check also requires the
    // dispatcher to let none through.
    void hostile_files() {
        QFETCH(QByteArray, bytes);
        const QString path = dir_.filePath(QStringLiteral("hostile%1.xlsx").arg(++counter_));
        test::write_file(path, bytes);
        // The reader may refuse (a Failure, nothing else) or find nothing; dispatch absorbs either.
        try {
            QVERIFY(extraction::extract_xlsx_entries(path).isEmpty());
        } catch (const Failure&) {
        }
        QVERIFY(extraction::extract_content_entries(path).isEmpty());
    }

    void comments_and_plain_doctype_are_harmless() {
        Members members = book_members(value_book(QString()));
        // The comment is 3 MiB long. XML forbids a double hyphen inside a comment, so each pair
        // becomes a hyphen and a space, which keeps the length. The value 9 in the second comment
        // must not be read as a cell.
        const QByteArray sheet = "<?xml version=\"1.0\"?><!DOCTYPE worksheet><!-- " + QByteArray(3 << 20, '-').replace("--", "- ") +
                                 " --><worksheet xmlns=\"" + MAIN_NS.toUtf8() +
                                 "\"><sheetData><row><!-- <c><v>9</v></c> --><c><v>1</v></c></row></sheetData></worksheet>";
        for (auto& member : members)
            if (member.first.endsWith(QLatin1String("sheet1.xml"))) member.second = sheet;
        QCOMPARE(extraction::extract_xlsx_entries(save(members)), (ContentEntries{{"Sheet：Data", "1"}}));
    }

    // Covers the constructor that takes the file's bytes, where the other tests mostly pass a
    // path. Bytes that are not an archive fail in the constructor, before a reader exists.
    void reader_opens_bytes() {
        const QByteArray bytes = bytes_of(book_members(value_book(sheet_data("<row>" + cell("A1", "s", "0") + "</row>"))));
        XlsxReader reader(bytes);
        QCOMPARE(reader.sheets().size(), 1);
        QCOMPARE(cells_of(reader, 0).value(0).text, QStringLiteral("plain"));
        QVERIFY_THROWS_EXCEPTION(Failure, (void)XlsxReader(QByteArray("not a zip")));
    }

    // Each row is 15 characters, so the sheet data comes to 30000, three times the budget. Running
    // out must raise a Failure rather than return the cells read so far as if they were the whole
    // sheet.
    void read_budget_is_enforced() {
        QString rows;
        for (int i = 0; i < 2000; ++i) rows += "<row><c/></row>";
        XlsxReader reader(save(value_book(sheet_data(rows))));
        reader.set_read_budget(10000);
        QVERIFY_THROWS_EXCEPTION(Failure, cells_of(reader, 0));
    }
};

// Runs without a GUI application, so no display is needed. The moc include has to follow the
// class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "test_xlsx_reader.moc"
