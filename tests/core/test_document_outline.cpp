// The outlines of the detail panel: workbook sheets with their sizes, Word paragraphs and tables,
// and the structure text chosen by type.

#include "app/formats/zip_archive.h"
#include "app/services/document_outline.h"
#include "app/services/document_outline_loader.h"
#include "support/test_support.h"
#include "xls_builder.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace veskar;
using test::write_file;

namespace {

// The builders below paste these into the parts they write. REL_NS serves twice: as the namespace
// of the r: prefix and as the beginning of relationship types, which end in "/worksheet" or
// "/chartsheet".
const QString SHEET_NS = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString REL_NS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString PKG_NS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString WORD_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Both fields are pasted into the XML without escaping, so they must already be valid there.
// unreadable_documents() uses this to break a sheet on purpose.
struct SheetPart {
    QString name;
    QString body;  // inside <worksheet>; empty for a chart sheet
};

// A workbook whose sheets are worksheets, or chart sheets when their body is empty.
void write_xlsx(const QString& path, const QList<SheetPart>& sheets) {
    formats::ZipWriter zip(path);
    zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
    zip.add(QStringLiteral("_rels/.rels"),
            QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"r1\" Type=\"%2/officeDocument\" "
                           "Target=\"xl/workbook.xml\"/></Relationships>").arg(PKG_NS, REL_NS).toUtf8());
    QString list;
    QString rels;
    // The number i + 1 ties three places together: the sheet's r:id, the relationship's Id and the
    // part's file name. The second sheet, if a chart, is "s2" in both lists and lies in
    // chartsheets/sheet2.xml. If one of them went astray, the sheet could no longer be traced to
    // its part.
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const bool chart = sheets[i].body.isEmpty();
        const QString part = chart ? QStringLiteral("chartsheets/sheet%1.xml").arg(i + 1)
                                   : QStringLiteral("worksheets/sheet%1.xml").arg(i + 1);
        // "%2" stands twice and is filled by one arg(), giving sheetId="2" r:id="s2". The name is
        // put in first, so a name that itself contained "%2" would be changed by the second arg().
        list += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"s%2\"/>").arg(sheets[i].name).arg(i + 1);
        // The target is relative to the xl folder, which is why the part is stored under "xl/"
        // plus the same text.
        rels += QStringLiteral("<Relationship Id=\"s%1\" Type=\"%2/%3\" Target=\"%4\"/>")
                    .arg(i + 1).arg(REL_NS, chart ? QStringLiteral("chartsheet") : QStringLiteral("worksheet"), part);
        zip.add(QStringLiteral("xl/") + part,
                chart ? QStringLiteral("<chartsheet xmlns=\"%1\"/>").arg(SHEET_NS).toUtf8()
                      : QStringLiteral("<?xml version=\"1.0\"?><worksheet xmlns=\"%1\">%2</worksheet>")
                            .arg(SHEET_NS, sheets[i].body).toUtf8());
    }
    // Written after the loop, since only then are the sheet list and the relationships complete.
    zip.add(QStringLiteral("xl/workbook.xml"),
            QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
                .arg(SHEET_NS, REL_NS, list).toUtf8());
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
            QStringLiteral("<Relationships xmlns=\"%1\">%2</Relationships>").arg(PKG_NS, rels).toUtf8());
    // The archive is finished before the function returns, so the caller can read the path
    // straight away.
    zip.close();
}

// Writes just the parts needed to reach the body. The w: and v: prefixes are declared on the root,
// so fragments passed in as body may use both without declaring them.
void write_docx(const QString& path, const QString& body) {
    formats::ZipWriter zip(path);
    zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
    zip.add(QStringLiteral("word/document.xml"),
            QStringLiteral("<?xml version=\"1.0\"?><w:document xmlns:w=\"%1\" "
                           "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>%2</w:body></w:document>")
                .arg(WORD_NS, body).toUtf8());
    zip.close();
}

// Only a null text gives a paragraph with no run at all; an empty but non-null one still gets a
// run with an empty text element. The text is not escaped.
QString paragraph(const QString& text) {
    return text.isNull() ? QStringLiteral("<w:p/>") : QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text);
}

// Takes the cell's content as XML, not as text, so tables can be nested:
// table(table(paragraph(...))).
QString table(const QString& cell) {
    return QStringLiteral("<w:tbl><w:tr><w:tc>%1</w:tc></w:tr></w:tbl>").arg(cell);
}

// Lets a test compare the message of a failure as a value. When nothing is thrown, the marker text
// comes back and the comparison fails visibly. Exceptions other than Failure pass through.
QString failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure_message(failure);  // as a user is told it
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

// The tests share one temporary folder, so each gives its files names that no other uses. The
// "gone" files are never written by any of them, which the checks for a missing file rely on.
class TestDocumentOutline : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Extensions of pictures, videos and music, in that order. They are in small letters with the
    // dot, while the tests also pass names such as a.Jpg.
    outline::MediaExtensions media{{QStringLiteral(".png"), QStringLiteral(".jpg")},
                                   {QStringLiteral(".mp4")},
                                   {QStringLiteral(".mp3")}};

private Q_SLOTS:
    void workbook_outline() {
        const QString path = dir.filePath(QStringLiteral("汇总.xlsx"));
        const QString rows = QStringLiteral("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>");
        write_xlsx(path, {{QStringLiteral("汇总"), QStringLiteral("<dimension ref=\"A1:D10\"/>") + rows},
                          {QStringLiteral("图表"), QString()},
                          {QStringLiteral("明细"), QStringLiteral("<dimension ref=\"A1\"/><sheetData/>")}});
        // A1:D10 ends in row 10 and column D, the fourth, although the sheet holds a single cell.
        // The chart sheet in the middle is left out of both the count and the list: 2 of 3.
        QCOMPARE(outline::xlsx_outline(path), QStringLiteral("2 个Sheet\n汇总：10行 x 4列\n明细：1行 x 1列"));
        QCOMPARE(outline::document_structure_text(path, media),
                 QStringLiteral("2 个Sheet\n汇总：10行 x 4列\n明细：1行 x 1列"));
    }

    // What a sheet's head may hold: the declared range is what counts, not the cells; a sheet
    // without one (or with one that names no cell) says so.
    void declared_ranges() {
        // The one cell lies far outside the declared ranges. If cells were counted, it would show
        // as 500 rows and 702 columns, ZZ being 26 x 26 + 26.
        const QString cells = QStringLiteral("<sheetData><row r=\"500\"><c r=\"ZZ500\"><v>1</v></c></row></sheetData>");
        const QString path = dir.filePath(QStringLiteral("ranges.xlsm"));
        write_xlsx(path, {{QStringLiteral("absolute"), QStringLiteral("<sheetPr><tabColor rgb=\"FF0000\"/></sheetPr>"
                                                                      "<dimension ref=\"$B$2:$AB$70\"/>") + cells},
                          {QStringLiteral("single"), QStringLiteral("<dimension ref=\"c3\"/>")},
                          {QStringLiteral("none"), cells + QStringLiteral("<dimension ref=\"A1:B2\"/>")},
                          {QStringLiteral("columns only"), QStringLiteral("<dimension ref=\"A:D\"/>") + cells},
                          {QStringLiteral("empty"), QStringLiteral("<sheetViews/>")}});
        // The far corner counts, not the span: $B$2:$AB$70 gives 70 rows and 26 + 2 = 28 columns,
        // not 69 and 27. Small letters are accepted, so c3 is 3 by 3. In "none" the range stands
        // after the cells, where it is no longer taken into account.
        QCOMPARE(outline::xlsx_outline(path),
                 QStringLiteral("5 个Sheet\nabsolute：70行 x 28列\nsingle：3行 x 3列\nnone：未记录行列范围\n"
                                "columns only：未记录行列范围\nempty：未记录行列范围"));
    }

    void word_outline() {
        const QString path = dir.filePath(QStringLiteral("报告.docx"));
        // Three paragraphs of text, an empty one, and a table whose one cell holds a paragraph.
        write_docx(path, paragraph(QStringLiteral("一")) + paragraph(QStringLiteral("二")) + paragraph(QString()) +
                             paragraph(QStringLiteral("三")) + table(paragraph(QStringLiteral("格"))));
        // The paragraph inside the table cell is the fourth; the empty one is not counted.
        QCOMPARE(outline::docx_outline(path), QStringLiteral("Word正文：4 段\nWord表格：1 个"));

        // A nested table counts on its own; a text box paragraph counts, and so does the paragraph
        // that holds it; a paragraph with only an empty run does not.
        const QString nested = dir.filePath(QStringLiteral("nested.docx"));
        write_docx(nested, table(table(paragraph(QStringLiteral("内"))) + paragraph(QString())) +
                               QStringLiteral("<w:p><w:r><v:shape><v:textbox><w:txbxContent>") +
                               paragraph(QStringLiteral("框")) +
                               QStringLiteral("</w:txbxContent></v:textbox></v:shape></w:r></w:p><w:p><w:r/></w:p>"));
        // Three paragraphs: the one in the inner table, the one in the text box and the one around
        // that box. The empty paragraph in the outer cell and the one with an empty run are passed
        // over. The outer and inner table make two.
        QCOMPARE(outline::docx_outline(nested), QStringLiteral("Word正文：3 段\nWord表格：2 个"));
    }

    void old_workbook_outline() {
        namespace xls = test::xls;
        // Rows and columns count from zero here, so the label at (4, 2) makes 5 rows and 3
        // columns. The blank at (9, 7) would make it 10 and 8 if formatting counted. The second
        // sheet holds nothing but a blank and so comes to 0 by 0.
        const QByteArray stream = xls::workbook_stream(
            {{QStringLiteral("数据"), xls::number(0, 0, 1) + xls::label(4, 2, QStringLiteral("末")) + xls::blank(9, 7)},
             {QStringLiteral("空表"), xls::blank(3, 3)},
             {QStringLiteral("图"), QByteArray(), 2, xls::CHART}});
        const QString path = dir.filePath(QStringLiteral("旧.xls"));
        write_file(path, xls::xls_file(stream));
        // Formatting alone does not count; chart sheets are not listed.
        QCOMPARE(outline::xls_outline(path), QStringLiteral("2 个Sheet\n数据：5行 x 3列\n空表：0行 x 0列"));
        // The choice by type must lead to the same reader as the direct call.
        QCOMPARE(outline::document_structure_text(path, media), outline::xls_outline(path));
    }

    // The outline functions throw on a document they cannot read, while document_structure_text()
    // turns the failure into a line for the panel. These cases break the files at different
    // depths: the container, a missing part and the XML inside.
    void unreadable_documents() {
        const QString not_zip = dir.filePath(QStringLiteral("假.docx"));
        write_file(not_zip, "this is plain text, not an archive");
        const QString text = outline::document_structure_text(not_zip, media);
        QCOMPARE(text, QStringLiteral("结构读取失败：不是有效的文档"));
        // The same failure taken from the direct call and worded by structure_failure_text() must
        // give the identical line, so both routes to the panel agree.
        QCOMPARE(text, outline::structure_failure_text(failure_of([&] { outline::docx_outline(not_zip); })));

        const QString no_body = dir.filePath(QStringLiteral("空.docx"));
        {
            // The block ends the writer's life before the file is read back.
            formats::ZipWriter zip(no_body);
            zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
        }
        // The archive itself is valid here, so the message has to name the part that is absent.
        QVERIFY(outline::document_structure_text(no_body, media).contains(QStringLiteral("word/document.xml")));

        const QString broken = dir.filePath(QStringLiteral("坏.docx"));
        {
            formats::ZipWriter zip(broken);
            // The elements are never closed, so the part exists but is not well-formed XML.
            zip.add(QStringLiteral("word/document.xml"), "<w:document><w:body>");
        }
        QVERIFY(outline::document_structure_text(broken, media).startsWith(QStringLiteral("结构读取失败：XML")));

        const QString bad_book = dir.filePath(QStringLiteral("坏.xlsx"));
        // The tag lacks its closing "/>", and the builder pastes it in as it is. The workbook and
        // its relationships stay intact, so the failure comes from the sheet alone.
        write_xlsx(bad_book, {{QStringLiteral("s"), QStringLiteral("<dimension ref=\"A1\"")}});
        QVERIFY(outline::document_structure_text(bad_book, media).startsWith(QStringLiteral("结构读取失败：XLSX")));
        const QString bad_xls = dir.filePath(QStringLiteral("坏.xls"));
        // 600 equal letters are no workbook in any form. Only the common beginning of the message
        // is checked, not the reason that follows it.
        write_file(bad_xls, QByteArray(600, 'x'));
        QVERIFY(outline::document_structure_text(bad_xls, media).startsWith(QStringLiteral("结构读取失败：")));
    }

    void structure_text_by_type() {
        // The files in this table hold a single "x", so these texts come from the extension alone.
        // For a.PDF the same content makes the page count unreadable, which gives its own wording.
        const QList<std::pair<QString, QString>> cases = {
            {QStringLiteral("a.doc"), QStringLiteral("旧版 Word 文档：支持文件名和路径检索")},
            {QStringLiteral("a.PDF"), QStringLiteral("PDF：页数无法读取")},
            {QStringLiteral("a.Jpg"), QStringLiteral("图片：不做 OCR，仅按文件名和路径检索")},
            {QStringLiteral("a.mp4"), QStringLiteral("视频：支持入库、分类筛选、按文件名和路径检索")},
            {QStringLiteral("a.mp3"), QStringLiteral("音乐：支持入库、分类筛选、按文件名和路径检索")},
            {QStringLiteral("a.csv"), QStringLiteral("基础资料文件")},
            {QStringLiteral("a.odt"), QStringLiteral("基础资料文件")},
            {QStringLiteral("a.txt"), QStringLiteral("基础资料文件")},
            {QStringLiteral("noext"), QStringLiteral("基础资料文件")},
        };
        for (const auto& [name, expected] : cases) {
            const QString path = dir.filePath(name);
            // The file has to exist, because a missing one gets another answer whatever its type.
            write_file(path, "x");
            QCOMPARE(outline::document_structure_text(path, media), expected);
        }
        // A missing file is reported as such and not as a structure that could not be read, even
        // for a type that would otherwise be opened.
        QCOMPARE(outline::document_structure_text(dir.filePath(QStringLiteral("gone.xlsx")), media),
                 QStringLiteral("文件不存在"));
        // The extension decides in any letter case: a workbook named in capitals is read as one.
        const QString upper = dir.filePath(QStringLiteral("BOOK.XLSX"));
        write_xlsx(upper, {{QStringLiteral("s"), QStringLiteral("<dimension ref=\"A1:B3\"/>")}});
        QCOMPARE(outline::document_structure_text(upper, media), QStringLiteral("1 个Sheet\ns：3行 x 2列"));
    }

    // Large documents are read in the background; only the latest request's text arrives.
    void loader() {
        const QString first = dir.filePath(QStringLiteral("first.xlsx"));
        const QString second = dir.filePath(QStringLiteral("second.docx"));
        const QString plain = dir.filePath(QStringLiteral("plain.txt"));
        write_xlsx(first, {{QStringLiteral("s"), QStringLiteral("<dimension ref=\"A1:B3\"/>")}});
        write_docx(second, paragraph(QStringLiteral("一")));
        write_file(plain, "x");

        outline::DocumentOutlineLoader loader(media);
        // Attached before the first request, so a signal sent at any point of the test is counted.
        QSignalSpy ready(&loader, &outline::DocumentOutlineLoader::ready);
        // Small files are read at once.
        QCOMPARE(loader.request(first), QStringLiteral("1 个Sheet\ns：3行 x 2列"));
        // An answer given directly must leave no work pending behind it.
        QVERIFY(!loader.busy());

        // With a limit of 0 no document with content is small enough to be read directly, so first
        // and second now go to the worker.
        loader.set_inline_limit(0);
        QCOMPARE(loader.request(plain), QStringLiteral("基础资料文件"));  // nothing to read
        QCOMPARE(loader.request(dir.filePath(QStringLiteral("gone.xls"))), QStringLiteral("文件不存在"));
        // Read on the worker; a quick read still answers at once, and nothing follows.
        loader.set_wait_ms(5000);
        // The request itself waits up to 5000 ms for the worker and returns the text, which is far
        // more than this small file needs.
        QCOMPARE(loader.request(second), QStringLiteral("Word正文：1 段\nWord表格：0 个"));
        loader.wait();
        // Lets the event loop run for a moment. A signal still queued from the worker would be
        // delivered here, so the count of 0 below means that none was sent.
        QTest::qWait(20);
        QCOMPARE(ready.size(), 0);

        // Without waiting, the text comes through ready(), and only the latest request's does.
        loader.set_wait_ms(0);
        loader.request(first);
        // The returned value is present if the worker had finished by the time of the check, and
        // absent if the text will come through ready(). Either may happen with a wait of 0, so the
        // checks below branch on it.
        const std::optional<QString> latest = loader.request(second);
        // Exactly one of the two holds: either the text was returned, or the loader is still busy
        // with it.
        QCOMPARE(loader.busy(), !latest);
        loader.wait();
        if (latest) {
            QCOMPARE(*latest, QStringLiteral("Word正文：1 段\nWord表格：0 个"));  // the worker beat the check
        } else {
            // The signal needs the event loop to be delivered, even though the worker has already
            // finished. It carries the path first and the text second, so the receiver can tell
            // which file the text belongs to.
            QTRY_COMPARE(ready.size(), 1);
            QCOMPARE(ready.at(0).at(0).toString(), second);
            QCOMPARE(ready.at(0).at(1).toString(), QStringLiteral("Word正文：1 段\nWord表格：0 个"));
        }
        QTest::qWait(20);
        // Checked again after more events have run: a late signal for the replaced first request
        // would raise the count.
        QCOMPARE(ready.size(), latest ? 0 : 1);
        QVERIFY(!loader.busy());
        // Emptied so that the count at the end speaks only of the forgotten request.
        ready.clear();

        // A request forgotten (the panel cleared, or showing several files) delivers nothing.
        loader.request(first);
        // The loader stops being busy at once, even if the worker is still reading. The wait and
        // the event loop below then give a late result the chance to show up, and none may.
        loader.forget();
        QVERIFY(!loader.busy());
        loader.wait();
        QTest::qWait(20);
        QCOMPARE(ready.size(), 0);
    }
};

// The loader's signals need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDocumentOutline)
#include "test_document_outline.moc"
