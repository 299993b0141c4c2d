#pragma once

// The short outline of a document that the detail panel shows under "文档结构": the sheets of a
// workbook with their sizes, or the paragraphs and tables of a Word document. Widget-free and free
// of shared state, so it can run on any thread (one call per document; nothing is cached).

#include <QSet>
#include <QString>

namespace veskar::outline {

// "{n} 个Sheet" and one line "{title}：{rows}行 x {columns}列" per worksheet, in workbook order
// (chart, dialog and macro sheets are not counted). Rows and columns are the last row and column
// of the used range the sheet declares at its head; only that head of each sheet is read. A sheet
// that declares no usable range gets "{title}：未记录行列范围". Throws veskar::Failure when the
// workbook cannot be read.
QString xlsx_outline(const QString& path);

// The same for an Excel 97-2003 workbook, with rows and columns one past the last row and column
// that hold a value (formatting alone does not count; an empty sheet gives 0 and 0). Every sheet
// is read. Throws veskar::Failure when the workbook cannot be read.
QString xls_outline(const QString& path);

// "Word正文：{paragraphs} 段\nWord表格：{tables} 个" from the part word/document.xml: paragraphs
// anywhere (tables and text boxes included) with at least one text element, and every table
// (nested ones too). Throws veskar::Failure when the file is not a ZIP archive, lacks the part or
// holds malformed XML.
QString docx_outline(const QString& path);

// The extension sets (lower case with the dot) of the image, video and audio type filters.
struct MediaExtensions {
    QSet<QString> images;
    QSet<QString> videos;
    QSet<QString> audio;
};

// The text of "文档结构" for a file: "文件不存在", an outline for .xlsx/.xlsm, .xls and .docx, or a
// fixed description by type. A failure to read an outline becomes "结构读取失败：{message}";
// this never throws.
QString document_structure_text(const QString& path, const MediaExtensions& media);

QString structure_failure_text(const QString& message);

}  // namespace veskar::outline
