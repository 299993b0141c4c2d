/*
 * Builds a minimal Word and a minimal Excel package from XML held in the source and writes them as
 * zip archives. Each parts function returns an ordered list of part names and bytes, and the
 * matching write function passes that list to write_package(), which adds the parts one after
 * another to a ZipWriter. The lists are built once and shared, so writing a second document reuses
 * the same bytes. The parts refer to one another by name and id, so a renamed part has to be
 * changed everywhere it is mentioned.
 */
#include "app/formats/blank_office.h"

#include "app/formats/zip_archive.h"

namespace veskar::formats {
namespace {

// Lines joined by single line feeds, none after the last.
QByteArray xml_lines(std::initializer_list<const char*> lines) {
    // The XML declaration has to be the very first bytes of a part, so nothing may be put before
    // the first line.
    QByteArrayList parts;
    for (const char* line : lines) parts.append(QByteArray(line));
    // join() puts the separator between elements only: three lines give two line feeds, and an
    // empty list gives empty bytes.
    return parts.join('\n');
}

void write_package(const QString& path, const QList<std::pair<QString, QByteArray>>& parts) {
    ZipWriter writer(path);
    // Parts are added in the order of the list, so the content types part goes in first.
    for (const auto& [name, bytes] : parts) writer.add(name, bytes);
    writer.close();
}

}  // namespace

const QList<std::pair<QString, QByteArray>>& blank_docx_parts() {
    // A function-local static is built once, on the first call, even when threads race for it, and
    // lives until the program ends, so the returned reference stays valid. A reader starts at
    // _rels/.rels, whose target word/document.xml is relative to the package root, and finds that
    // part's type under the same name with a leading slash in [Content_Types].xml. The .rels part
    // gets its type from the Default for its extension. The body holds one empty paragraph
    // followed by the section properties, which have to come last.
    static const QList<std::pair<QString, QByteArray>> parts = {
        {QStringLiteral("[Content_Types].xml"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)",
             R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)",
             R"(<Default Extension="xml" ContentType="application/xml"/>)",
             R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)",
             R"(</Types>)",
         })},
        {QStringLiteral("_rels/.rels"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)",
             R"(</Relationships>)",
         })},
        {QStringLiteral("word/document.xml"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)",
             R"(<w:body><w:p/><w:sectPr/></w:body>)",
             R"(</w:document>)",
         })},
    };
    return parts;
}

void write_blank_docx(const QString& path) { write_package(path, blank_docx_parts()); }

const QList<std::pair<QString, QByteArray>>& blank_xlsx_parts() {
    // The chain is one step longer here: the sheet's r:id "rId1" is looked up in
    // xl/_rels/workbook.xml.rels, whose targets are relative to xl/, so worksheets/sheet1.xml
    // means xl/worksheets/sheet1.xml. The rId1 in _rels/.rels is separate, since ids need to be
    // unique within one relationships part only. The sheet name must stay equal to
    // BLANK_WORKBOOK_SHEET_NAME. In the styles, each count must match its elements and ids count
    // from 0; the fills none and gray125 stay in front because spreadsheet programs reserve those
    // two places.
    static const QList<std::pair<QString, QByteArray>> parts = {
        {QStringLiteral("[Content_Types].xml"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)",
             R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)",
             R"(<Default Extension="xml" ContentType="application/xml"/>)",
             R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)",
             R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)",
             R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)",
             R"(</Types>)",
         })},
        {QStringLiteral("_rels/.rels"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)",
             R"(</Relationships>)",
         })},
        {QStringLiteral("xl/workbook.xml"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)",
             R"(<bookViews><workbookView activeTab="0"/></bookViews>)",
             R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)",
             R"(</workbook>)",
         })},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)",
             R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)",
             R"(</Relationships>)",
         })},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)",
             R"(<dimension ref="A1"/>)",
             R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)",
             R"(<sheetFormatPr defaultRowHeight="15"/>)",
             R"(<sheetData/>)",
             R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)",
             R"(</worksheet>)",
         })},
        {QStringLiteral("xl/styles.xml"),
         xml_lines({
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
             R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)",
             R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)",
             R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)",
             R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)",
             R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)",
             R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)",
             R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)",
             R"(</styleSheet>)",
         })},
    };
    return parts;
}

void write_blank_xlsx(const QString& path) { write_package(path, blank_xlsx_parts()); }

}  // namespace veskar::formats
