#include "app/formats/xml_reader.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

namespace veskar::extraction {
namespace {

// An e-book's text members are read up to this many inflated bytes in all (each member up to the
// archive reader's cap): far more than any real book, and a bound on the time a hostile one takes.
// Its entries are kept within the document's limits; past them the remaining members are still
// read, so that damage further on still fails the book, but they give no more entries.
constexpr qint64 EPUB_READ_BUDGET = 1LL << 30;

// Every element's leading text, in document order, blank-separated.
class LeadingTextCollector : public formats::XmlVisitor {
public:
    explicit LeadingTextCollector(ExtractedText& out) : out_(out) {}
    void start_element(QStringView, QStringView) override { out_.append_space(); }
    void leading_text(QStringView text) override { out_.append(text); }
    void end_element(QStringView, QStringView) override {}

private:
    ExtractedText& out_;
};

QString leading_text_of(const formats::XmlChunks& chunks, formats::XmlEncoding encoding) {
    // The whole document is parsed even once the text is long enough: a document that turns out
    // not to be well-formed further on gives nothing.
    ExtractedText out(CONTENT_TEXT_LIMIT);
    LeadingTextCollector collector(out);
    formats::walk_xml(chunks, collector, encoding);
    return out.text();
}

bool is_epub_text_member(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".xhtml")) || lower.endsWith(QLatin1String(".html")) ||
           lower.endsWith(QLatin1String(".htm")) || lower.endsWith(QLatin1String(".xml"));
}

}  // namespace

QString xml_leading_text(const QByteArray& xml) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    LeadingTextCollector collector(out);
    formats::walk_xml(xml, collector);
    return out.text();
}

QString xml_leading_text(const QString& xml) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    LeadingTextCollector collector(out);
    formats::walk_xml(xml, collector);
    return out.text();
}

ContentEntries open_document_entries(const formats::ZipReader& archive) {
    const auto member = archive.open(QStringLiteral("content.xml"));
    const QString text = leading_text_of([&] { return member->read_chunk(); }, formats::XmlEncoding::Declared);
    if (text.isEmpty()) return {};
    return {ContentEntry{LABEL_OPEN_DOCUMENT, text}};
}

ContentEntries epub_entries(const formats::ZipReader& archive) {
    DocumentEntries entries;
    qint64 spent = 0;
    const QStringList names = archive.names();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!is_epub_text_member(names.at(i))) continue;
        // Chapters are read as UTF-8 whatever they declare, invalid sequences dropped; one that
        // does not parse fails the book.
        const auto member = archive.open(i);
        Utf8Filter utf8;
        bool end = false;
        const QString text = leading_text_of(
            [&]() -> QByteArray {
                while (!end) {
                    const QByteArray raw = member->read_chunk();
                    spent += raw.size();
                    if (spent > EPUB_READ_BUDGET) throw Failure(QStringLiteral("EPUB: the book's text is too large"));
                    end = raw.isEmpty();
                    QByteArray valid = utf8.filter(raw, end);
                    if (!valid.isEmpty() || end) return valid;
                }
                return {};
            },
            formats::XmlEncoding::Utf8);
        if (!text.isEmpty()) entries.append(LABEL_EPUB_PREFIX + file_name_of(names.at(i)), text);
    }
    return entries.entries();
}

ContentEntries extract_open_document_entries(const QString& path) {
    return open_document_entries(formats::ZipReader(path));
}

ContentEntries extract_epub_entries(const QString& path) { return epub_entries(formats::ZipReader(path)); }

}  // namespace veskar::extraction
