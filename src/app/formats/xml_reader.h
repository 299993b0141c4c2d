#pragma once

// Walks an XML document's elements in document order (the root first, then depth first) over
// QXmlStreamReader, without building a tree and without recursion, so nesting depth costs only the
// reader's own tag stack.
//
// Each element's leading text (the character data between its start tag and its first child
// element, or its end tag when it has none) is handed over as it is read; text that follows a child
// element's end tag is not. Entity and character references are decoded, CDATA sections count as
// text, and comments and processing instructions inside the text are skipped without splitting it.
//
// The document is read in chunks and passes a detail::XmlGuard on its way to the parser, so memory
// does not grow with the size of the document: one text node is handed over up to
// TEXT_NODE_LIMIT characters that are not white space (more than the catalogue keeps of a whole
// entry) with its white-space runs shortened, which leaves the compacted text that is kept as it
// was. Whether a document is well-formed is decided on all of it, as if it had been read whole.
//
// A document that is not well-formed fails, and so do documents that are well-formed but not safe
// or not readable here:
//  - a DTD that declares entities: their expansion is what entity bombs are made of, and documents
//    meant for catalogue text (office packages, e-books) do not need them;
//  - a reference to an entity that is declared nowhere the reader can see (such as &nbsp; under an
//    external DTD): its text cannot be known;
//  - elements nested deeper than MAX_DEPTH, more than MAX_NAMESPACES_IN_SCOPE namespace
//    declarations in scope, a tag with more than MAX_ATTRIBUTES attributes or longer than a
//    megabyte, UTF-32, and text of more than 16 MB in one node in an encoding other than UTF-8 and
//    UTF-16 (where it cannot be cut safely).

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

namespace veskar::formats {

class XmlVisitor {
public:
    virtual ~XmlVisitor() = default;
    virtual void start_element(QStringView namespace_uri, QStringView name) = 0;
    // A piece of the leading text of the element started last; called zero or more times between
    // its start_element and the next start_element or end_element.
    virtual void leading_text(QStringView text) = 0;
    virtual void end_element(QStringView namespace_uri, QStringView name) = 0;
};

// Limits against hostile documents; real ones stay far below them.
inline constexpr qsizetype TEXT_NODE_LIMIT = 20001;
inline constexpr int MAX_DEPTH = 1 << 18;
inline constexpr int MAX_NAMESPACES_IN_SCOPE = 256;
inline constexpr int MAX_ATTRIBUTES = 128;

// The document's bytes, chunk after chunk; an empty chunk ends it. May throw: the walk then fails
// with that failure.
using XmlChunks = std::function<QByteArray()>;

enum class XmlEncoding {
    Declared,  // the byte order mark or the encoding the XML declaration names (UTF-8 when neither)
    Utf8,      // UTF-8 text: an encoding in the XML declaration is ignored
};

// Throws veskar::Failure as described above.
void walk_xml(const XmlChunks& chunks, XmlVisitor& visitor, XmlEncoding encoding = XmlEncoding::Declared);

// Parses bytes, honouring the byte order mark or the encoding the XML declaration names.
void walk_xml(const QByteArray& bytes, XmlVisitor& visitor);

// Parses text that is already decoded; an encoding in its XML declaration is ignored.
void walk_xml(const QString& text, XmlVisitor& visitor);

}  // namespace veskar::formats
