// XML walking and the archive formats: OpenDocument, EPUB and docx.

#include "app/formats/xml_reader.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/utils/text.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QStringDecoder>
#include <QTest>

#include <utility>

using namespace veskar;
using namespace veskar::extraction;

// ContentEntries is a column type in the data tables below, and QTest stores column values through
// Qt's metatype system.
Q_DECLARE_METATYPE(veskar::ContentEntries)

namespace {

using Members = QList<std::pair<QString, QByteArray>>;

// Binds the w: prefix. Without it a document fails as ill-formed, as the "unbound prefix" row in
// rejected_xml_data shows.
const QByteArray W_NS = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Wraps body markup in a complete word/document.xml. The body goes in unescaped, so callers decide
// whether the result is well-formed.
QByteArray word_document(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " + W_NS + "><w:body>" + body +
           "</w:body></w:document>";
}

QByteArray paragraph(const QByteArray& runs) { return "<w:p>" + runs + "</w:p>"; }
// The text is not escaped, which lets ill_formed_past_a_long_text put raw markup and stray bytes
// inside a text element. The preserve attribute marks leading and trailing blanks such as the one
// in " world" as significant.
QByteArray run(const QByteArray& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
QByteArray cell(const QByteArray& content) { return "<w:tc>" + content + "</w:tc>"; }
// Puts all the given cells in one row. A table built here can itself be passed to cell(), which is
// how the nested cases are made.
QByteArray table(const QByteArray& cells) { return "<w:tbl><w:tr>" + cells + "</w:tr></w:tbl>"; }

// Declares the office, text and table prefixes on the document element, so a body may use these
// three and no other.
QByteArray odf_content(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
           "<office:body>" + body + "</office:body></office:document-content>";
}

// The head holds the title "T", so each chapter built here yields text that starts with "T". The
// document type declares no entities, which makes &nbsp; an error in a body. The declaration can
// be replaced to claim another encoding than the bytes have.
QByteArray xhtml(const QByteArray& body, const QByteArray& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") {
    return declaration + "\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>" +
           body + "</body></html>";
}

// Records what the reader reports, as one line per event.
class EventLog : public formats::XmlVisitor {
public:
    QStringList events;
    void start_element(QStringView ns, QStringView name) override {
        // Only start events carry the namespace URI, in braces. End events log the bare local
        // name, so <x:a> gives "<{urn:x}a>" and later "</a>".
        events << QStringLiteral("<%1%2>").arg(ns.isEmpty() ? QString() : QStringLiteral("{%1}").arg(ns), name);
    }
    void leading_text(QStringView text) override { events << text.toString(); }
    void end_element(QStringView, QStringView name) override { events << QStringLiteral("</%1>").arg(name); }
};

}  // namespace

// Data-driven tests come in pairs: QTest calls name_data() to fill the table, then name() once for
// each row. All tests share one temporary directory, so an archive name used again refers to the
// same path, and "missing.docx" must never be created by any of them.
class TestExtractDocuments : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Writes the members in the order given, which matters because the EPUB tests expect entries
    // in archive order. The writer is closed before the path is returned because a zip archive's
    // directory comes at its end, and a reader needs it to find the members.
    QString zip(const QString& name, const Members& members) {
        const QString path = dir.filePath(name);
        formats::ZipWriter writer(path);
        for (const auto& [member, data] : members) writer.add(member, data);
        writer.close();
        return path;
    }

private Q_SLOTS:
    // Leading text is what stands between a start tag and the element's first child, or its end
    // tag if it has no child. The pieces are joined in document order with single spaces, and runs
    // of white space shrink to one.
    void leading_text_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("text");
        QTest::newRow("text after a child is not collected")
            << QByteArray("<p>first <span>inner</span> after</p>") << "first inner";
        // Here a gives 1, b gives 2, c gives 3 and d gives 4. The x follows c inside b and the y
        // follows d inside a, so both are dropped.
        QTest::newRow("document order") << QByteArray("<a>1<b>2<c>3</c>x</b><d>4</d>y</a>") << "1 2 3 4";
        // The two numeric references, one hexadecimal and one decimal, become 中 and 文. Inside
        // CDATA nothing is decoded, so <b>&amp; stays as it is written.
        QTest::newRow("references and CDATA decoded")
            << QByteArray("<a>x &amp; &lt;&#x4E2D;&#25991;<![CDATA[<b>&amp;]]></a>") << QStringLiteral("x & <中文<b>&amp;");
        // Only a child element ends the leading text. Comments and instructions are passed over,
        // and the parts around them join without a space.
        QTest::newRow("comment and instruction do not split text") << QByteArray("<a>x<!-- c -->y<?pi z?>z</a>") << "xyz";
        QTest::newRow("white space only elements skipped")
            << QByteArray("<a>\n  <b> \t</b>\n  <c>\r\n  two\r\n  words  </c>\n</a>") << "two words";
        QTest::newRow("attributes are not text") << QByteArray("<a title=\"no\">yes</a>") << "yes";
        // A well-formed document without text gives an empty string, whereas empty input is an
        // error, as rejected_xml_data has it.
        QTest::newRow("empty document element") << QByteArray("<a/>") << "";
        QTest::newRow("declared encoding honoured")
            << QByteArray("<?xml version=\"1.0\" encoding=\"GB18030\"?><a>\xd6\xd0\xce\xc4</a>") << QStringLiteral("中文");
        QTest::newRow("latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>")
                                 << QStringLiteral("café");
        // The length is given because the data holds zero bytes, at which a plain C string would
        // end. It is 2 bytes for the mark and 8 characters of 2 bytes each, 18 in all.
        QTest::newRow("utf-16 with byte order mark") << QByteArray("\xff\xfe<\0a\0>\0x\0<\0/\0a\0>\0", 18) << "x";
        // Naming an external DTD is accepted as long as the document needs nothing from it. The
        // matching row in rejected_xml_data uses an entity and fails.
        QTest::newRow("external DTD without entity use")
            << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                          "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html><p>t</p></html>")
            << "t";
    }
    void leading_text() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, text);
        // Only the row that needs the decoder is skipped. The other rows still run on such a
        // build.
        if (xml.contains("encoding=\"GB18030\"") && !QStringDecoder("GB18030").isValid())
            QSKIP("this Qt has no GB18030 decoder (built without ICU): the XML reader refuses the declaration");
        QCOMPARE(xml_leading_text(xml), text);
    }

    // A QString is already decoded, so the encoding in its declaration no longer describes the
    // data and must not be applied. That is also why this test needs no check for a GB18030
    // decoder.
    void text_input_ignores_declared_encoding() {
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"GB18030\"?><a>中文</a>");
        QCOMPARE(xml_leading_text(xml), QStringLiteral("中文"));
    }

    // The 2 and the 3 are missing from the events because each follows a child element. Elements
    // without leading text, here r and b, report no text event at all, and "1" is reported before
    // <b> opens.
    void events_in_document_order() {
        EventLog log;
        formats::walk_xml(QByteArray("<r xmlns:x=\"urn:x\"><x:a>1<b/>2</x:a>3</r>"), log);
        QCOMPARE(log.events, (QStringList{"<r>", "<{urn:x}a>", "1", "<b>", "</b>", "</a>", "</r>"}));
    }

    void rejected_xml_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("mismatched tags") << QByteArray("<a><b></a></b>");
        // Nothing is wrong until the input runs out, so the reader has to check for open elements
        // at the end and not just stop.
        QTest::newRow("unclosed") << QByteArray("<a><b>text");
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("text after root") << QByteArray("<a/>tail");
        QTest::newRow("unbound prefix") << QByteArray("<x:a/>");
        QTest::newRow("control character") << QByteArray("<a>\x01</a>");
        // XML predefines only amp, lt, gt, apos and quot. The HTML name nbsp is undeclared here.
        QTest::newRow("undeclared entity") << QByteArray("<a>x&nbsp;y</a>");
        // The external DTD is not consulted for the entity, and the reference must fail instead of
        // vanishing silently from the text.
        QTest::newRow("undeclared entity under external DTD")
            << QByteArray("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                          "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html>x&nbsp;y</html>");
        QTest::newRow("document type inside an element") << QByteArray("<a><!DOCTYPE a>x</a>");
        QTest::newRow("two document types") << QByteArray("<!DOCTYPE a><!DOCTYPE a><a/>");
        QTest::newRow("unsupported encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"no-such\"?><a/>");
        // Each entity from l1 to l9 refers ten times to the one before it, so &l9; would expand to
        // 10^9 copies of "ha", which is 2 * 10^9 characters.
        QByteArray laughs = "<!DOCTYPE a [<!ENTITY l0 \"ha\">";
        for (int i = 1; i < 10; ++i)
            laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">").arg(i).arg(i - 1).toUtf8();
        QTest::newRow("entity bomb") << QByteArray(laughs + "]><a>&l9;</a>");
        // A single harmless entity is refused as well, so the refusal does not depend on how large
        // the expansion is.
        QTest::newRow("declared entity") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
    }
    void rejected_xml() {
        QFETCH(QByteArray, xml);
        QVERIFY_THROWS_EXCEPTION(std::exception, xml_leading_text(xml));
    }

    // A walker that called itself for each child would need 200000 nested calls here. The depth
    // must stay within formats::MAX_DEPTH, or the document is refused for its nesting.
    void deep_nesting_needs_no_recursion() {
        const int depth = 200000;
        QByteArray xml;
        for (int i = 0; i < depth; ++i) xml += "<e>";
        xml += "deep";
        for (int i = 0; i < depth; ++i) xml += "</e>";
        QCOMPARE(xml_leading_text(xml), QStringLiteral("deep"));
        // Removes the last "</e>", which leaves the outermost element open. The text has been seen
        // by then, yet the call must throw and not return it.
        xml.chop(4);
        QVERIFY_THROWS_EXCEPTION(std::exception, xml_leading_text(xml));
    }

    // Expected lists are empty both for documents without text and for those that cannot be read,
    // since extract_content_entries reports neither as an error.
    void open_document_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Members>("members");
        QTest::addColumn<ContentEntries>("expected");
        // The word "lost" follows the span inside the paragraph, so the leading text rule drops it
        // here too.
        QTest::newRow("text with span")
            << "a.odt"
            << Members{{"mimetype", "application/vnd.oasis.opendocument.text"},
                       {"content.xml", odf_content("<office:text><text:h>Title</text:h><text:p>plain <text:span>span</text:span> "
                                                   "lost</text:p></office:text>")}}
            << ContentEntries{{LABEL_OPEN_DOCUMENT, "Title plain span"}};
        // The upper-case suffix is recognised, and the archive is read although it has no mimetype
        // member.
        QTest::newRow("spreadsheet cells")
            << "b.ODS"
            << Members{{"content.xml", odf_content("<office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
                                                   "<table:table-cell><text:p>1</text:p></table:table-cell>"
                                                   "<table:table-cell><text:p>二</text:p></table:table-cell>"
                                                   "</table:table-row></table:table></office:spreadsheet>")}}
            << ContentEntries{{LABEL_OPEN_DOCUMENT, QStringLiteral("1 二")}};
        // A document without text gives no entry at all, not an entry with an empty text.
        QTest::newRow("no text") << "c.odp" << Members{{"content.xml", odf_content("<office:presentation/>")}} << ContentEntries{};
        // Text in a member other than content.xml is not picked up.
        QTest::newRow("no content.xml") << "d.odt" << Members{{"styles.xml", odf_content("<office:text>x</office:text>")}}
                                        << ContentEntries{};
        QTest::newRow("malformed content.xml") << "e.odt" << Members{{"content.xml", "<office:document-content>"}}
                                               << ContentEntries{};
    }
    void open_document() {
        QFETCH(QString, name);
        QFETCH(Members, members);
        QFETCH(ContentEntries, expected);
        QCOMPARE(extract_content_entries(zip(name, members)), expected);
    }

    void not_an_archive() {
        for (const QString name : {"x.odt", "x.docx", "x.epub", "x.ods"}) {
            const QString path = dir.filePath(name);
            // The content starts with the signature of a zip member header, so a test of the first
            // four bytes alone would take it for an archive.
            test::write_file(path, "PK\x03\x04 this is not really a zip archive");
            QVERIFY(extract_content_entries(path).isEmpty());
        }
        // Uses the file left by the loop. The format's own function throws, while
        // extract_content_entries turns the same failure into an empty list.
        QVERIFY_THROWS_EXCEPTION(std::exception, extract_docx_entries(dir.filePath("x.docx")));
        QVERIFY(extract_content_entries(dir.filePath("missing.docx")).isEmpty());
    }

    // Chapters are chosen by suffix, whatever its case, and come in archive order, so ch2 precedes
    // ch1. The package file and the style sheet give nothing although both hold text. A label
    // keeps only the member's file name, without its directories.
    void epub() {
        const Members members = {
            {"mimetype", "application/epub+zip"},
            {"META-INF/container.xml",
             "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
             "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
             "</rootfiles></container>"},
            {"OEBPS/content.opf", "<package><metadata><title>Not read</title></metadata></package>"},
            {"OEBPS/style.css", "p { color: red }"},
            {"OEBPS/text/ch2.xhtml", xhtml("<h1>Two</h1><p>Second <em>chapter</em> rest</p>")},
            {"OEBPS/text/ch1.XHTML", xhtml("<p>First</p>")},
            // Read as UTF-8 whatever it declares: the GB18030 bytes drop out, the ASCII stays.
            {"OEBPS/gb.html", xhtml("<p>\xd6\xd0\xce\xc4 ABC</p>", "<?xml version=\"1.0\" encoding=\"GB18030\"?>")},
            {"OEBPS/notes.htm", xhtml("<p>  </p>")},
            {"OEBPS/extra.xml", "<display_options><option name=\"fixed\">true</option></display_options>"},
        };
        // "rest" is missing because it follows the em element, and notes.htm still gives an entry
        // because its title holds "T".
        QCOMPARE(extract_content_entries(zip("book.epub", members)),
                 (ContentEntries{{LABEL_EPUB_PREFIX + "ch2.xhtml", "T Two Second chapter"},
                                 {LABEL_EPUB_PREFIX + "ch1.XHTML", "T First"},
                                 {LABEL_EPUB_PREFIX + "gb.html", "T ABC"},
                                 {LABEL_EPUB_PREFIX + "notes.htm", "T"},
                                 {LABEL_EPUB_PREFIX + "extra.xml", "true"}}));
        // The expectations above are built from the constant itself, so only this line would
        // notice a change to it. The last character is the full-width colon, U+FF1A.
        QCOMPARE(LABEL_EPUB_PREFIX, QStringLiteral("EPUB\uff1a"));
    }

    // The good chapter before the bad one is not kept either: a book yields all its entries or
    // none.
    void epub_with_one_bad_chapter_gives_nothing() {
        const Members members = {
            {"OEBPS/ch1.xhtml", xhtml("<p>Good</p>")},
            {"OEBPS/ch2.xhtml", xhtml("<p>Bad &nbsp; entity</p>")},
            {"OEBPS/ch3.xhtml", xhtml("<p>Also good</p>")},
        };
        const QString path = zip("bad.epub", members);
        QVERIFY_THROWS_EXCEPTION(std::exception, extract_epub_entries(path));
        QVERIFY(extract_content_entries(path).isEmpty());
    }

    // One document stores a bounded amount whatever its number of members: entries beyond the
    // entry limit are dropped, and the entry that reaches the character limit is cut there.
    void epub_within_document_limits() {
        Members small;
        for (int i = 0; i < DOCUMENT_ENTRY_LIMIT + 500; ++i)
            small.append({QStringLiteral("c%1.xhtml").arg(i), xhtml("<p>c" + QByteArray::number(i) + "</p>")});
        const ContentEntries many = extract_content_entries(zip("many.epub", small));
        QCOMPARE(many.size(), DOCUMENT_ENTRY_LIMIT);
        // The entries kept are the first ones, so the last has the index DOCUMENT_ENTRY_LIMIT - 1.
        // These chapters are short, so that the number of entries stops the extraction and not the
        // number of characters.
        QCOMPARE(many.last(), (ContentEntry{LABEL_EPUB_PREFIX + QStringLiteral("c%1.xhtml").arg(DOCUMENT_ENTRY_LIMIT - 1),
                                            QStringLiteral("T c%1").arg(DOCUMENT_ENTRY_LIMIT - 1)}));

        Members large = {{"a.xhtml", xhtml("<p>a</p>")}};
        // With n for this quotient and L for CONTENT_TEXT_LIMIT, "T a" takes 3 characters, n - 1
        // long chapters take L each and the last gets L - 3, which makes n * L. The checks below
        // therefore need DOCUMENT_TEXT_LIMIT to be a multiple of CONTENT_TEXT_LIMIT.
        const int full_entries = int(DOCUMENT_TEXT_LIMIT / CONTENT_TEXT_LIMIT);
        for (int i = 0; i < full_entries + 5; ++i)
            large.append({QStringLiteral("l%1.xhtml").arg(i), xhtml("<p>" + QByteArray(CONTENT_TEXT_LIMIT + 10, 'x') + "</p>")});
        const ContentEntries long_ones = extract_content_entries(zip("large.epub", large));
        QCOMPARE(long_ones.size(), full_entries + 1);
        qsizetype stored = 0;
        // Counts the stored form of each entry, since the document limit applies to what is
        // stored.
        for (const ContentEntry& entry : long_ones) stored += code_point_count(stored_content_text(entry.text));
        QCOMPARE(stored, DOCUMENT_TEXT_LIMIT);
        QCOMPARE(long_ones.last().text.size(), CONTENT_TEXT_LIMIT - 3);  // "T a" came first
    }

    // The body entry joins the runs of a paragraph directly and puts one space between paragraphs.
    // The table entry puts a space between all text elements. Both leave out what is empty or
    // blank.
    void docx_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ContentEntries>("expected");
        QTest::newRow("runs of a word join up")
            << QByteArray(paragraph(run("Hel") + run("lo") + run(" world")) + paragraph("") + paragraph(run("  ")) +
                          paragraph(run("Next")))
            << ContentEntries{{LABEL_WORD_BODY, "Hello world Next"}};
        // The two runs show the difference: the body gives "Name" and the table "Na me".
        // Paragraphs in cells count towards the body as well.
        QTest::newRow("text only in a table gives both entries")
            << table(cell(paragraph(run("Na") + run("me"))) + cell(paragraph(run("Value"))))
            << ContentEntries{{LABEL_WORD_BODY, "Name Value"}, {LABEL_WORD_TABLES, "Na me Value"}};
        // The outer table contributes "outer inner after", the nested one then "inner" again, and
        // the last one "second". In the body each of these paragraphs appears once, since none
        // lies inside another.
        QTest::newRow("nested table counted inside and by itself")
            << QByteArray(paragraph(run("Intro")) +
                          table(cell(paragraph(run("outer"))) + cell(table(cell(paragraph(run("inner")))) + paragraph(run("after")))) +
                          table(cell(paragraph(run("second")))))
            << ContentEntries{{LABEL_WORD_BODY, "Intro outer inner after second"},
                              {LABEL_WORD_TABLES, "outer inner after inner second"}};
        // The outer paragraph takes in the boxed text where it occurs, "Before" + "Boxed" + "
        // after", and the inner paragraph then follows with its own text. The order is that of the
        // start tags, although the inner paragraph ends first.
        QTest::newRow("text box paragraph inside a paragraph")
            << paragraph(run("Before") +
                         "<w:r><w:pict><w:txbxContent>" + paragraph(run("Boxed")) + "</w:txbxContent></w:pict></w:r>" +
                         run(" after"))
            << ContentEntries{{LABEL_WORD_BODY, "BeforeBoxed after Boxed"}};
        // An element named t counts only in the Word namespace, so a match on the local name alone
        // would let "not word" through.
        QTest::newRow("empty text elements and other namespaces")
            << QByteArray(paragraph("<w:r><w:t/></w:r><w:r><w:t></w:t></w:r>" + run("x") +
                                    "<w:r><t xmlns=\"urn:other\">not word</t></w:r>") +
                          table(cell(paragraph("<w:r><w:t/></w:r>" + run("y")))))
            << ContentEntries{{LABEL_WORD_BODY, "x y"}, {LABEL_WORD_TABLES, "y"}};
        QTest::newRow("only a text element's leading text")
            << paragraph("<w:r><w:t>lead<w:x/>tail</w:t></w:r>") << ContentEntries{{LABEL_WORD_BODY, "lead"}};
        QTest::newRow("no text") << QByteArray("<w:sectPr/>") << ContentEntries{};
        QTest::newRow("empty table") << table(cell(paragraph(""))) << ContentEntries{};
    }
    // Each row runs twice, once on the bare XML and once through a whole archive, and both ways
    // must agree.
    void docx() {
        QFETCH(QByteArray, body);
        QFETCH(ContentEntries, expected);
        QCOMPARE(docx_document_entries(word_document(body)), expected);
        QCOMPARE(extract_content_entries(zip("doc.docx", {{"[Content_Types].xml", "<Types/>"},
                                                          {"word/document.xml", word_document(body)}})),
                 expected);
    }

    // A missing word/document.xml is an error for extract_docx_entries, not an empty document.
    void docx_without_document_part() {
        const QString path = zip("nodoc.docx", {{"word/styles.xml", "<w:styles " + W_NS + "/>"}});
        QVERIFY_THROWS_EXCEPTION(std::exception, extract_docx_entries(path));
        QVERIFY(extract_content_entries(path).isEmpty());
    }

    void long_documents_store_what_the_whole_text_gives() {
        QByteArray runs, cells, odf_paragraphs;
        QString words;
        for (int i = 0; i < 5000; ++i) {
            const QByteArray word = "w" + QByteArray::number(i);
            runs += paragraph(run(word + " "));
            // No blank follows the word here, unlike in the paragraphs above, because the table
            // text separates its elements by itself.
            cells += cell(paragraph(run(word)));
            odf_paragraphs += "<text:p>" + word + "</text:p>";
            words += QString::fromLatin1(word) + QLatin1Char(' ');
        }
        const QString expected = stored_content_text(words);
        // Proves that the words are long enough to be cut. If they fitted, the comparisons below
        // would say nothing about stopping early.
        QCOMPARE(code_point_count(expected), CONTENT_TEXT_LIMIT);
        const ContentEntries docx = docx_document_entries(word_document(runs + table(cells)));
        QCOMPARE(docx.size(), 2);
        // The paragraphs in the table belong to the body too, so the body text is the word list
        // twice and the table text the list once.
        QCOMPARE(stored_content_text(docx.at(0).text), stored_content_text(words + words));
        QCOMPARE(stored_content_text(docx.at(1).text), expected);

        const QByteArray content = odf_content("<office:text>" + odf_paragraphs + "</office:text>");
        QCOMPARE(stored_content_text(xml_leading_text(content)), expected);
        // Reading past what is stored still has to see the whole document.
        QVERIFY_THROWS_EXCEPTION(std::exception, xml_leading_text(content.chopped(5)));
        // Cutting 5 bytes damages only the end tag of the document element, far behind the text
        // that is kept.
        QVERIFY_THROWS_EXCEPTION(std::exception, docx_document_entries(word_document(runs).chopped(5)));
    }

    // Past the text that is kept, the rest of a long text node does not reach the parser, but what
    // makes the document ill-formed there still fails it, as reading the whole of it does.
    void ill_formed_past_a_long_text_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("control character") << QByteArray("\x01");
        // A vertical tab is not white space in XML and is not allowed at all, so a reader that
        // skips blanks must not skip it with them.
        QTest::newRow("vertical tab in white space") << QByteArray(100, ' ') + "\x0b";
        QTest::newRow("byte that is not UTF-8") << QByteArray("\xff");
        // These two bytes would encode U+0000 in a longer form than needed, which UTF-8 forbids.
        // The next row encodes U+D800, half of a surrogate pair.
        QTest::newRow("overlong form") << QByteArray("\xc0\x80");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("undeclared entity") << QByteArray("&nbsp;");
        QTest::newRow("bare ampersand") << QByteArray("& ");
        QTest::newRow("reference to a refused character") << QByteArray("&#0;");
        // Plain text may not contain this sequence. The text before it holds "]]" without the
        // closing bracket, which is allowed and must pass.
        QTest::newRow("]]> in text") << QByteArray("]]>");
        QTest::newRow("-- inside a comment") << QByteArray("<!-- a -- b -->");
        QTest::newRow("comment that does not end") << QByteArray("<!-- open");
    }
    void ill_formed_past_a_long_text() {
        QFETCH(QByteArray, tail);
        // After the long run come constructs that look close to errors but are valid: a predefined
        // entity, "]]" and a numeric reference. They must not be refused.
        const QByteArray text = QByteArray(25000, 'x') + " y &amp; z ]] &#x4E2D; ";
        const auto odf = [&](const QByteArray& inside) { return odf_content("<text:p>" + text + inside + "</text:p>"); };
        const auto word = [&](const QByteArray& inside) { return word_document(paragraph(run(text + inside))); };
        // With an empty tail both documents have to succeed, which shows that the failures below
        // come from the tail and not from the text around it. It also confirms that the text is
        // longer than what is kept.
        QCOMPARE(code_point_count(stored_content_text(xml_leading_text(odf(QByteArray())))), CONTENT_TEXT_LIMIT);
        QCOMPARE(docx_document_entries(word(QByteArray())).size(), 1);
        QVERIFY_THROWS_EXCEPTION(std::exception, xml_leading_text(odf(tail)));
        QVERIFY_THROWS_EXCEPTION(std::exception, docx_document_entries(word(tail)));
    }

    // The parser must not take the end of the bytes at hand for the end of the document: what
    // follows the root element decides whether the document is well-formed.
    void content_after_the_root_element_data() {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("well_formed");
        QTest::newRow("line break") << QByteArray("\n") << true;
        QTest::newRow("comment") << QByteArray("<!-- note -->") << true;
        QTest::newRow("processing instruction") << QByteArray("<?pi x?>") << true;
        QTest::newRow("text") << QByteArray("tail") << false;
        QTest::newRow("second root") << QByteArray("<b/>") << false;
        QTest::newRow("comment that does not end") << QByteArray("<!-- open") << false;
        QTest::newRow("instruction that does not end") << QByteArray("<?pi") << false;
    }
    void content_after_the_root_element() {
        QFETCH(QByteArray, after);
        QFETCH(bool, well_formed);
        const QByteArray root = "<a>" + QByteArray(70000, 'x') + "</a>";
        const QByteArray xml = root + after;
        // Chunks that end with the root element, small ones, and one for everything.
        for (const qsizetype chunk : {root.size(), qsizetype(7), xml.size() + 1}) {
            qsizetype at = 0;
            const formats::XmlChunks chunks = [&] {
                // While inside the root element a piece is cut at its end, so none runs on into
                // what follows. The reader thus reaches a point where the bytes it has form a
                // complete document. Past the end of the data mid() returns an empty array, which
                // tells the reader that the input is over.
                const QByteArray piece = xml.mid(at, at < root.size() ? std::min(chunk, root.size() - at) : chunk);
                at += piece.size();
                return piece;
            };
            EventLog log;
            if (well_formed) {
                formats::walk_xml(chunks, log);
                // The three events are the start, the text and the end. The 70000 characters
                // arrive in one leading_text call even when read 7 bytes at a time, and whatever
                // follows the root reports nothing.
                QCOMPARE(log.events.size(), 3);
            } else {
                QVERIFY_THROWS_EXCEPTION(std::exception, formats::walk_xml(chunks, log));
            }
        }
    }

    // Deep nesting costs the parser memory per level, so past a limit a document is refused.
    void nesting_past_the_limit_refused() {
        // The x sits in the innermost element, so the text is found only if all levels are
        // entered. Testing MAX_DEPTH and MAX_DEPTH + 1 pins the limit from both sides.
        const auto nested = [](int depth) { return QByteArray("<e>").repeated(depth) + "x" + QByteArray("</e>").repeated(depth); };
        QCOMPARE(xml_leading_text(nested(formats::MAX_DEPTH)), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(std::exception, xml_leading_text(nested(formats::MAX_DEPTH + 1)));
    }

    // Nested paragraphs and tables repeat the text of what they hold; around the stored length
    // the entries still hold what joining every paragraph's and table's whole text gives.
    void docx_nesting_around_the_stored_limit_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("paragraphs");  // every paragraph's whole text, in the order they start
        QTest::addColumn<QStringList>("tables");
        // A text box is how a paragraph comes to lie inside another one in these documents.
        const auto box = [](const QByteArray& paragraphs) {
            return "<w:r><w:pict><w:txbxContent>" + paragraphs + "</w:txbxContent></w:pict></w:r>";
        };
        const QByteArray x30(30000, 'x'), x10(10000, 'x'), x8(8000, 'x'), x5(5000, 'x');
        const QString s30 = QString::fromLatin1(x30), s10 = QString::fromLatin1(x10), s8 = QString::fromLatin1(x8),
                      s5 = QString::fromLatin1(x5);
        QTest::newRow("the outer paragraph alone fills the entry")
            << QByteArray(paragraph(run(x30) + box(paragraph(run("inner")))) + paragraph(run("next")))
            << QStringList{s30 + "inner", "inner", "next"} << QStringList{};
        // The paragraphs have 8004, 8002, 8000 and 1 characters, 24010 with the three separators,
        // although the document holds the long text only once.
        QTest::newRow("three levels share one text")
            << QByteArray(paragraph(run("A ") + box(paragraph(run("B ") + box(paragraph(run(x8)))))) + paragraph(run("C")))
            << QStringList{"A B " + s8, "B " + s8, s8, "C"} << QStringList{};
        // The first three paragraphs have 10004, 10000 and 10000 characters. "late" has to reach
        // the outer paragraph, which is listed first, even though the inner ones that closed
        // before it already hold so much text.
        QTest::newRow("closed inner paragraphs fill it before a later one")
            << paragraph(box(paragraph(box(paragraph(run(x10))))) + box(paragraph(run("late"))))
            << QStringList{s10 + "late", s10, s10, "late"} << QStringList{};
        // The same shape with half the length: 5004, 5000, 5000 and 4 characters, 15011 with
        // separators.
        QTest::newRow("inner paragraphs short of it keep a later one")
            << paragraph(box(paragraph(box(paragraph(run(x5))))) + box(paragraph(run("late"))))
            << QStringList{s5 + "late", s5, s5, "late"} << QStringList{};
        // The middle table holds nothing but the innermost one, so both give the same text. The y
        // joins its neighbour in the body but is set apart in the tables, as in the shorter rows
        // of docx_data.
        QTest::newRow("tables within tables")
            << table(cell(paragraph(run(x8))) + cell(table(cell(table(cell(paragraph(run(x8) + run("y")))))))) +
                   table(cell(paragraph(run("z"))))
            << QStringList{s8, s8 + "y", "z"}
            << QStringList{s8 + " " + s8 + " y", s8 + " y", s8 + " y", "z"};
    }
    void docx_nesting_around_the_stored_limit() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, paragraphs);
        QFETCH(QStringList, tables);
        // The expectation is built the plain way, by joining everything and cutting once, so it
        // does not depend on how the extraction saves work.
        ContentEntries expected{{LABEL_WORD_BODY, stored_content_text(paragraphs.join(QLatin1Char(' ')))}};
        if (!tables.isEmpty()) expected.append({LABEL_WORD_TABLES, stored_content_text(tables.join(QLatin1Char(' ')))});
        const QString path = zip("nested.docx", {{"word/document.xml", word_document(body)}});
        for (ContentEntries entries : {docx_document_entries(word_document(body)), extract_content_entries(path)}) {
            // Brings the extracted text to its stored form before comparing, because only that
            // form has to match the expectation.
            for (ContentEntry& entry : entries) entry.text = stored_content_text(entry.text);
            QCOMPARE(entries, expected);
        }
    }

    // A chapter read in many chunks: its declared encoding stays ignored, and characters cut
    // between chunks come out whole.
    void long_epub_chapter() {
        QByteArray body;
        QStringList paragraphs;
        for (int i = 0; body.size() < 300000; ++i) {
            // Mixes characters of one, three and four bytes in UTF-8, so that cuts at fixed
            // distances can fall inside a character.
            const QString text = QStringLiteral("第%1段 中文\U0001F600 text").arg(i);
            body += "<p>" + text.toUtf8() + "</p>";
            paragraphs << text;
        }
        // If the declared ISO-8859-1 were applied, each byte would become a character of its own
        // and the Chinese text would not match.
        const QString path = zip("long.epub", {{"ch.xhtml", xhtml(body, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")}});
        const ContentEntries entries = extract_content_entries(path);
        QCOMPARE(entries.size(), 1);
        // The comparison covers the stored part of the text, which starts with the "T" from the
        // title.
        QCOMPARE(stored_content_text(entries[0].text), stored_content_text("T " + paragraphs.join(QLatin1Char(' '))));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class is defined in this
// source file, which is why the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestExtractDocuments)
#include "test_extract_documents.moc"
