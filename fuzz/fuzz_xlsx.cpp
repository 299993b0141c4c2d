// Feeds arbitrary bytes to the workbook reader. The first byte picks what the rest is:
//   0: a whole archive, read from memory;
//   1: the parts of a workbook (sheet, shared strings, styles, separated by "|||"), packed into an
//      archive with the usual workbook around them and extracted, so that mutations reach the XML
//      instead of breaking the archive's checksums;
//   2: text for the value helpers (number formats, stored numbers, dates);
//   3: XML for the guard in front of the parser, which must give the same bytes however the input
//      is split, and must leave ordinary XML (no comments, short texts) untouched.
// Failures (veskar::Failure) are expected; crashes, sanitizer reports, hangs and memory growth are not.

#include "app/formats/xlsx_reader.h"
#include "app/formats/xml_guard.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/utils/errors.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

using veskar::formats::XlsxReader;

const char* const WORKBOOK =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr date1904=\"0\"/><sheets>"
    "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Again\" sheetId=\"2\" r:id=\"rId1\"/></sheets></workbook>";
const char* const WORKBOOK_RELS =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"/xl/sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"Styles.xml\"/>"
    "</Relationships>";
const char* const ROOT_RELS =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

void read_all(XlsxReader& reader) {
    qsizetype total = 0;
    for (qsizetype i = 0; i < reader.sheets().size(); ++i) {
        reader.read_cells(i, [&](const XlsxReader::Cell& cell) {
            total += cell.text.size();
            return total < 100000;
        });
    }
}

QString scratch_path() {
    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_xlsx_%1.xlsx").arg(getpid());
    return path;
}

void parts_mode(const QByteArray& input) {
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (qsizetype at; (at = input.indexOf("|||", from)) >= 0; from = at + 3) parts.append(input.mid(from, at - from));
    parts.append(input.mid(from));
    {
        veskar::formats::ZipWriter zip(scratch_path());
        zip.add(QStringLiteral("_rels/.rels"), ROOT_RELS);
        zip.add(QStringLiteral("xl/workbook.xml"), WORKBOOK);
        zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), WORKBOOK_RELS);
        zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), parts.value(0));
        if (parts.size() > 1) zip.add(QStringLiteral("xl/sharedStrings.xml"), parts.value(1));
        if (parts.size() > 2) zip.add(QStringLiteral("xl/styles.xml"), parts.value(2));
        zip.close();
    }
    try {
        veskar::extraction::extract_xlsx_entries(scratch_path());
    } catch (const veskar::Failure&) {
    }
}

void values_mode(const QByteArray& input) {
    const QString text = QString::fromUtf8(input);
    (void)veskar::formats::is_date_format_code(text);
    (void)veskar::formats::stored_number_text(text);
    if (const auto number = veskar::formats::parse_stored_number(text)) {
        (void)veskar::formats::serial_date_text(*number, false);
        (void)veskar::formats::serial_date_text(*number, true);
    }
    if (input.size() >= 8) {
        double raw = 0;
        std::memcpy(&raw, input.constData(), sizeof raw);
        (void)veskar::formats::number_text(raw);
        (void)veskar::formats::serial_date_text(raw, false);
    }
}

// ASCII, no comments, no character references, no long white-space runs, no long texts: the kind
// of XML the guard must pass through unchanged.
bool ordinary_xml(const QByteArray& xml) {
    if (xml.size() > 20000 || xml.contains("<!--") || xml.contains("&#")) return false;
    int white_run = 0;
    for (const char c : xml) {
        if (c <= 0 || static_cast<unsigned char>(c) >= 0x80) return false;
        white_run = (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? white_run + 1 : 0;
        if (white_run >= XlsxReader::WHITE_SPACE_RUN_LIMIT) return false;
    }
    return true;
}

void guard_mode(const QByteArray& input) {
    if (input.isEmpty()) return;
    const qsizetype chunk = static_cast<unsigned char>(input[0]) % 64 + 1;
    const QByteArray xml = input.mid(1);
    std::optional<QByteArray> whole, pieces;
    try {
        whole = veskar::formats::detail::guarded_xml(xml, xml.size() + 1);
    } catch (const veskar::Failure&) {
    }
    try {
        pieces = veskar::formats::detail::guarded_xml(xml, chunk);
    } catch (const veskar::Failure&) {
    }
    if (whole != pieces) __builtin_trap();
    if (whole && ordinary_xml(xml) && *whole != xml) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        try {
            XlsxReader reader(input);
            read_all(reader);
        } catch (const veskar::Failure&) {
        }
        break;
    case 1:
        parts_mode(input);
        break;
    case 2:
        values_mode(input);
        break;
    default:
        guard_mode(input);
        break;
    }
    return 0;
}
