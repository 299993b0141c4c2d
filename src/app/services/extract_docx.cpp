#include "app/formats/xml_reader.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/utils/text.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace veskar::extraction {
namespace {

const QString WORD_NAMESPACE = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// One entry made of elements that may nest (paragraphs, or tables): the texts of the elements in
// the order they start, blank-separated, each element's text being all the text inside it, nested
// elements' included. The texts inside the outermost open element are laid end to end once, and
// each element remembers where its part of them starts and ends, so that nesting does not repeat
// the text; when the outermost element ends, its texts and those of the elements inside it go to
// the entry. In the spaced form a blank goes before every text element (the table form).
//
// Memory stays bounded however large or deep the document: the entry stops at what is stored,
// the texts of the outermost element stop once they alone fill the entry, and an element that
// starts when what comes before it already fills the entry is not remembered.
class NestedTexts {
public:
    explicit NestedTexts(bool spaced) : spaced_(spaced) {}

    void start() {
        if (settled()) {
            open_.push_back(NOT_KEPT);
            return;
        }
        open_.push_back(spans_.size());
        spans_.push_back(Span{runs_.size(), -1, runs_.non_space()});
    }

    void text_element() {
        if (spaced_ && !open_.empty()) runs_.append_space();
    }

    void text(QStringView text) {
        if (!open_.empty()) runs_.append(text);
    }

    void end() {
        const std::size_t index = open_.back();
        open_.pop_back();
        if (index != NOT_KEPT) {
            Span& span = spans_[index];
            const qsizetype count = runs_.non_space() - span.first_count;
            if (count == 0) {
                // Nothing but a separator, as are the elements inside it (they started after it).
                spans_.resize(index);
            } else {
                span.end = runs_.size();
                closed_count_ += count;
            }
        }
        if (open_.empty()) flush();
    }

    QString result() const { return out_.text(); }

private:
    static constexpr std::size_t NOT_KEPT = std::numeric_limits<std::size_t>::max();

    struct Span {
        qsizetype begin = 0;
        qsizetype end = -1;
        qsizetype first_count = 0;  // runs_.non_space() at the start
    };

    // Whether an element starting now comes after a stretch of text that fills the entry on its
    // own: what is in the entry already, the outermost open element's text so far (it comes first
    // and only grows), or the closed elements' texts (they all come before it).
    bool settled() const { return out_.full() || runs_.full() || closed_count_ >= CONTENT_TEXT_LIMIT; }

    void flush() {
        for (const Span& span : spans_) {
            if (out_.full()) break;
            out_.append_space();
            out_.append(runs_.slice(span.begin, span.end));
        }
        spans_.clear();
        runs_.clear();
        closed_count_ = 0;
    }

    bool spaced_;
    ExtractedText out_{CONTENT_TEXT_LIMIT};
    ExtractedText runs_{CONTENT_TEXT_LIMIT};
    std::vector<Span> spans_;         // kept elements since the outermost open one started, in order
    std::vector<std::size_t> open_;  // open elements, innermost last: index in spans_ or NOT_KEPT
    qsizetype closed_count_ = 0;     // characters that are not white space in the kept closed ones
};

// One pass over the document: paragraphs (w:p) concatenate their texts (w:t) with nothing between
// them, so that a word split over several runs joins up; tables (w:tbl) put a blank between every
// two texts.
class DocxCollector : public formats::XmlVisitor {
public:
    void start_element(QStringView namespace_uri, QStringView name) override {
        in_text_ = false;
        if (namespace_uri != WORD_NAMESPACE) return;
        if (name == u"p") {
            paragraphs_.start();
        } else if (name == u"tbl") {
            tables_.start();
        } else if (name == u"t") {
            in_text_ = true;
            tables_.text_element();
        }
    }

    // Only a w:t element's own leading text counts as its text.
    void leading_text(QStringView text) override {
        if (!in_text_) return;
        paragraphs_.text(text);
        tables_.text(text);
    }

    void end_element(QStringView namespace_uri, QStringView name) override {
        in_text_ = false;
        if (namespace_uri != WORD_NAMESPACE) return;
        // The reader guarantees proper nesting, so the innermost open one is the one ending.
        if (name == u"p") paragraphs_.end();
        else if (name == u"tbl") tables_.end();
    }

    QString body_text() const { return paragraphs_.result(); }
    QString table_text() const { return tables_.result(); }

private:
    NestedTexts paragraphs_{false};
    NestedTexts tables_{true};
    bool in_text_ = false;
};

ContentEntries entries_of(const DocxCollector& collector) {
    ContentEntries entries;
    const QString body = collector.body_text();
    if (!body.isEmpty()) entries.append(ContentEntry{LABEL_WORD_BODY, body});
    const QString tables = collector.table_text();
    if (!tables.isEmpty()) entries.append(ContentEntry{LABEL_WORD_TABLES, tables});
    return entries;
}

}  // namespace

ContentEntries docx_document_entries(const QByteArray& document_xml) {
    DocxCollector collector;
    formats::walk_xml(document_xml, collector);
    return entries_of(collector);
}

ContentEntries docx_entries(const formats::ZipReader& archive) {
    const auto member = archive.open(QStringLiteral("word/document.xml"));
    DocxCollector collector;
    formats::walk_xml([&] { return member->read_chunk(); }, collector);
    return entries_of(collector);
}

ContentEntries extract_docx_entries(const QString& path) { return docx_entries(formats::ZipReader(path)); }

}  // namespace veskar::extraction
