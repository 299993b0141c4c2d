// The streamed XML walk against QXmlStreamReader over the whole document: for the leading-text
// walk (bytes with their declared encoding, and UTF-8 text as e-book chapters are read) and the
// Word body and table walk, the stored text must be the same, and a document refused by one must
// be refused by the other, except where the streamed walk refuses a document for passing one of
// its limits. Chunk sizes must not change the outcome.
//
// Input: one flags byte, one count byte, then the document. With flag 1 the first '*' in the
// document is replaced by the character after it repeated about 20,000 times or more, so that
// text nodes, comments and tags get long enough to be cut.

#include "app/formats/xml_reader.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QByteArray>
#include <QList>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

namespace {

using namespace veskar;

// ---------------------------------------------------------------------------------------------
// The whole-document walk, as extraction did it before reading was streamed.

void whole_walk(QXmlStreamReader& reader, formats::XmlVisitor& visitor) {
    bool leading = false;
    bool prolog = true;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            prolog = false;
            visitor.start_element(reader.namespaceUri(), reader.name());
            leading = true;
            break;
        case QXmlStreamReader::EndElement:
            leading = false;
            visitor.end_element(reader.namespaceUri(), reader.name());
            break;
        case QXmlStreamReader::Characters:
            if (leading) visitor.leading_text(reader.text());
            break;
        case QXmlStreamReader::DTD:
            if (!prolog) throw Failure(QStringLiteral("misplaced DTD"));
            prolog = false;
            if (!reader.entityDeclarations().isEmpty()) throw Failure(QStringLiteral("entities"));
            break;
        case QXmlStreamReader::EntityReference:
            throw Failure(QStringLiteral("undefined entity"));
        default:
            break;
        }
    }
    if (reader.hasError()) throw Failure(reader.errorString());
}

class LeadingText : public formats::XmlVisitor {
public:
    extraction::ExtractedText out{CONTENT_TEXT_LIMIT};
    void start_element(QStringView, QStringView) override { out.append_space(); }
    void leading_text(QStringView text) override { out.append(text); }
    void end_element(QStringView, QStringView) override {}
};

const QString WORD = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Every paragraph and table gathered whole, then joined.
class WholeDocx : public formats::XmlVisitor {
public:
    struct Span {
        qsizetype begin = 0, end = -1;
    };
    extraction::ExtractedText runs{extraction::ExtractedText::UNLIMITED};
    extraction::ExtractedText spaced{extraction::ExtractedText::UNLIMITED};
    QList<Span> paragraphs, tables;
    QList<qsizetype> open_p, open_t;
    bool in_text = false;

    void start_element(QStringView ns, QStringView name) override {
        in_text = false;
        if (ns != WORD) return;
        if (name == u"p") open_p.append(paragraphs.size()), paragraphs.append(Span{runs.size(), -1});
        else if (name == u"tbl") open_t.append(tables.size()), tables.append(Span{spaced.size(), -1});
        else if (name == u"t") in_text = true, spaced.append_space();
    }
    void leading_text(QStringView text) override {
        if (!in_text) return;
        runs.append(text);
        spaced.append(text);
    }
    void end_element(QStringView ns, QStringView name) override {
        in_text = false;
        if (ns != WORD) return;
        if (name == u"p") paragraphs[open_p.takeLast()].end = runs.size();
        else if (name == u"tbl") tables[open_t.takeLast()].end = spaced.size();
    }
    static QString joined(const extraction::ExtractedText& runs, const QList<Span>& spans) {
        extraction::ExtractedText out(CONTENT_TEXT_LIMIT);
        for (const Span& span : spans) {
            if (out.full()) break;
            out.append_space();
            out.append(runs.slice(span.begin, span.end));
        }
        return out.text();
    }
    QStringList entries() const {
        QStringList result;
        const QString body = joined(runs, paragraphs), table = joined(spaced, tables);
        if (!body.isEmpty()) result << QStringLiteral("Word正文") + stored_content_text(body);
        if (!table.isEmpty()) result << QStringLiteral("Word表格") + stored_content_text(table);
        return result;
    }
};

// ---------------------------------------------------------------------------------------------

// A refusal for passing one of the streamed walk's limits, which the whole walk does not have.
bool is_limit(const Failure& failure) {
    const QString text = QString::fromUtf8(failure.what());
    for (const char* limit : {"nested too deeply", "too many namespaces", "too many attributes", "markup too large",
                              "UTF-32", "text too long"})
        if (text.contains(QLatin1String(limit))) return true;
    return false;
}

struct Outcome {
    std::optional<QStringList> result;
    bool limit = false;
};

template <typename F>
Outcome outcome(F&& f) {
    Outcome o;
    try {
        o.result = f();
    } catch (const Failure& failure) {
        o.limit = is_limit(failure);
    } catch (const std::exception&) {
    }
    return o;
}

void same(const Outcome& whole, const Outcome& streamed) {
    if (whole.result == streamed.result) return;
    if (!streamed.result && streamed.limit) return;
    __builtin_trap();
}

formats::XmlChunks chunks_of(const QByteArray& bytes, qsizetype size) {
    return [bytes, size, at = qsizetype(0)]() mutable {
        const QByteArray chunk = bytes.mid(at, size);
        at += chunk.size();
        return chunk;
    };
}

QStringList stored(const QString& text) { return {stored_content_text(text)}; }

QStringList docx_texts(const ContentEntries& entries) {
    QStringList result;
    for (const ContentEntry& entry : entries) result << entry.label + stored_content_text(entry.text);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int flags = data[0];
    const int count = data[1];
    QByteArray xml(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    qsizetype chunk = (flags >> 1) % 61 + 1;
    if (flags & 1) {
        const qsizetype star = xml.indexOf('*');
        if (star >= 0 && star + 1 < xml.size()) {
            xml = xml.left(star) + QByteArray(20000 + count * 97, xml.at(star + 1)) + xml.mid(star + 2);
            chunk *= 97;  // small enough to cut the long part many times, large enough to stay quick
        }
    }

    // Bytes, declared encoding.
    const Outcome whole_bytes = outcome([&] {
        LeadingText v;
        QXmlStreamReader reader(xml);
        whole_walk(reader, v);
        return stored(v.out.text());
    });
    const Outcome streamed_bytes = outcome([&] { return stored(extraction::xml_leading_text(xml)); });
    same(whole_bytes, streamed_bytes);
    const Outcome chunked_bytes = outcome([&] {
        LeadingText v;
        formats::walk_xml(chunks_of(xml, chunk), v);
        return stored(v.out.text());
    });
    if (chunked_bytes.result != streamed_bytes.result) __builtin_trap();

    // UTF-8 text, declared encoding ignored.
    const QString text = decode_utf8_dropping_invalid(xml);
    const Outcome whole_text = outcome([&] {
        LeadingText v;
        QXmlStreamReader reader(text);
        whole_walk(reader, v);
        return stored(v.out.text());
    });
    same(whole_text, outcome([&] { return stored(extraction::xml_leading_text(text)); }));
    Utf8Filter filter;
    QByteArray filtered;
    for (qsizetype at = 0; at < xml.size(); at += chunk) filtered += filter.filter(xml.mid(at, chunk), false);
    filtered += filter.filter(QByteArray(), true);
    if (filtered != text.toUtf8()) __builtin_trap();
    same(whole_text, outcome([&] {
        LeadingText v;
        formats::walk_xml(chunks_of(filtered, chunk), v, formats::XmlEncoding::Utf8);
        return stored(v.out.text());
    }));

    // Word body and tables.
    const Outcome whole_docx = outcome([&] {
        WholeDocx v;
        QXmlStreamReader reader(xml);
        whole_walk(reader, v);
        return v.entries();
    });
    same(whole_docx, outcome([&] { return docx_texts(extraction::docx_document_entries(xml)); }));
    return 0;
}
