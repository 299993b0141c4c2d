#include "app/formats/xml_reader.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/utils/text.h"

#include <QList>

namespace veskar::extraction {
namespace {

const QString WORD_NAMESPACE = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// One pass over the document. The texts of all w:t elements are laid end to end twice: once as they
// are (a paragraph joins its runs with nothing between them) and once with a blank before each (a
// table puts one between every two texts). Each paragraph and each table remembers where its part
// of the matching run starts and ends, so nested paragraphs and tables, which repeat the text of
// what they hold, are cut out of the runs afterwards instead of being gathered once per level.
class DocxCollector : public formats::XmlVisitor {
public:
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0;
    };

    void start_element(QStringView namespace_uri, QStringView name) override {
        in_text_ = false;
        if (namespace_uri != WORD_NAMESPACE) return;
        if (name == u"p") {
            open_paragraphs_.append(paragraphs_.size());
            paragraphs_.append(Span{runs_.size(), -1});
        } else if (name == u"tbl") {
            open_tables_.append(tables_.size());
            tables_.append(Span{spaced_runs_.size(), -1});
        } else if (name == u"t") {
            in_text_ = true;
            spaced_runs_.append_space();
        }
    }

    // Only a w:t element's own leading text counts as its text.
    void leading_text(QStringView text) override {
        if (!in_text_) return;
        runs_.append(text);
        spaced_runs_.append(text);
    }

    void end_element(QStringView namespace_uri, QStringView name) override {
        in_text_ = false;
        if (namespace_uri != WORD_NAMESPACE) return;
        // The reader guarantees proper nesting, so the innermost open one is the one ending.
        if (name == u"p") paragraphs_[open_paragraphs_.takeLast()].end = runs_.size();
        else if (name == u"tbl") tables_[open_tables_.takeLast()].end = spaced_runs_.size();
    }

    QString body_text() const { return joined(runs_, paragraphs_); }
    QString table_text() const { return joined(spaced_runs_, tables_); }

private:
    // The pieces in the order their elements started, blank-separated; runs of white space are
    // collapsed already, so a piece with no text is at most one blank long.
    static QString joined(const ExtractedText& runs, const QList<Span>& spans) {
        ExtractedText out(CONTENT_TEXT_LIMIT);
        for (const Span& span : spans) {
            if (out.full()) break;
            out.append_space();
            out.append(runs.slice(span.begin, span.end));
        }
        return out.text();
    }

    ExtractedText runs_{ExtractedText::UNLIMITED};
    ExtractedText spaced_runs_{ExtractedText::UNLIMITED};
    QList<Span> paragraphs_;
    QList<Span> tables_;
    QList<qsizetype> open_paragraphs_;
    QList<qsizetype> open_tables_;
    bool in_text_ = false;
};

}  // namespace

ContentEntries docx_document_entries(const QByteArray& document_xml) {
    DocxCollector collector;
    formats::walk_xml(document_xml, collector);
    ContentEntries entries;
    const QString body = collector.body_text();
    if (!body.isEmpty()) entries.append(ContentEntry{LABEL_WORD_BODY, body});
    const QString tables = collector.table_text();
    if (!tables.isEmpty()) entries.append(ContentEntry{LABEL_WORD_TABLES, tables});
    return entries;
}

ContentEntries docx_entries(const formats::ZipReader& archive) {
    return docx_document_entries(archive.read(QStringLiteral("word/document.xml")));
}

ContentEntries extract_docx_entries(const QString& path) { return docx_entries(formats::ZipReader(path)); }

}  // namespace veskar::extraction
