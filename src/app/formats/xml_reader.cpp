#include "app/formats/xml_reader.h"

#include "app/utils/errors.h"

#include <QXmlStreamReader>

namespace veskar::formats {
namespace {

Failure xml_failure(const QXmlStreamReader& reader, const QString& what) {
    return Failure(QStringLiteral("XML (line %1, column %2): %3")
                       .arg(reader.lineNumber())
                       .arg(reader.columnNumber())
                       .arg(what));
}

void walk(QXmlStreamReader& reader, XmlVisitor& visitor) {
    // True while the element started last has had no child yet: only then is text leading text.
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
            // The reader lets a document type declaration through anywhere, and more than once.
            if (!prolog) throw xml_failure(reader, QStringLiteral("misplaced document type declaration"));
            prolog = false;
            if (!reader.entityDeclarations().isEmpty())
                throw xml_failure(reader, QStringLiteral("entity declarations are not accepted"));
            break;
        case QXmlStreamReader::EntityReference:
            throw xml_failure(reader, QStringLiteral("undefined entity '%1'").arg(reader.name()));
        default:
            break;
        }
    }
    if (reader.hasError()) throw xml_failure(reader, reader.errorString());
}

}  // namespace

void walk_xml(const QByteArray& bytes, XmlVisitor& visitor) {
    QXmlStreamReader reader(bytes);
    walk(reader, visitor);
}

void walk_xml(const QString& text, XmlVisitor& visitor) {
    // Handing over text (not bytes) makes the reader ignore the declared encoding.
    QXmlStreamReader reader(text);
    walk(reader, visitor);
}

}  // namespace veskar::formats
