/*
 * Generates random but repeatable texts and turns each into a file of a chosen format, building
 * the markup or binary records by hand. make_documents yields Document values, and the format
 * writers share one signature, so bench_formats can list them by extension and write_office_tree
 * can pick one per file. Both workbook writers first pass the text through sheets_of, which lays
 * it out as cells. The ZIP formats go out through ZipWriter, the others through write_bytes. For
 * xls, biff_workbook makes the record stream and compound_file then wraps it in sectors. Random
 * choices come from generators seeded by item or index, so changing the order of draws changes the
 * output.
 */
#pragma once

// Documents of every extracted format written from generated text: Word, workbooks (xlsx and the
// older binary xls in a compound file), OpenDocument, EPUB, RTF and plain text. Shared by the
// extraction and scan benchmarks. Header-only because every bench/*.cpp is a program of its own.

#include "bench_common.h"
#include "catalogue_generator.h"

#include "app/formats/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace veskar::bench {

// ---------------------------------------------------------------------------------------------
// Documents

struct Document {
    // Not counted in text_bytes, though the writers other than the two workbook ones put it in the
    // file.
    QString title;
    QStringList paragraphs;
    // UTF-8 size of the generated text before it is split, so the line breaks between paragraphs
    // are included.
    std::int64_t text_bytes = 0;
};

// Upper bound for the text budget of a single document, so one draw from the long tail cannot take
// over a whole run.
constexpr std::int64_t DOCUMENT_TEXT_CAP = 1'500'000;

// Works in two passes, because a document's share is known only once all raw sizes have been drawn
// and summed. Raw sizes of 100 and 300 with a total of 4000 give budgets of 1000 and 3000. The
// clamp can push the real sum away from the requested total. The result depends only on the two
// arguments, since the seed is fixed.
inline std::vector<Document> make_documents(int count, std::int64_t total_text_bytes) {
    std::vector<std::int64_t> raw;
    std::int64_t raw_sum = 0;
    for (int d = 0; d < count; ++d) {
        // Each document gets its own generator, keyed by its index, and the second pass uses
        // another stream number (21), so sizes and texts are drawn independently.
        Rng rng(DEFAULT_SEED, 20, std::uint64_t(d));
        raw.push_back(draw_document_bytes(rng));
        raw_sum += raw.back();
    }
    std::vector<Document> documents;
    for (int d = 0; d < count; ++d) {
        Rng rng(DEFAULT_SEED, 21, std::uint64_t(d));
        // The divisor is at least 1 in case all raw sizes are zero, and a tiny share is raised to
        // 50 bytes so that a document still has some text.
        const std::int64_t budget =
            std::clamp<std::int64_t>(raw[std::size_t(d)] * total_text_bytes / std::max<std::int64_t>(raw_sum, 1), 50,
                                     DOCUMENT_TEXT_CAP);
        TextBuilder builder(rng, style_for(rng));
        Document doc;
        doc.title = builder.phrase(2, 5);
        QString text;
        builder.append(text, budget, 1 << 30, QStringLiteral("\n"));
        // Splits on the same separator that was handed to append. Empty parts are dropped, so the
        // writers get no empty paragraph, but the list itself can be empty and they must cope with
        // that.
        doc.paragraphs = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        doc.text_bytes = utf8_size(text);
        documents.push_back(std::move(doc));
    }
    return documents;
}

// Looks at each source character once, so the ampersands it adds are not escaped again: a<b
// becomes a&lt;b. Apostrophes stay as they are, so attribute values built with this must be in
// double quotes.
inline QString xml_escape(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '"': escaped += QStringLiteral("&quot;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Cuts a paragraph into pieces of a few words or characters (runs, cells).
inline QStringList pieces(Rng& rng, const QString& paragraph, int min_chars, int max_chars) {
    // min_chars must be at least 1, or a zero length would keep the loop from moving on. Each
    // piece is trimmed, so blanks at a cut are lost, a piece can be shorter than min_chars, and a
    // stretch of blanks yields no piece. A blank paragraph gives an empty list.
    QStringList parts;
    qsizetype at = 0;
    while (at < paragraph.size()) {
        qsizetype length = qsizetype(rng.between(min_chars, max_chars));
        // A cut right after a high surrogate would split one character in two, so the piece takes
        // the low half as well: with at 0 and length 5, a high surrogate at index 4 makes the
        // length 6. The bounds test comes first because a length past the end must not be used as
        // an index.
        if (at + length < paragraph.size() && paragraph.at(at + length - 1).isHighSurrogate()) ++length;
        const QString part = paragraph.mid(at, length).trimmed();
        if (!part.isEmpty()) parts << part;
        // Advances by the length before trimming, so the next piece starts exactly at the cut.
        at += length;
    }
    return parts;
}

// ---------------------------------------------------------------------------------------------
// Workbook layout shared by xlsx and xls: text cells cut from the paragraphs, with numbers among
// them, six columns to a row, one to four sheets.

struct Cell {
    // Chooses the field that counts: value when true, text when false.
    bool number = false;
    QString text;
    double value = 0;
};

struct Sheet {
    QString name;
    // Rows may differ in length, and the list may be empty.
    std::vector<std::vector<Cell>> rows;
};

// The generator depends only on item, so the xlsx and xls writers lay out the same document and
// item identically. There is at least one sheet, even for a document without paragraphs; write_xls
// relies on that when it appends to the last sheet.
inline std::vector<Sheet> sheets_of(const Document& doc, std::uint64_t item) {
    Rng rng(DEFAULT_SEED, 22, item);
    static const QStringList names = {QStringLiteral("汇总"), QStringLiteral("明细"), QStringLiteral("Data"),
                                      QStringLiteral("2024年")};
    // Never more sheets than paragraphs, but at least one: a draw of 4 with 2 paragraphs gives 2.
    // The upper limit of 4 also matches the number of names, which are looked up by sheet index.
    const int sheet_count = int(std::min<std::int64_t>(rng.between(1, 4), std::max<qsizetype>(1, doc.paragraphs.size())));
    std::vector<Sheet> sheets;
    sheets.resize(std::size_t(sheet_count));
    for (int s = 0; s < sheet_count; ++s) sheets[std::size_t(s)].name = names.at(s);
    std::vector<Cell> row;
    int sheet = 0;
    for (qsizetype p = 0; p < doc.paragraphs.size(); ++p) {
        // Spreads the paragraphs evenly and in order: with 10 paragraphs and 3 sheets, paragraphs
        // 0 to 3 go to sheet 0, 4 to 6 to sheet 1 and 7 to 9 to sheet 2.
        sheet = int(std::int64_t(p) * sheet_count / doc.paragraphs.size());
        for (const QString& piece : pieces(rng, doc.paragraphs.at(p), 3, 30)) {
            // The number is put in front of the text cell, not in place of it, so no piece of the
            // paragraph is lost.
            if (rng.percent(25)) {
                Cell number;
                number.number = true;
                // Whole numbers and cents, made from integers so that every platform agrees.
                number.value = rng.percent(50) ? double(rng.between(0, 100000)) : double(rng.between(0, 10000000)) / 100.0;
                row.push_back(number);
            }
            row.push_back(Cell{false, piece, 0});
            // Tested only after a text cell. A row holding five cells that then receives a number
            // and a text closes with seven, so readers of the rows must use row.size() and not
            // assume six columns. An unfinished row carries over to the next paragraph, and so
            // perhaps to the next sheet.
            if (row.size() >= 6) {
                sheets[std::size_t(sheet)].rows.push_back(std::move(row));
                // A moved-from vector has unspecified contents, so it is cleared before being used
                // again.
                row.clear();
            }
        }
    }
    // The last, short row goes to the sheet of the last paragraph.
    if (!row.empty()) sheets[std::size_t(sheet)].rows.push_back(std::move(row));
    return sheets;
}

// Takes a zero-based column and counts in letters without a zero digit, hence the c - 1 in both
// places: 0 is A, 25 is Z, 26 is AA. For 27, c starts at 28 and gives B, then becomes 1 and gives
// A, so the name is AB.
inline QString column_name(int column) {
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// ---------------------------------------------------------------------------------------------
// Writers

inline void write_bytes(const QString& path, const QByteArray& bytes) {
    // Replaces an existing file. The folder must already exist, since opening a file does not
    // create it. A failed open and a short write both end in the same exception.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A QByteArray rather than a plain literal, so that XML_HEAD + "..." concatenates. It must be the
// very first thing in an XML part, which is why it is added in front of each one.
const QByteArray XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Title on the first line, then one paragraph per line, in UTF-8 without a byte order mark. The
// item number is unused and is there only to fit Format::write.
inline void write_txt(const QString& path, const Document& doc, std::uint64_t) {
    write_bytes(path, (doc.title + QLatin1Char('\n') + doc.paragraphs.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

inline void write_rtf(const QString& path, const Document& doc, std::uint64_t) {
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang2052{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}"
                     "{\\f1\\fswiss\\fcharset0 Arial;}}\n{\\colortbl ;\\red0\\green0\\blue0;}\n"
                     "\\viewkind4\\uc1\\pard\\f0\\fs21 ";
    auto append = [&](const QString& text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == '\\' || u == '{' || u == '}') rtf += '\\', rtf += char(u);
            else if (u < 0x80) rtf += char(u);
            else rtf += "\\u" + QByteArray::number(int(std::int16_t(u))) + '?';
        }
    };
    // The space ends the control word. Without it the first letters of the title would be read as
    // part of its name.
    rtf += "\\b ";
    append(doc.title);
    rtf += "\\b0\\par\n";
    for (const QString& paragraph : doc.paragraphs) {
        append(paragraph);
        rtf += "\\par\n";
    }
    rtf += "}\n";
    write_bytes(path, rtf);
}

inline void write_docx(const QString& path, const Document& doc, std::uint64_t item) {
    Rng rng(DEFAULT_SEED, 23, item);
    QString body;
    // Appends one paragraph to body, cut into runs of which about 15 in 100 are bold. Text without
    // any pieces still leaves an empty paragraph element. It draws from the shared rng, so the
    // order of calls decides the output.
    auto paragraph = [&](const QString& text) {
        body += QStringLiteral("<w:p>");
        for (const QString& run : pieces(rng, text, 20, 400)) {
            body += rng.percent(15) ? QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">")
                                    : QStringLiteral("<w:r><w:t xml:space=\"preserve\">");
            body += xml_escape(run) + QStringLiteral("</w:t></w:r>");
        }
        body += QStringLiteral("</w:p>");
    };
    body += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t>") + xml_escape(doc.title) +
            QStringLiteral("</w:t></w:r></w:p>");
    for (const QString& text : doc.paragraphs) {
        if (rng.percent(12)) {  // some paragraphs become a small table
            const QStringList cells = pieces(rng, text, 4, 24);
            body += QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>");
            // Three cells to a table row, the last row taking what is left: 7 cells give rows of
            // 3, 3 and 1.
            for (qsizetype c = 0; c < cells.size(); c += 3) {
                body += QStringLiteral("<w:tr>");
                for (qsizetype k = c; k < std::min<qsizetype>(c + 3, cells.size()); ++k) {
                    body += QStringLiteral("<w:tc>");
                    // Cell text goes through the paragraph helper because a Word table cell must
                    // contain a paragraph, not bare runs.
                    paragraph(cells.at(k));
                    body += QStringLiteral("</w:tc>");
                }
                body += QStringLiteral("</w:tr>");
            }
            body += QStringLiteral("</w:tbl>");
        } else {
            paragraph(text);
        }
    }
    formats::ZipWriter zip(path);
    // Three parts are enough for a minimal package. The part name here, the Target in _rels/.rels
    // and the entry name word/document.xml must stay the same path, or a reader cannot find the
    // text.
    zip.add(QStringLiteral("[Content_Types].xml"),
            XML_HEAD + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    zip.add(QStringLiteral("_rels/.rels"),
            XML_HEAD + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    // The section properties element has to be the last child of the body, so it is appended after
    // the generated content.
    zip.add(QStringLiteral("word/document.xml"),
            XML_HEAD + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                body.toUtf8() + "<w:sectPr/></w:body></w:document>");
    zip.close();
}

inline void write_xlsx(const QString& path, const Document& doc, std::uint64_t item) {
    // One pass over the sheets fills the worksheet XML, the shared strings and the three indexes
    // (content types, workbook, relationships) together. The parts are added to the archive only
    // afterwards, when all of them are complete.
    const std::vector<Sheet> sheets = sheets_of(doc, item);
    // Maps a text to its position in shared. The list is needed as well, because a hash keeps no
    // order and cells refer to strings by position.
    QHash<QString, int> shared_index;
    QStringList shared;
    // Counts every text cell, repeats included. Cells a, b, a give count 3 and uniqueCount 2, and
    // the cells hold 0, 1, 0.
    std::int64_t references = 0;
    formats::ZipWriter zip(path);
    QByteArray types = XML_HEAD + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                  "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                                  "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                                  "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                                  "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                                  "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                                  "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    QByteArray workbook = XML_HEAD + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    QByteArray workbook_rels = XML_HEAD + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<QByteArray> sheet_xml;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        // One-based sheet number that ties the sheet together: it appears in the part name, the
        // sheetId, the relationship id and, in the last loop below, the entry name. All of them
        // must agree.
        const QByteArray n = QByteArray::number(qulonglong(s + 1));
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet name=\"" + xml_escape(sheets[s].name).toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        workbook_rels += "<Relationship Id=\"rId" + n +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                         "Target=\"worksheets/sheet" + n + ".xml\"/>";
        QString xml = QStringLiteral("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
        for (std::size_t r = 0; r < sheets[s].rows.size(); ++r) {
            const QString row_number = QString::number(r + 1);
            xml += QStringLiteral("<row r=\"%1\">").arg(row_number);
            const auto& row = sheets[s].rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                const QString ref = column_name(int(c)) + row_number;
                if (row[c].number) {
                    // The shortest form that reads back to the same double, with a dot as the
                    // decimal separator in every locale.
                    xml += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, QString::number(row[c].value, 'g', QLocale::FloatingPointShortest));
                } else {
                    auto found = shared_index.find(row[c].text);
                    if (found == shared_index.end()) {
                        // The position is taken before the text is appended, so it equals the
                        // index the text is about to get.
                        found = shared_index.insert(row[c].text, int(shared.size()));
                        shared << row[c].text;
                    }
                    ++references;
                    // t="s" tells the reader that the value is an index into the shared strings
                    // and not a number.
                    xml += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(ref).arg(found.value());
                }
            }
            xml += QStringLiteral("</row>");
        }
        xml += QStringLiteral("</sheetData></worksheet>");
        sheet_xml.push_back(XML_HEAD + xml.toUtf8());
    }
    types += "</Types>";
    workbook += "</sheets></workbook>";
    // The sheets have used rId1 up to their count, so the next number is free. Two sheets give
    // rId3 for the shared strings and rId3s for the styles; ids must be unique within the
    // relationships.
    const QByteArray next_id = QByteArray::number(qulonglong(sheets.size() + 1));
    workbook_rels += "<Relationship Id=\"rId" + next_id +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                     "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId" + next_id + "s"
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                     "Target=\"styles.xml\"/></Relationships>";
    QString strings = QStringLiteral("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                     "count=\"%1\" uniqueCount=\"%2\">")
                          .arg(references)
                          .arg(shared.size());
    for (const QString& text : shared) strings += QStringLiteral("<si><t xml:space=\"preserve\">") + xml_escape(text) + QStringLiteral("</t></si>");
    strings += QStringLiteral("</sst>");

    zip.add(QStringLiteral("[Content_Types].xml"), types);
    zip.add(QStringLiteral("_rels/.rels"),
            XML_HEAD + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip.add(QStringLiteral("xl/workbook.xml"), workbook);
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), workbook_rels);
    // Cells carry no style attribute, so they fall back to the first cell format, the only one
    // defined here.
    zip.add(QStringLiteral("xl/styles.xml"),
            XML_HEAD + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                       "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                       "<borders count=\"1\"><border/></borders>"
                       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                       "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
                       "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                       "</styleSheet>");
    zip.add(QStringLiteral("xl/sharedStrings.xml"), XML_HEAD + strings.toUtf8());
    // Counts from 1 in the same sheet order as above, so each entry lands at the path its
    // relationship names.
    for (std::size_t s = 0; s < sheet_xml.size(); ++s)
        zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(s + 1), sheet_xml[s]);
    zip.close();
}

inline void write_odt(const QString& path, const Document& doc, std::uint64_t item) {
    Rng rng(DEFAULT_SEED, 24, item);
    QString body = QStringLiteral("<text:h text:outline-level=\"1\">") + xml_escape(doc.title) + QStringLiteral("</text:h>");
    for (const QString& text : doc.paragraphs) {
        // About one paragraph in five is cut up so that its second piece can sit in a span. The
        // others are written whole.
        if (rng.percent(20)) {
            const QStringList parts = pieces(rng, text, 10, 200);
            // value(0) gives an empty string when a blank paragraph produced no pieces, where
            // at(0) would be out of range.
            body += QStringLiteral("<text:p text:style-name=\"P1\">") + xml_escape(parts.value(0));
            if (parts.size() > 1) body += QStringLiteral("<text:span text:style-name=\"T1\">") + xml_escape(parts.at(1)) + QStringLiteral("</text:span>");
            for (qsizetype k = 2; k < parts.size(); ++k) body += xml_escape(parts.at(k));
            body += QStringLiteral("</text:p>");
        } else {
            body += QStringLiteral("<text:p text:style-name=\"P1\">") + xml_escape(text) + QStringLiteral("</text:p>");
        }
    }
    formats::ZipWriter zip(path);
    // OpenDocument wants this entry first in the archive, so that the type can be recognised from
    // the start of the file. It is a bare string, hence no XML_HEAD.
    zip.add(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text");
    zip.add(QStringLiteral("META-INF/manifest.xml"),
            XML_HEAD + "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                       "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                       "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
                       "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>");
    zip.add(QStringLiteral("content.xml"),
            XML_HEAD + "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
                       "<office:body><office:text>" +
                body.toUtf8() + "</office:text></office:body></office:document-content>");
    zip.close();
}

inline void write_epub(const QString& path, const Document& doc, std::uint64_t item) {
    Rng rng(DEFAULT_SEED, 25, item);
    std::vector<QString> chapters;
    QString chapter;
    int in_chapter = 0;
    // Drawn once, so all chapters but the last have the same length: with 5 per chapter, 12
    // paragraphs become chapters of 5, 5 and 2.
    const int per_chapter = int(rng.between(4, 12));
    for (const QString& text : doc.paragraphs) {
        chapter += QStringLiteral("<p>") + xml_escape(text) + QStringLiteral("</p>\n");
        if (++in_chapter >= per_chapter) {
            chapters.push_back(chapter);
            chapter.clear();
            in_chapter = 0;
        }
    }
    // Keeps the unfinished last chapter. A document without paragraphs gets one empty chapter, so
    // the spine and the navigation are not left empty.
    if (!chapter.isEmpty() || chapters.empty()) chapters.push_back(chapter);

    formats::ZipWriter zip(path);
    // As with OpenDocument, the mimetype entry has to come first.
    zip.add(QStringLiteral("mimetype"), "application/epub+zip");
    zip.add(QStringLiteral("META-INF/container.xml"),
            XML_HEAD + "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                       "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                       "</rootfiles></container>");
    QByteArray manifest, spine, nav;
    for (std::size_t c = 0; c < chapters.size(); ++c) {
        // The one-based chapter number links manifest, spine and navigation, and must match the
        // chapter file names written in the last loop.
        const QByteArray n = QByteArray::number(qulonglong(c + 1));
        manifest += "<item id=\"c" + n + "\" href=\"chapter" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"c" + n + "\"/>";
        nav += "<navPoint id=\"n" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" + n +
               "</text></navLabel><content src=\"chapter" + n + ".xhtml\"/></navPoint>";
    }
    // Escaped once here and inserted as is in the package file, the table of contents and every
    // chapter.
    const QByteArray title = xml_escape(doc.title).toUtf8();
    // Two links inside this part are by id: unique-identifier points to the dc:identifier element,
    // and toc="ncx" to the manifest item for toc.ncx. The item number makes the identifier differ
    // between documents.
    zip.add(QStringLiteral("OEBPS/content.opf"),
            XML_HEAD + "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">"
                       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" + title +
                "</dc:title><dc:language>zh-CN</dc:language><dc:identifier id=\"id\">bench-" +
                QByteArray::number(qulonglong(item)) + "</dc:identifier></metadata><manifest>" + manifest +
                "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/></manifest>"
                "<spine toc=\"ncx\">" + spine + "</spine></package>");
    zip.add(QStringLiteral("OEBPS/toc.ncx"),
            XML_HEAD + "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><docTitle><text>" + title +
                "</text></docTitle><navMap>" + nav + "</navMap></ncx>");
    for (std::size_t c = 0; c < chapters.size(); ++c)
        zip.add(QStringLiteral("OEBPS/chapter%1.xhtml").arg(c + 1),
                XML_HEAD + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + title +
                    "</title></head><body><h1>" + QByteArray::number(qulonglong(c + 1)) + "</h1>\n" +
                    chapters[c].toUtf8() + "</body></html>");
    zip.close();
}

// ---- xls: a BIFF8 workbook stream inside a compound file, written the plain way (no mini
// stream, no extra allocation-table sectors), which limits a file to about 6 MB.

class Biff {
public:
    // Appends a four-byte header, type then data length, followed by the data. The length field
    // has 16 bits, so callers must keep the data short; only the shared strings can grow long, and
    // those are split by the caller. An end record, type 0x000A without data, comes out as 0A 00
    // 00 00.
    void record(std::uint16_t type, const QByteArray& data) {
        u16(stream, type);
        u16(stream, std::uint16_t(data.size()));
        stream += data;
    }
    // Low byte first whatever the host's byte order, so 0x0600 is written as 00 06.
    static void u16(QByteArray& to, std::uint16_t v) {
        to += char(v & 0xff);
        to += char(v >> 8);
    }
    static void u32(QByteArray& to, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) to += char((v >> (8 * i)) & 0xff);
    }
    // Characters of a string: one byte each when all are below 256, else UTF-16LE; the flag byte
    // says which.
    static QByteArray characters(const QString& text, bool& wide) {
        // One wide character makes the whole string two bytes per character, so the text is
        // scanned to the end before anything is written. The result holds neither length nor flag:
        // the caller adds both, and the length is text.size(), not the byte count.
        wide = false;
        for (const QChar c : text) wide = wide || c.unicode() > 0xff;
        QByteArray bytes;
        for (const QChar c : text) {
            if (wide) u16(bytes, c.unicode());
            else bytes += char(c.unicode());
        }
        return bytes;
    }
    // Grows only by appending, so byte offsets noted earlier stay valid for patching.
    QByteArray stream;
};

// Largest data size of one record in bytes, not counting its four-byte header.
constexpr int BIFF_RECORD_LIMIT = 8224;

// Writes a global part first (fonts, formats, sheet list, shared strings), then one part per
// sheet, each opened by bof and closed by record 0x000A. The sheet list needs positions that are
// not known yet, so it is written with zeros and patched later.
inline QByteArray biff_workbook(const std::vector<Sheet>& sheets) {
    Biff biff;
    auto bof = [&](std::uint16_t kind) {
        QByteArray data;
        Biff::u16(data, 0x0600), Biff::u16(data, kind), Biff::u16(data, 0x0DBB), Biff::u16(data, 0x07CC);
        Biff::u32(data, 0), Biff::u32(data, 0x0006);
        biff.record(0x0809, data);
    };
    bof(0x0005);
    {
        QByteArray codepage;
        Biff::u16(codepage, 1200);
        biff.record(0x0042, codepage);
        QByteArray window;
        for (std::uint16_t v : {0, 0, 0x3000, 0x1E00, 0x0038, 0, 0, 1, 0x0258}) Biff::u16(window, v);
        biff.record(0x003D, window);
        for (int f = 0; f < 4; ++f) {
            QByteArray font;
            for (std::uint16_t v : {200, 0, 0x7FFF, 400, 0}) Biff::u16(font, v);
            // The explicit length is needed because a plain literal would end at its first zero
            // byte.
            font += QByteArray("\0\0\0\0", 4);
            // Length byte 5 and flag 0, meaning one byte per character, must agree with the name
            // that follows.
            font += char(5), font += char(0), font += "Arial";
            biff.record(0x0031, font);
        }
        // Cell records refer to these formats by index, so changing the count also means changing
        // the 15 written with each cell below.
        for (int x = 0; x < 16; ++x) {  // 15 style formats, then the one cell format (number 15)
            QByteArray xf;
            Biff::u16(xf, 0), Biff::u16(xf, 0), Biff::u16(xf, x < 15 ? 0xFFF5 : 0x0001);
            xf += char(0x20), xf += char(0), xf += char(0), xf += char(x < 15 ? 0xF4 : 0);
            Biff::u32(xf, 0), Biff::u32(xf, 0), Biff::u16(xf, 0x20C0);
            biff.record(0x00E0, xf);
        }
        QByteArray style;
        Biff::u16(style, 0x8000), style += char(0), style += char(char(0xFF));
        biff.record(0x0293, style);
    }
    std::vector<qsizetype> sheet_position_at;
    for (const Sheet& sheet : sheets) {
        QByteArray data;
        // Must be taken before the record is written. The 4 skips the record header: with 1000
        // bytes in the stream, the position field starts at byte 1004.
        sheet_position_at.push_back(biff.stream.size() + 4);
        Biff::u32(data, 0);  // position of the sheet's BOF, filled in below
        data += char(0), data += char(0);
        bool wide = false;
        const QByteArray name = Biff::characters(sheet.name, wide);
        // The length takes one byte and counts characters, not bytes.
        data += char(sheet.name.size()), data += char(wide ? 1 : 0), data += name;
        biff.record(0x0085, data);
    }

    // Shared strings; a string never straddles two records, so no record needs a split string.
    QHash<QString, std::uint32_t> index;
    std::vector<QString> strings;
    std::uint32_t references = 0;
    for (const Sheet& sheet : sheets)
        for (const auto& row : sheet.rows)
            for (const Cell& cell : row)
                if (!cell.number) {
                    // Counts repeats as well, while the index gets a text only the first time it
                    // is seen.
                    ++references;
                    if (!index.contains(cell.text)) {
                        index.insert(cell.text, std::uint32_t(strings.size()));
                        strings.push_back(cell.text);
                    }
                }
    QByteArray current;
    // The two counts take the first 8 bytes of the first record and so count towards its size
    // limit.
    Biff::u32(current, references), Biff::u32(current, std::uint32_t(strings.size()));
    std::uint16_t current_type = 0x00FC;
    for (const QString& text : strings) {
        bool wide = false;
        const QByteArray chars = Biff::characters(text, wide);
        QByteArray entry;
        // Two bytes of character count, one flag byte, then the characters: ten Chinese characters
        // take 23 bytes.
        Biff::u16(entry, std::uint16_t(text.size())), entry += char(wide ? 1 : 0), entry += chars;
        // With 8210 bytes collected, a 23-byte entry would make 8233, over 8224, so the record is
        // closed first and the entry opens a continuation. This relies on a single entry fitting
        // into a record, which holds because sheets_of cuts cells to about 30 characters.
        if (current.size() + entry.size() > BIFF_RECORD_LIMIT) {
            biff.record(current_type, current);
            current.clear();
            current_type = 0x003C;  // CONTINUE
        }
        current += entry;
    }
    // Writes the last, unfinished record. Without any strings, this is the table with two zero
    // counts.
    biff.record(current_type, current);
    biff.record(0x000A, {});

    for (std::size_t s = 0; s < sheets.size(); ++s) {
        // Read before bof is called, so it is the offset at which this sheet's BOF begins. The
        // next line puts it, low byte first, over the zeros left in the sheet list.
        const std::uint32_t at = std::uint32_t(biff.stream.size());
        for (int i = 0; i < 4; ++i) biff.stream[sheet_position_at[s] + i] = char((at >> (8 * i)) & 0xff);
        bof(0x0010);
        const auto& rows = sheets[s].rows;
        std::uint16_t columns = 0;
        // Rows differ in length, so the widest one sets the column count. The dimensions record
        // wants one past the last row and column, which the plain counts are.
        for (const auto& row : rows) columns = std::max(columns, std::uint16_t(row.size()));
        QByteArray dimensions;
        Biff::u32(dimensions, 0), Biff::u32(dimensions, std::uint32_t(rows.size()));
        Biff::u16(dimensions, 0), Biff::u16(dimensions, columns), Biff::u16(dimensions, 0);
        biff.record(0x0200, dimensions);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const Cell& cell = rows[r][c];
                QByteArray data;
                // Zero-based row and column in 16 bits each, then the cell format index. write_xls
                // trims long sheets so that the row number fits.
                Biff::u16(data, std::uint16_t(r)), Biff::u16(data, std::uint16_t(c)), Biff::u16(data, 15);
                if (cell.number) {
                    std::uint64_t bits = 0;
                    // Copies the bit pattern of the double without a pointer cast, then writes the
                    // low half first. For 1.0 this gives the bytes 00 00 00 00 00 00 F0 3F.
                    std::memcpy(&bits, &cell.value, sizeof bits);
                    Biff::u32(data, std::uint32_t(bits)), Biff::u32(data, std::uint32_t(bits >> 32));
                    biff.record(0x0203, data);
                } else {
                    // Every text cell was entered in the index above, so the lookup never falls
                    // back to its default of 0.
                    Biff::u32(data, index.value(cell.text));
                    biff.record(0x00FD, data);
                }
            }
        }
        QByteArray window;
        for (std::uint16_t v : {0x06B6, 0, 0, 0x0040, 0, 0, 0, 0, 0}) Biff::u16(window, v);
        biff.record(0x023E, window);
        biff.record(0x000A, {});
    }
    return biff.stream;
}

// The file is a 512-byte header, the allocation table (FAT), one directory sector and then the
// stream. Sector numbers start after the header, so sector n begins at byte (n + 1) * 512.
inline QByteArray compound_file(const QByteArray& workbook) {
    constexpr std::uint32_t SECTOR = 512, END_OF_CHAIN = 0xFFFFFFFE, FREE = 0xFFFFFFFF, FAT_SECTOR = 0xFFFFFFFD;
    // Rounds up to whole sectors: 4096 bytes take 8, 4097 take 9.
    const std::uint32_t stream_sectors = std::uint32_t((workbook.size() + SECTOR - 1) / SECTOR);
    // A table sector holds 128 entries and the table must also cover itself and the directory, so
    // the count is raised until it fits. With 126 stream sectors one is enough (1 + 1 + 126 =
    // 128); with 127 it takes two.
    std::uint32_t fat_sectors = 1;
    while (fat_sectors * (SECTOR / 4) < fat_sectors + 1 + stream_sectors) ++fat_sectors;
    // The header has room for 109 table sectors. They hold 13,952 entries, which leaves 13,842
    // sectors or 7,087,104 bytes for the stream.
    if (fat_sectors > 109) throw std::runtime_error("workbook too large for the simple compound file layout");
    const std::uint32_t directory = fat_sectors, first_stream = fat_sectors + 1;

    QByteArray file;
    file += QByteArray::fromHex("D0CF11E0A1B11AE1");
    file += QByteArray(16, '\0');
    // The 9 is the sector size as a power of two, 2^9 = 512, and must change together with SECTOR.
    Biff::u16(file, 0x003E), Biff::u16(file, 0x0003), Biff::u16(file, 0xFFFE), Biff::u16(file, 9), Biff::u16(file, 6);
    file += QByteArray(6, '\0');
    Biff::u32(file, 0), Biff::u32(file, fat_sectors), Biff::u32(file, directory), Biff::u32(file, 0);
    // 4096 is the size below which a stream belongs in the mini stream; write_xls pads to the same
    // number. The end-of-chain marks with zero counts say that there is neither a mini stream
    // table nor extra table sectors.
    Biff::u32(file, 4096), Biff::u32(file, END_OF_CHAIN), Biff::u32(file, 0), Biff::u32(file, END_OF_CHAIN), Biff::u32(file, 0);
    // Table sector i is simply sector i. These 109 slots bring the header to exactly 512 bytes.
    for (std::uint32_t i = 0; i < 109; ++i) Biff::u32(file, i < fat_sectors ? i : FREE);

    QByteArray fat;
    for (std::uint32_t i = 0; i < fat_sectors; ++i) Biff::u32(fat, FAT_SECTOR);
    Biff::u32(fat, END_OF_CHAIN);  // the directory's one sector
    // Entry n describes sector n, so entries must be added in file order. Each stream sector names
    // its successor: with one table sector and three stream sectors, the table reads FAT_SECTOR,
    // END_OF_CHAIN, 3, 4, END_OF_CHAIN, and free marks fill the rest.
    for (std::uint32_t i = 0; i < stream_sectors; ++i)
        Biff::u32(fat, i + 1 < stream_sectors ? first_stream + i + 1 : END_OF_CHAIN);
    while (std::uint32_t(fat.size()) < fat_sectors * SECTOR) Biff::u32(fat, FREE);
    file += fat;

    // Builds one directory entry of exactly 128 bytes, so that four fill the directory sector. The
    // name field has 64 bytes including its terminator, which limits a name to 31 characters.
    auto entry = [](const QString& name, std::uint8_t type, std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        QByteArray e;
        for (const QChar c : name) Biff::u16(e, c.unicode());
        e += QByteArray(64 - e.size(), '\0');
        // Length in bytes with the terminating zero, so Workbook gives (8 + 1) * 2 = 18. An unused
        // entry has length 0.
        Biff::u16(e, name.isEmpty() ? 0 : std::uint16_t((name.size() + 1) * 2));
        e += char(type), e += char(1);  // black in the red-black tree
        Biff::u32(e, 0xFFFFFFFF), Biff::u32(e, 0xFFFFFFFF), Biff::u32(e, child);
        e += QByteArray(16 + 4 + 16, '\0');  // class id, state bits, times
        Biff::u32(e, start), Biff::u32(e, size), Biff::u32(e, 0);
        return e;
    };
    // Entry 0 is the root, and its child number 1 is the Workbook entry right after it. It has no
    // data of its own because there is no mini stream.
    file += entry(QStringLiteral("Root Entry"), 5, 1, END_OF_CHAIN, 0);
    // The exact byte size, not the padded one, so a reader knows where the stream ends in its last
    // sector.
    file += entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, first_stream, std::uint32_t(workbook.size()));
    QByteArray unused = entry(QString(), 0, 0xFFFFFFFF, 0, 0);
    // Byte 67 is the colour, after 64 name bytes, 2 length bytes and the type. It is cleared so
    // that an unused entry does not carry the black mark set by the helper.
    unused[67] = 0;
    file += unused + unused;

    file += workbook;
    // Fills the last sector with zeros: 5000 bytes take 10 sectors, so 120 are added.
    file += QByteArray(qsizetype(stream_sectors * SECTOR) - workbook.size(), '\0');
    return file;
}

inline void write_xls(const QString& path, const Document& doc, std::uint64_t item) {
    std::vector<Sheet> sheets = sheets_of(doc, item);
    // Keeps the row index within 16 bits; further rows are dropped from the xls file.
    for (Sheet& sheet : sheets)
        if (sheet.rows.size() > 65535) sheet.rows.resize(65535);
    QByteArray workbook = biff_workbook(sheets);
    // Streams under 4096 bytes would belong in the mini stream, which this writer leaves out:
    // small workbooks get a column of numbers until they are big enough.
    for (int r = 0; workbook.size() < 4096; ++r) {
        std::vector<Cell> row;
        for (int c = 0; c < 6; ++c) row.push_back(Cell{true, QString(), double(r * 6 + c)});
        sheets.back().rows.push_back(row);
        workbook = biff_workbook(sheets);
    }
    write_bytes(path, compound_file(workbook));
}

struct Format {
    // With the leading dot, as it is both compared and appended to file names.
    QString ext;
    void (*write)(const QString&, const Document&, std::uint64_t);
};

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// Each extension used in write_office_tree needs an entry here, since that is where its writer is
// looked up.
inline const std::vector<Format>& bench_formats() {
    static const std::vector<Format> formats = {
        {QStringLiteral(".docx"), &write_docx}, {QStringLiteral(".xlsx"), &write_xlsx}, {QStringLiteral(".xls"), &write_xls},
        {QStringLiteral(".odt"), &write_odt},   {QStringLiteral(".epub"), &write_epub}, {QStringLiteral(".rtf"), &write_rtf},
        {QStringLiteral(".txt"), &write_txt}};
    return formats;
}


// A tree of office documents for the scanner: Word, workbooks, OpenDocument, EPUB and RTF files in
// turn, about 40 to a folder, with text_bytes of text between them (sizes with a long tail).
inline TreeStats write_office_tree(const QString& root, std::int64_t count, std::int64_t text_bytes,
                                   std::uint64_t seed = DEFAULT_SEED) {
    // Repeats every nine files, with docx three times and xlsx twice so that they are the most
    // common. File 10 takes entry 10 % 9 = 1, an xlsx.
    static const char* const extensions[] = {".docx", ".xlsx", ".docx", ".xls", ".odt", ".epub", ".rtf", ".docx", ".xlsx"};
    // The texts do not depend on the seed argument, which only steers folders and names. All
    // documents are held in memory at once, and document i goes into file i.
    const std::vector<Document> documents = make_documents(int(count), text_bytes);
    TreeStats stats;
    Digest digest;
    QString made_folder;
    for (std::int64_t i = 0; i < count; ++i) {
        const QString folder = detail::tree_folder(root, seed ^ 0x6f666669ULL, i);
        // Skips mkpath while consecutive files share a folder. Coming back to an earlier folder is
        // harmless, as mkpath succeeds when the path exists.
        if (folder != made_folder) {
            if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
            made_folder = folder;
        }
        Rng rng(seed, 12, std::uint64_t(i));
        const QString ext = QString::fromLatin1(extensions[i % std::int64_t(std::size(extensions))]);
        // The two-digit number, " 07" for i = 47, keeps 40 consecutive files apart even when the
        // drawn base names are equal.
        const QString path = folder + QLatin1Char('/') + draw_base_name(rng, Family::Document) +
                             QStringLiteral(" %1").arg(i % 40, 2, 10, QLatin1Char('0')) + ext;
        for (const Format& format : bench_formats())
            if (format.ext == ext) format.write(path, documents[std::size_t(i)], std::uint64_t(i));
        // Read from disk once the writer has returned, because the size of a compressed file is
        // not known beforehand.
        const qint64 size = QFileInfo(path).size();
        // Only the part of the path below root enters the digest, so the same tree gives the same
        // value wherever it is placed. The digest covers paths and sizes, not file contents.
        digest.add(path.mid(root.size()));
        digest.add(std::int64_t(size));
        stats.files += 1;
        stats.bytes += size;
    }
    stats.digest = digest.hex();
    return stats;
}

}  // namespace veskar::bench
