#include "app/formats/xml_reader.h"

#include "app/formats/xml_guard.h"
#include "app/utils/errors.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <cstring>
#include <exception>
#include <vector>

namespace veskar::formats {
namespace {

constexpr qsizetype IN_MEMORY_CHUNK = 64 * 1024;

Failure xml_failure(const QXmlStreamReader& reader, const QString& what) {
    return Failure(QStringLiteral("XML (line %1, column %2): %3")
                       .arg(reader.lineNumber())
                       .arg(reader.columnNumber())
                       .arg(what));
}

// The guarded document as a device the parser pulls from. A device (rather than data added piece
// by piece) lets the parser see the end only at the real end: fed piece by piece, it takes the end
// of the data at hand after the root element for the end of the document. A failure of the source
// or the guard ends the data; the walk rethrows it.
class GuardedDevice : public QIODevice {
public:
    GuardedDevice(const XmlChunks& chunks, detail::XmlGuard& guard) : chunks_(chunks), guard_(guard) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return end_ && at_ >= pending_.size(); }
    qint64 bytesAvailable() const override { return qint64(pending_.size() - at_) + QIODevice::bytesAvailable(); }

    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        try {
            while (at_ >= pending_.size() && !end_) {
                const QByteArray chunk = chunks_();
                end_ = chunk.isEmpty();
                pending_ = guard_.feed(chunk, end_);
                at_ = 0;
            }
        } catch (...) {
            failure_ = std::current_exception();
            end_ = true;
            pending_.clear();
            at_ = 0;
            return 0;
        }
        const qsizetype n = std::min<qsizetype>(qsizetype(max), pending_.size() - at_);
        std::memcpy(data, pending_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const XmlChunks& chunks_;
    detail::XmlGuard& guard_;
    QByteArray pending_;
    qsizetype at_ = 0;
    bool end_ = false;
    std::exception_ptr failure_;
};

detail::XmlGuard::Options guard_options(XmlEncoding encoding) {
    return detail::XmlGuard::Options{TEXT_NODE_LIMIT, 64, MAX_ATTRIBUTES, QStringLiteral("XML"),
                                     encoding == XmlEncoding::Utf8, true};
}

void walk(QXmlStreamReader& reader, XmlVisitor& visitor) {
    // True while the element started last has had no child yet: only then is text leading text.
    bool leading = false;
    bool prolog = true;
    int depth = 0;
    std::vector<int> declared;  // namespace declarations per open element
    int in_scope = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            prolog = false;
            if (++depth > MAX_DEPTH) throw xml_failure(reader, QStringLiteral("elements nested too deeply"));
            // Prefixes are looked up through the declarations in scope one by one.
            declared.push_back(int(reader.namespaceDeclarations().size()));
            in_scope += declared.back();
            if (in_scope > MAX_NAMESPACES_IN_SCOPE) throw xml_failure(reader, QStringLiteral("too many namespaces"));
            visitor.start_element(reader.namespaceUri(), reader.name());
            leading = true;
            break;
        }
        case QXmlStreamReader::EndElement:
            leading = false;
            --depth;
            if (!declared.empty()) {
                in_scope -= declared.back();
                declared.pop_back();
            }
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

// Bytes held in memory, in the chunks a member of an archive comes in.
XmlChunks in_memory_chunks(QByteArray bytes) {
    return [bytes = std::move(bytes), at = qsizetype(0)]() mutable {
        const QByteArray chunk = bytes.mid(at, IN_MEMORY_CHUNK);
        at += chunk.size();
        return chunk;
    };
}

}  // namespace

void walk_xml(const XmlChunks& chunks, XmlVisitor& visitor, XmlEncoding encoding) {
    detail::XmlGuard guard(guard_options(encoding));
    GuardedDevice device(chunks, guard);
    QXmlStreamReader reader(&device);
    try {
        walk(reader, visitor);
    } catch (const Failure&) {
        // What made the data end early is the cause.
        device.rethrow();
        throw;
    }
    device.rethrow();
}

void walk_xml(const QByteArray& bytes, XmlVisitor& visitor) {
    walk_xml(in_memory_chunks(bytes), visitor);
}

void walk_xml(const QString& text, XmlVisitor& visitor) {
    walk_xml(in_memory_chunks(text.toUtf8()), visitor, XmlEncoding::Utf8);
}

}  // namespace veskar::formats
