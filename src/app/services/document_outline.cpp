/*
 * Produces a short text describing a document's structure, chosen by its file extension. Office
 * formats are opened and counted: sheets with their row and column extent, or Word paragraphs and
 * tables. For PDFs the page count is asked for, and other types get a fixed sentence. For XLSX,
 * only the head of each worksheet part is parsed, while XLS sheets are loaded and DOCX is walked
 * to count its elements. The format functions throw on failure, and document_structure_text turns
 * their exceptions into text.
 */
#include "app/services/document_outline.h"

#include "app/formats/xls_reader.h"
#include "app/formats/xlsx_reader.h"
#include "app/formats/xml_reader.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

namespace veskar::outline {
namespace {

// Both numbers count from 1, so they double as the extent measured from A1: "C3:D10" gives 10 rows
// and 4 columns, not 8 and 2.
struct LastCell {
    qint64 row = 0;
    qint64 column = 0;
};

// The last cell of a range reference such as "A1:D10", "$A$1:$D$10" or "C3"; nothing for a
// reference without both a column and a row.
std::optional<LastCell> last_cell_of(QStringView ref) {
    ref = ref.trimmed();
    // Only the part after the last colon matters; a single cell such as "C3" has no colon and is
    // used whole.
    if (const qsizetype colon = ref.lastIndexOf(QLatin1Char(':')); colon >= 0) ref = ref.mid(colon + 1);
    qsizetype i = 0;
    if (i < ref.size() && ref[i] == QLatin1Char('$')) ++i;
    qint64 column = 0;
    int letters = 0;
    // Reads up to four letters so that a fourth can be seen and refused below; the last XLSX
    // column, XFD, has three.
    for (; i < ref.size() && letters < 4; ++i, ++letters) {
        const char16_t c = ref[i].toUpper().unicode();
        if (c < u'A' || c > u'Z') break;
        // Base 26 without a zero digit: "AB" is 1, then 1 * 26 + 2 = 28.
        column = column * 26 + (c - u'A' + 1);
    }
    if (letters == 0 || letters > 3) return std::nullopt;
    if (i < ref.size() && ref[i] == QLatin1Char('$')) ++i;
    qint64 row = 0;
    int digits = 0;
    for (; i < ref.size(); ++i, ++digits) {
        const char16_t c = ref[i].unicode();
        // Any other character after the column, or a tenth digit, rejects the whole reference,
        // which also keeps the row far from overflowing.
        if (c < u'0' || c > u'9' || digits >= 9) return std::nullopt;
        row = row * 10 + (c - u'0');
    }
    // Column-only references such as "A:D" end here, as does row 0.
    if (digits == 0 || row == 0) return std::nullopt;
    return LastCell{row, column};
}

// Far more than any sheet's head before its cells; past it the sheet counts as declaring nothing.
constexpr qint64 SHEET_HEAD_LIMIT = 16LL * 1024 * 1024;

// The range a sheet declares in its dimension element, read from the start of the sheet's part up
// to where its cells begin, so the size of the sheet does not matter.
std::optional<LastCell> declared_range(const formats::ZipReader& zip, qint64 member) {
    const auto stream = zip.open(member);
    QXmlStreamReader xml;
    qint64 fed = 0;
    for (;;) {
        // The parser starts with no data, so the first readNext already reports a premature end.
        // That error means it needs more input, and parsing resumes after addData; every other
        // error is final.
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                throw Failure(QStringLiteral("XLSX: %1").arg(xml.errorString()));
            // Checked before the next chunk is read, so a part with an endless head costs a
            // bounded amount of reading and yields no range instead of an error.
            if (fed >= SHEET_HEAD_LIMIT) return std::nullopt;
            const QByteArray chunk = stream->read_chunk(16 * 1024);
            if (chunk.isEmpty()) throw Failure(QStringLiteral("XLSX: XML ends early"));
            fed += chunk.size();
            xml.addData(chunk);
            continue;
        }
        if (token == QXmlStreamReader::EndDocument) return std::nullopt;
        // A document type that declares entities is refused before any element could make use of
        // them.
        if (token == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty())
            throw Failure(QStringLiteral("XLSX: entity declarations are refused"));
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        // The dimension element precedes sheetData in a worksheet, so reaching the cells means
        // none was declared.
        if (name == QLatin1String("sheetData")) return std::nullopt;
        // A dimension without a usable ref gives no range either, as last_cell_of returns nothing
        // for an empty reference.
        if (name == QLatin1String("dimension")) return last_cell_of(xml.attributes().value(QLatin1String("ref")));
    }
}

// Expects one line per sheet, since the number of lines is the sheet count shown; an empty list
// gives a count of 0.
QString sheets_text(const QStringList& lines) {
    return QStringLiteral("%1 个Sheet\n").arg(lines.size()) + lines.join(QLatin1Char('\n'));
}

QString sheet_line(const QString& title, qint64 rows, qint64 columns) {
    return QStringLiteral("%1：%2行 x %3列").arg(title).arg(rows).arg(columns);
}

// Word documents use one of two namespaces, the transitional or the strict one, and WordCounter
// accepts both.
const QString WORD_MAIN = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString WORD_MAIN_STRICT = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");

// Counts paragraphs that contain a text element, so blank ones are left out, and every table,
// nested ones included. Paragraphs can nest, as with text boxes, so open ones are kept on a stack.
class WordCounter : public formats::XmlVisitor {
public:
    qint64 paragraphs = 0;
    qint64 tables = 0;

    void start_element(QStringView namespace_uri, QStringView name) override {
        if (namespace_uri != WORD_MAIN && namespace_uri != WORD_MAIN_STRICT) return;
        if (name == QLatin1String("p")) {
            // False until text is found inside. With two nested paragraphs, text in the inner one
            // marks both and adds 2; later text in either finds it marked and adds nothing.
            open_paragraphs_.push_back(false);
        } else if (name == QLatin1String("tbl")) {
            ++tables;
        } else if (name == QLatin1String("t")) {
            // Every open paragraph holds this text; once one is marked, those around it are too.
            for (auto it = open_paragraphs_.rbegin(); it != open_paragraphs_.rend() && !*it; ++it) {
                *it = true;
                ++paragraphs;
            }
        }
    }
    // The characters themselves do not matter; the start of a text element is enough to count its
    // paragraph.
    void leading_text(QStringView) override {}
    void end_element(QStringView namespace_uri, QStringView name) override {
        if (name == QLatin1String("p") && (namespace_uri == WORD_MAIN || namespace_uri == WORD_MAIN_STRICT) &&
            !open_paragraphs_.empty())
            open_paragraphs_.pop_back();
    }

private:
    std::vector<bool> open_paragraphs_;
};

}  // namespace

QString xlsx_outline(const QString& path) {
    // The file is opened twice: the workbook reader supplies the sheet list, the archive gives
    // access to each sheet's raw part.
    formats::XlsxReader workbook(path);
    formats::ZipReader zip(path);
    QStringList lines;
    for (const formats::XlsxReader::Sheet& sheet : workbook.sheets()) {
        // Other kinds of sheet have no rows and columns to show and are left out of the count as
        // well.
        if (sheet.kind != formats::XlsxReader::SheetKind::Worksheet) continue;
        // A sheet without a part name and one whose part is not in the archive both end as -1 and
        // fail the whole outline.
        const qint64 member = sheet.part.isEmpty() ? -1 : zip.find(sheet.part);
        if (member < 0) throw Failure(QStringLiteral("XLSX: the part of sheet %1 is missing").arg(sheet.name));
        const std::optional<LastCell> range = declared_range(zip, member);
        // A sheet without a declared range still gets a line, so it is included in the sheet
        // count.
        lines.append(range ? sheet_line(sheet.name, range->row, range->column)
                           : QStringLiteral("%1：未记录行列范围").arg(sheet.name));
    }
    return sheets_text(lines);
}

QString xls_outline(const QString& path) {
    formats::XlsWorkbook workbook = formats::XlsWorkbook::open(path);
    QStringList lines;
    for (qsizetype i = 0; i < workbook.sheet_names().size(); ++i) {
        // The extent comes from the loaded sheet, not from a declared range. The sheet is local to
        // the loop, so one is released before the next is loaded.
        const formats::XlsSheet sheet = workbook.load_sheet(i);
        lines.append(sheet_line(workbook.sheet_names().at(i), sheet.row_count(), sheet.column_count()));
    }
    return sheets_text(lines);
}

QString docx_outline(const QString& path) {
    const formats::ZipReader zip(path);
    WordCounter counter;
    const auto member = zip.open(QStringLiteral("word/document.xml"));
    // The visitor receives the part chunk by chunk and keeps only its counters and the stack of
    // open paragraphs.
    formats::walk_xml([&] { return member->read_chunk(); }, counter);
    return QStringLiteral("Word正文：%1 段\nWord表格：%2 个").arg(counter.paragraphs).arg(counter.tables);
}

QString structure_failure_text(const QString& message) { return QStringLiteral("结构读取失败：%1").arg(message); }

QString document_structure_text(const QString& path, const MediaExtensions& media) {
    if (!QFileInfo::exists(path)) return QStringLiteral("文件不存在");
    const QString ext = file_extension(path);
    // Covers the formats whose readers throw, so a damaged file yields a readable message in place
    // of its outline.
    try {
        if (ext == QLatin1String(".xlsx") || ext == QLatin1String(".xlsm")) return xlsx_outline(path);
        if (ext == QLatin1String(".xls")) return xls_outline(path);
        if (ext == QLatin1String(".docx")) return docx_outline(path);
    } catch (const std::exception& error) {
        return structure_failure_text(failure_message(error));
    }
    if (ext == QLatin1String(".doc")) return QStringLiteral("旧版 Word 文档：支持文件名和路径检索");
    if (ext == QLatin1String(".pdf")) {
        const int pages = extraction::pdf_page_count(path);
        // A negative page count stands for a PDF that could not be read; 0 is shown as a count.
        return pages >= 0 ? QStringLiteral("PDF：%1 页").arg(pages) : QStringLiteral("PDF：页数无法读取");
    }
    // The sets are tried in this order, so an extension listed in more than one is described by
    // the first that holds it.
    if (media.images.contains(ext)) return QStringLiteral("图片：不做 OCR，仅按文件名和路径检索");
    if (media.videos.contains(ext)) return QStringLiteral("视频：支持入库、分类筛选、按文件名和路径检索");
    if (media.audio.contains(ext)) return QStringLiteral("音乐：支持入库、分类筛选、按文件名和路径检索");
    return QStringLiteral("基础资料文件");
}

}  // namespace veskar::outline
