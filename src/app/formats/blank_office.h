#pragma once

// Empty office documents written by the program itself: the smallest Word package that word
// processors open as an empty document, and a workbook with one empty worksheet.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace veskar::formats {

// The three parts of the empty Word package, in archive order: [Content_Types].xml, _rels/.rels,
// word/document.xml. Each is UTF-8 XML, one element a line, with no line feed after the last.
const QList<std::pair<QString, QByteArray>>& blank_docx_parts();

// Writes the empty Word package (every part Deflate-compressed) to path, replacing what is there.
// Throws veskar::Failure with the reason when it cannot be written.
void write_blank_docx(const QString& path);

// The name of the one worksheet of a new workbook.
inline const QString BLANK_WORKBOOK_SHEET_NAME = QStringLiteral("Sheet1");

// The parts of a new workbook with one empty worksheet, in archive order: content types, package
// relationships, workbook, workbook relationships, worksheet and a minimal style sheet (spreadsheet
// programs expect the default cell format to exist).
const QList<std::pair<QString, QByteArray>>& blank_xlsx_parts();

// Writes the new workbook to path, replacing what is there. Throws veskar::Failure with the reason.
void write_blank_xlsx(const QString& path);

}  // namespace veskar::formats
