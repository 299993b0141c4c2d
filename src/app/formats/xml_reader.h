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
// A document that is not well-formed fails, and so do two kinds of document that are well-formed
// but not safe or not readable here:
//  - a DTD that declares entities: their expansion is what entity bombs are made of, and documents
//    meant for catalogue text (office packages, e-books) do not need them;
//  - a reference to an entity that is declared nowhere the reader can see (such as &nbsp; under an
//    external DTD): its text cannot be known.

#include <QByteArray>
#include <QString>
#include <QStringView>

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

// Parses bytes, honouring the byte order mark or the encoding the XML declaration names (UTF-8
// when neither is there). Throws veskar::Failure as described above.
void walk_xml(const QByteArray& bytes, XmlVisitor& visitor);

// Parses text that is already decoded; an encoding in its XML declaration is ignored.
void walk_xml(const QString& text, XmlVisitor& visitor);

}  // namespace veskar::formats
