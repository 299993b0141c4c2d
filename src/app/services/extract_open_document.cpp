#include "app/formats/xml_reader.h"
#include "app/formats/zip_archive.h"
#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/utils/text.h"

namespace veskar::extraction {
namespace {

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

template <typename Xml>
QString leading_text_of(const Xml& xml) {
    // The whole document is parsed even once the text is long enough: a document that turns out
    // not to be well-formed further on gives nothing.
    ExtractedText out(CONTENT_TEXT_LIMIT);
    LeadingTextCollector collector(out);
    formats::walk_xml(xml, collector);
    return out.text();
}

bool is_epub_text_member(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".xhtml")) || lower.endsWith(QLatin1String(".html")) ||
           lower.endsWith(QLatin1String(".htm")) || lower.endsWith(QLatin1String(".xml"));
}

}  // namespace

QString xml_leading_text(const QByteArray& xml) { return leading_text_of(xml); }
QString xml_leading_text(const QString& xml) { return leading_text_of(xml); }

ContentEntries open_document_entries(const formats::ZipReader& archive) {
    const QString text = xml_leading_text(archive.read(QStringLiteral("content.xml")));
    if (text.isEmpty()) return {};
    return {ContentEntry{LABEL_OPEN_DOCUMENT, text}};
}

ContentEntries epub_entries(const formats::ZipReader& archive) {
    ContentEntries entries;
    const QStringList names = archive.names();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!is_epub_text_member(names.at(i))) continue;
        // Chapters are read as UTF-8 whatever they declare; one that does not parse fails the book.
        const QString text = xml_leading_text(decode_utf8_dropping_invalid(archive.read(i)));
        if (!text.isEmpty()) entries.append(ContentEntry{LABEL_EPUB_PREFIX + file_name_of(names.at(i)), text});
    }
    return entries;
}

ContentEntries extract_open_document_entries(const QString& path) {
    return open_document_entries(formats::ZipReader(path));
}

ContentEntries extract_epub_entries(const QString& path) { return epub_entries(formats::ZipReader(path)); }

}  // namespace veskar::extraction
