#include "app/formats/xlsx_reader.h"

#include "app/formats/zip_archive.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace veskar::formats {
namespace {

// ---------------------------------------------------------------------------------------------
// Limits against hostile documents. Real workbooks stay far below all of them.

constexpr qint64 MAX_MARKUP_BYTES = 1 << 20;    // one tag, processing instruction or declaration
constexpr int MAX_ATTRIBUTES = 64;              // the XML parser checks duplicates quadratically
constexpr int MAX_DEPTH = 128;
constexpr int MAX_NAMESPACES_IN_SCOPE = 128;    // prefix lookup is linear in the declarations
constexpr qint64 MAX_TEXT_RUN_BYTES = 16 << 20;  // text that cannot be cut safely (unknown encodings)
constexpr qsizetype MAX_SHEETS = 65536;
constexpr qsizetype MAX_SHEET_NAME = 1024;
constexpr qsizetype MAX_RELATIONSHIPS = 65536;
constexpr qsizetype MAX_STYLES = 1 << 20;
constexpr qsizetype MAX_NUMBER_FORMATS = 65536;
constexpr qsizetype MAX_SHARED_STRINGS = 16 << 20;
constexpr qsizetype MAX_STRING_POOL = 64 << 20;  // UTF-16 units for the whole shared-string table
constexpr qsizetype STRING_BLOCK = 1 << 20;
constexpr qint64 CHUNK_BYTES = 64 * 1024;

Failure xlsx_failure(const QString& what) { return Failure(QStringLiteral("XLSX: %1").arg(what)); }

// ---------------------------------------------------------------------------------------------
// XmlGuard: sits between the inflated bytes and QXmlStreamReader. QXmlStreamReader holds a whole
// text node, tag or comment in memory and checks attributes quadratically, so before the parser
// sees them: comments are dropped, tags and declarations are size- and attribute-limited, and
// each text node (or CDATA section) keeps at most CELL_TEXT_LIMIT non-white-space characters and
// white-space runs of at most WHITE_SPACE_RUN_LIMIT. Cuts fall between whole characters and whole
// entity references, so well-formed input stays well-formed.

enum class Encoding { Undecided, Utf8, Utf16LE, Utf16BE, Other8 };

class XmlGuard {
public:
    QByteArray feed(const QByteArray& chunk, bool last) {
        QByteArray out;
        out.reserve(chunk.size() + 16);
        if (encoding_ == Encoding::Undecided) {
            head_ += chunk;
            if (head_.size() < 1024 && !last) return out;
            detect();
            const QByteArray head = std::exchange(head_, QByteArray());
            decode(head.constData(), head.size(), out);
        } else {
            decode(chunk.constData(), chunk.size(), out);
        }
        if (last) finish(out);
        return out;
    }

private:
    enum class State { Text, Lt, LtBang, LtBangDash, LtCdata, Tag, Pi, Decl, Comment, CData };
    static constexpr char32_t UNSAFE_BYTE = 0x110000;  // a non-ASCII byte of an unknown encoding

    // Looks at the first 1024 bytes only, so that the outcome does not depend on chunk sizes.
    void detect() {
        const QByteArray head = head_.left(1024);
        const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
        const qsizetype n = head.size();
        if (n >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                       (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)))
            throw xlsx_failure(QStringLiteral("UTF-32 XML is not supported"));
        if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            encoding_ = Encoding::Utf8;
        } else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == '<' && b[1] == 0))) {
            encoding_ = Encoding::Utf16LE;
        } else if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0 && b[1] == '<'))) {
            encoding_ = Encoding::Utf16BE;
        } else {
            encoding_ = Encoding::Utf8;
            if (head.startsWith("<?xml")) {
                const qsizetype end = head.indexOf("?>");
                const QByteArray decl = end > 0 ? head.left(end) : head;
                static const QRegularExpression encoding_re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
                const auto match = encoding_re.match(QString::fromLatin1(decl));
                if (match.hasMatch()) {
                    const QString name = match.captured(1).trimmed().toLower();
                    if (name != QLatin1String("utf-8") && name != QLatin1String("utf8")) encoding_ = Encoding::Other8;
                }
            }
        }
    }

    // --- decoding into whole characters, each passed on with its raw bytes ---

    void decode(const char* data, qsizetype size, QByteArray& out) {
        const auto* b = reinterpret_cast<const unsigned char*>(data);
        switch (encoding_) {
        case Encoding::Utf8:
            for (qsizetype i = 0; i < size; ++i) utf8_byte(b[i], out);
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            for (qsizetype i = 0; i < size; ++i) utf16_byte(b[i], out);
            break;
        case Encoding::Other8:
            for (qsizetype i = 0; i < size; ++i) {
                const char raw = char(b[i]);
                unit(b[i] < 0x80 ? char32_t(b[i]) : UNSAFE_BYTE, &raw, 1, out);
            }
            break;
        case Encoding::Undecided:
            break;
        }
    }

    void utf8_byte(unsigned char byte, QByteArray& out) {
        if (pending_len_ > 0) {
            if ((byte & 0xC0) == 0x80) {
                pending_[pending_len_++] = char(byte);
                pending_cp_ = (pending_cp_ << 6) | (byte & 0x3F);
                if (pending_len_ == pending_need_) {
                    const int len = pending_len_;
                    pending_len_ = 0;
                    unit(pending_cp_, pending_, len, out);
                }
                return;
            }
            flush_pending(out);
        }
        if (byte < 0x80) {
            const char raw = char(byte);
            unit(byte, &raw, 1, out);
        } else if (byte >= 0xC2 && byte <= 0xF4) {
            pending_[0] = char(byte);
            pending_len_ = 1;
            pending_need_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            pending_cp_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
        } else {
            const char raw = char(byte);
            unit(0xFFFD, &raw, 1, out);
        }
    }

    void utf16_byte(unsigned char byte, QByteArray& out) {
        half_[half_len_++] = char(byte);
        if (half_len_ < 2) return;
        half_len_ = 0;
        const auto lo = static_cast<unsigned char>(half_[encoding_ == Encoding::Utf16LE ? 0 : 1]);
        const auto hi = static_cast<unsigned char>(half_[encoding_ == Encoding::Utf16LE ? 1 : 0]);
        const char16_t u = char16_t(lo | (hi << 8));
        if (pending_len_ > 0) {
            if (QChar::isLowSurrogate(u)) {
                pending_[2] = half_[0];
                pending_[3] = half_[1];
                pending_len_ = 0;
                unit(QChar::surrogateToUcs4(char16_t(pending_cp_), u), pending_, 4, out);
                return;
            }
            flush_pending(out);
        }
        if (QChar::isHighSurrogate(u)) {
            pending_[0] = half_[0];
            pending_[1] = half_[1];
            pending_len_ = 2;
            pending_cp_ = u;
            return;
        }
        unit(u, half_, 2, out);
    }

    void flush_pending(QByteArray& out) {
        const int len = pending_len_;
        pending_len_ = 0;
        if (len > 0) unit(0xFFFD, pending_, len, out);
    }

    void finish(QByteArray& out) {
        flush_pending(out);
        if (half_len_ > 0) {
            out.append(half_, half_len_);
            half_len_ = 0;
        }
        if (in_entity_) finish_entity(out);
        flush_brackets(out);
        out += lt_raw_;
        lt_raw_.clear();
    }

    void emit_ascii(char c, QByteArray& out) const {
        switch (encoding_) {
        case Encoding::Utf16LE: out.append(c); out.append('\0'); break;
        case Encoding::Utf16BE: out.append('\0'); out.append(c); break;
        default: out.append(c); break;
        }
    }

    // --- the markup state machine, one character at a time ---

    void unit(char32_t cp, const char* raw, int len, QByteArray& out) {
        switch (state_) {
        case State::Text:
            if (in_entity_) {
                if (cp == '<') {
                    finish_entity(out);
                } else {
                    entity_raw_.append(raw, len);
                    entity_text_ += cp < 0x80 ? char(cp) : '?';
                    if (cp == ';' || entity_text_.size() > 40) finish_entity(out);
                    return;
                }
            }
            if (cp == '<') {
                start_markup();
                lt_raw_.append(raw, len);
                state_ = State::Lt;
                return;
            }
            if (cp == '&') {
                in_entity_ = true;
                entity_raw_ = QByteArray(raw, len);
                entity_text_ = "&";
                return;
            }
            text_char(cp, raw, len, out);
            return;
        case State::Lt:
            if (cp == '!') {
                lt_raw_.append(raw, len);
                state_ = State::LtBang;
            } else if (cp == '?') {
                lt_raw_.append(raw, len);
                emit_lt(out);
                state_ = State::Pi;
            } else {
                emit_lt(out);
                state_ = State::Tag;
                tag_char(cp, raw, len, out);
            }
            return;
        case State::LtBang:
            if (cp == '-') {
                lt_raw_.append(raw, len);
                state_ = State::LtBangDash;
            } else if (cp == '[') {
                lt_raw_.append(raw, len);
                cdata_matched_ = 0;
                state_ = State::LtCdata;
            } else {
                emit_lt(out);
                state_ = State::Decl;
                decl_char(cp, raw, len, out);
            }
            return;
        case State::LtBangDash:
            if (cp == '-') {
                lt_raw_.clear();  // comments never reach the parser
                dashes_ = 0;
                state_ = State::Comment;
            } else {
                emit_lt(out);
                state_ = State::Decl;
                decl_char(cp, raw, len, out);
            }
            return;
        case State::LtCdata: {
            static constexpr char CDATA[] = "CDATA[";
            lt_raw_.append(raw, len);
            if (cp == char32_t(CDATA[cdata_matched_])) {
                if (++cdata_matched_ == 6) {
                    emit_lt(out);
                    reset_text_run();
                    brackets_ = 0;
                    state_ = State::CData;
                }
            } else {
                emit_lt(out);
                state_ = State::Decl;
            }
            return;
        }
        case State::Tag:
            tag_char(cp, raw, len, out);
            return;
        case State::Pi:
            count_markup(len);
            out.append(raw, len);
            if (cp == '>' && last_was_question_) state_ = State::Text;
            last_was_question_ = cp == '?';
            return;
        case State::Decl:
            decl_char(cp, raw, len, out);
            return;
        case State::Comment:
            if (cp == '>' && dashes_ >= 2) state_ = State::Text;
            dashes_ = cp == '-' ? dashes_ + 1 : 0;
            return;
        case State::CData:
            if (cp == ']') {
                ++brackets_;
                return;
            }
            if (cp == '>' && brackets_ >= 2) {
                brackets_ -= 2;
                flush_brackets(out);
                emit_ascii(']', out);
                emit_ascii(']', out);
                emit_ascii('>', out);
                state_ = State::Text;
                reset_text_run();
                return;
            }
            flush_brackets(out);
            text_char(cp, raw, len, out);
            return;
        }
    }

    void start_markup() {
        reset_text_run();
        markup_bytes_ = 0;
        attributes_ = 0;
        quote_ = 0;
        brackets_depth_ = 0;
        last_was_question_ = false;
    }

    void emit_lt(QByteArray& out) {
        count_markup(lt_raw_.size());
        out += lt_raw_;
        lt_raw_.clear();
    }

    void count_markup(qint64 len) {
        markup_bytes_ += len;
        if (markup_bytes_ > MAX_MARKUP_BYTES) throw xlsx_failure(QStringLiteral("markup too large"));
    }

    void tag_char(char32_t cp, const char* raw, int len, QByteArray& out) {
        count_markup(len);
        out.append(raw, len);
        if (quote_) {
            if (cp == quote_) quote_ = 0;
        } else if (cp == '"' || cp == '\'') {
            quote_ = cp;
        } else if (cp == '=') {
            if (++attributes_ > MAX_ATTRIBUTES) throw xlsx_failure(QStringLiteral("too many attributes"));
        } else if (cp == '>') {
            state_ = State::Text;
        }
    }

    void decl_char(char32_t cp, const char* raw, int len, QByteArray& out) {
        count_markup(len);
        out.append(raw, len);
        if (quote_) {
            if (cp == quote_) quote_ = 0;
        } else if (cp == '"' || cp == '\'') {
            quote_ = cp;
        } else if (cp == '[') {
            ++brackets_depth_;
        } else if (cp == ']') {
            --brackets_depth_;
        } else if (cp == '>' && brackets_depth_ <= 0) {
            state_ = State::Text;
        }
    }

    void flush_brackets(QByteArray& out) {
        for (; brackets_ > 0; --brackets_) {
            char raw[2];
            int len = 1;
            if (encoding_ == Encoding::Utf16LE) { raw[0] = ']'; raw[1] = '\0'; len = 2; }
            else if (encoding_ == Encoding::Utf16BE) { raw[0] = '\0'; raw[1] = ']'; len = 2; }
            else raw[0] = ']';
            text_char(']', raw, len, out);
        }
    }

    void finish_entity(QByteArray& out) {
        in_entity_ = false;
        // A character reference may stand for white space; any other reference is visible.
        char32_t cp = '&';
        if (entity_text_.size() > 3 && entity_text_[1] == '#' && entity_text_.back() == ';') {
            const bool hex = entity_text_[2] == 'x';
            const std::string digits = entity_text_.substr(hex ? 3 : 2, entity_text_.size() - (hex ? 4 : 3));
            unsigned long value = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && value <= 0x10FFFF)
                cp = char32_t(value);
        }
        text_char(cp, entity_raw_.constData(), int(entity_raw_.size()), out);
        entity_raw_.clear();
        entity_text_.clear();
    }

    void reset_text_run() {
        visible_ = 0;
        white_run_ = 0;
        dropping_ = false;
        run_bytes_ = 0;
    }

    void text_char(char32_t cp, const char* raw, int len, QByteArray& out) {
        if (dropping_) return;
        const bool white = cp < 0x110000 && is_white_space(cp);
        if (white) {
            if (white_run_ >= XlsxReader::WHITE_SPACE_RUN_LIMIT) return;
            ++white_run_;
        } else {
            if (visible_ >= XlsxReader::CELL_TEXT_LIMIT && cp != UNSAFE_BYTE) {
                // Far past what is stored; the rest of this text node is not needed.
                dropping_ = true;
                return;
            }
            white_run_ = 0;
            ++visible_;
        }
        run_bytes_ += len;
        if (run_bytes_ > MAX_TEXT_RUN_BYTES) throw xlsx_failure(QStringLiteral("text too long"));
        out.append(raw, len);
    }

    Encoding encoding_ = Encoding::Undecided;
    QByteArray head_;
    State state_ = State::Text;
    char pending_[4] = {};
    int pending_len_ = 0;
    int pending_need_ = 0;
    char32_t pending_cp_ = 0;
    char half_[2] = {};
    int half_len_ = 0;
    QByteArray lt_raw_;
    int cdata_matched_ = 0;
    qint64 markup_bytes_ = 0;
    int attributes_ = 0;
    char32_t quote_ = 0;
    int brackets_depth_ = 0;
    bool last_was_question_ = false;
    int dashes_ = 0;
    qint64 brackets_ = 0;
    bool in_entity_ = false;
    QByteArray entity_raw_;
    std::string entity_text_;
    qsizetype visible_ = 0;
    qsizetype white_run_ = 0;
    bool dropping_ = false;
    qint64 run_bytes_ = 0;
};

// ---------------------------------------------------------------------------------------------
// XmlPart: pulls one archive member through the guard into QXmlStreamReader, chunk by chunk, and
// refuses entity declarations, deep nesting and piles of namespace declarations.

class XmlPart {
public:
    XmlPart(const ZipReader& zip, qint64 index, qint64& spent, qint64 budget)
        : member_(zip.open(index)), spent_(spent), budget_(budget) {}

    QXmlStreamReader::TokenType next() {
        for (;;) {
            if (done_) return QXmlStreamReader::EndDocument;
            const QXmlStreamReader::TokenType token = xml_.readNext();
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                if (eof_) throw xlsx_failure(QStringLiteral("XML ends early"));
                const QByteArray chunk = member_->read_chunk(CHUNK_BYTES);
                spent_ += chunk.size();
                if (spent_ > budget_) throw xlsx_failure(QStringLiteral("workbook too large"));
                eof_ = chunk.isEmpty();
                xml_.addData(guard_.feed(chunk, eof_));
                continue;
            }
            if (xml_.hasError()) throw xlsx_failure(xml_.errorString());
            switch (token) {
            case QXmlStreamReader::StartElement: {
                if (++depth_ > MAX_DEPTH) throw xlsx_failure(QStringLiteral("XML nested too deeply"));
                const int declared = int(xml_.namespaceDeclarations().size());
                namespaces_.push_back(declared);
                in_scope_ += declared;
                if (in_scope_ > MAX_NAMESPACES_IN_SCOPE) throw xlsx_failure(QStringLiteral("too many namespaces"));
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth_;
                if (!namespaces_.empty()) {
                    in_scope_ -= namespaces_.back();
                    namespaces_.pop_back();
                }
                if (depth_ == 0) done_ = true;  // nothing after the root element matters
                break;
            case QXmlStreamReader::DTD:
                // Entities are how XML bombs and external references work; workbooks need none.
                if (!xml_.entityDeclarations().isEmpty())
                    throw xlsx_failure(QStringLiteral("entity declarations are refused"));
                break;
            case QXmlStreamReader::EndDocument:
                done_ = true;
                break;
            default:
                break;
            }
            return token;
        }
    }

    const QXmlStreamReader& xml() const { return xml_; }

private:
    std::unique_ptr<ZipReader::MemberStream> member_;
    qint64& spent_;
    qint64 budget_;
    XmlGuard guard_;
    QXmlStreamReader xml_;
    bool eof_ = false;
    bool done_ = false;
    int depth_ = 0;
    std::vector<int> namespaces_;
    int in_scope_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Element names. Matching is on local names within the transitional and Strict SpreadsheetML
// namespaces (and the package relationship namespace), so both flavours read alike.

enum class Tag : quint8 {
    Other, Relationship, Workbook, WorkbookPr, Sheets, Sheet, NumFmts, NumFmt, CellXfs, Xf, Sst, Si, R,
    T, RPh, SheetData, Row, C, V, Is
};

bool known_namespace(QStringView ns) {
    return ns.isEmpty() || ns == u"http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
           ns == u"http://purl.oclc.org/ooxml/spreadsheetml/main" ||
           ns == u"http://schemas.openxmlformats.org/package/2006/relationships";
}

Tag tag_of(const QXmlStreamReader& xml) {
    if (!known_namespace(xml.namespaceUri())) return Tag::Other;
    const QStringView n = xml.name();
    switch (n.size()) {
    case 1:
        if (n == u"r") return Tag::R;
        if (n == u"t") return Tag::T;
        if (n == u"c") return Tag::C;
        if (n == u"v") return Tag::V;
        break;
    case 2:
        if (n == u"si") return Tag::Si;
        if (n == u"xf") return Tag::Xf;
        if (n == u"is") return Tag::Is;
        break;
    case 3:
        if (n == u"sst") return Tag::Sst;
        if (n == u"rPh") return Tag::RPh;
        if (n == u"row") return Tag::Row;
        break;
    default:
        if (n == u"sheet") return Tag::Sheet;
        if (n == u"sheets") return Tag::Sheets;
        if (n == u"workbook") return Tag::Workbook;
        if (n == u"workbookPr") return Tag::WorkbookPr;
        if (n == u"numFmts") return Tag::NumFmts;
        if (n == u"numFmt") return Tag::NumFmt;
        if (n == u"cellXfs") return Tag::CellXfs;
        if (n == u"sheetData") return Tag::SheetData;
        if (n == u"Relationship") return Tag::Relationship;
        break;
    }
    return Tag::Other;
}

// Text gathered from one or more text nodes, cut the way XmlGuard cuts a single node.
class TextCollector {
public:
    void clear() {
        text_.clear();
        visible_ = 0;
        white_run_ = 0;
        full_ = false;
    }
    void append(QStringView piece) {
        if (full_) return;
        const qsizetype n = piece.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = piece[i];
            if (is_white_space(c.unicode())) {
                if (white_run_ >= XlsxReader::WHITE_SPACE_RUN_LIMIT) continue;
                ++white_run_;
                text_.append(c);
                continue;
            }
            if (visible_ >= XlsxReader::CELL_TEXT_LIMIT) {
                full_ = true;
                return;
            }
            white_run_ = 0;
            ++visible_;
            text_.append(c);
            if (c.isHighSurrogate() && i + 1 < n && piece[i + 1].isLowSurrogate()) text_.append(piece[++i]);
        }
    }
    const QString& text() const { return text_; }

private:
    QString text_;
    qsizetype visible_ = 0;
    qsizetype white_run_ = 0;
    bool full_ = false;
};

// ---------------------------------------------------------------------------------------------
// Part names and relationships.

struct Relationship {
    QString id;
    QString type;    // the last segment of the relationship type
    QString target;  // resolved part name, without a leading slash
};

QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString rels_part_for(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target relative to the source part's folder, or absolute from the package root.
QString resolve_target(const QString& source_folder, QString target) {
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString joined = target.startsWith(QLatin1Char('/')) ? target : source_folder + target;
    QStringList parts;
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    return parts.join(QLatin1Char('/'));
}

QString last_segment(QStringView type) {
    const qsizetype slash = type.lastIndexOf(QLatin1Char('/'));
    return type.mid(slash + 1).toString();
}

bool is_true(QStringView value) {
    const QStringView v = value.trimmed();
    return v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
}

std::optional<qint64> parse_index(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty() || t.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "B12" -> column 2, row 12; false when the text is not such a reference.
bool parse_cell_reference(QStringView ref, qint64& row, qint64& column) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 0x80) {
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > 100'000'000) return false;
        ++i;
    }
    if (i == 0) return false;
    const auto r = parse_index(ref.mid(i));
    if (!r || *r == 0) return false;
    row = *r;
    column = col;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Numbers and dates.

QString trimmed_value(QStringView text) { return trim_white_space(text.toString()); }

// Exact decimal digits of a whole double of any size.
QString whole_number_text(double value) {
    if (std::fabs(value) < 9.0e18) return QString::number(static_cast<qint64>(value));
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = exponent - 53;  // positive here: the value is at least 2^63
    std::vector<std::uint32_t> limbs;  // base 10^9, least significant first
    while (mantissa > 0) {
        limbs.push_back(std::uint32_t(mantissa % 1'000'000'000));
        mantissa /= 1'000'000'000;
    }
    while (shift > 0) {
        const int step = std::min(shift, 29);
        shift -= step;
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t v = (std::uint64_t(limb) << step) + carry;
            limb = std::uint32_t(v % 1'000'000'000);
            carry = v / 1'000'000'000;
        }
        while (carry > 0) {
            limbs.push_back(std::uint32_t(carry % 1'000'000'000));
            carry /= 1'000'000'000;
        }
    }
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += QString::number(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it)
        text += QStringLiteral("%1").arg(*it, 9, 10, QLatin1Char('0'));
    return text;
}

// Canonical text of an integer literal (sign, digits): what an arbitrary-precision integer shows.
std::optional<QString> integer_literal_text(QStringView t) {
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9') return std::nullopt;
    while (i < t.size() - 1 && t[i] == u'0') ++i;
    const QString digits = t.mid(i).toString();
    if (digits == QLatin1String("0")) return digits;
    return negative ? QLatin1Char('-') + digits : digits;
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
qint64 days_from_civil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

void civil_from_days(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = qint64(yoe) + era * 400 + (m <= 2);
}

QString clock_text(qint64 seconds_of_day) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds_of_day / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds_of_day / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds_of_day % 60, 2, 10, QLatin1Char('0'));
}

QString date_time_text(qint64 y, unsigned m, unsigned d, qint64 seconds_of_day) {
    return QStringLiteral("%1-%2-%3 ")
               .arg(y, 4, 10, QLatin1Char('0'))
               .arg(m, 2, 10, QLatin1Char('0'))
               .arg(d, 2, 10, QLatin1Char('0')) +
           clock_text(seconds_of_day);
}

// Cells of type "d" hold ISO 8601 text.
std::optional<QString> iso_date_text(QStringView text) {
    static const QRegularExpression date_re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?)?(?:Z|[+-]\\d{2}:?\\d{2})?$"));
    static const QRegularExpression time_re(QStringLiteral("^(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?$"));
    const QString t = text.trimmed().toString();
    if (const auto m = date_re.match(t); m.hasMatch()) {
        const qint64 seconds = m.captured(4).toLongLong() * 3600 + m.captured(5).toLongLong() * 60 +
                               m.captured(6).toLongLong();
        if (m.captured(2).toInt() < 1 || m.captured(2).toInt() > 12 || m.captured(3).toInt() < 1 ||
            m.captured(3).toInt() > 31 || seconds >= 86400)
            return std::nullopt;
        return date_time_text(m.captured(1).toLongLong(), m.captured(2).toUInt(), m.captured(3).toUInt(), seconds);
    }
    if (const auto m = time_re.match(t); m.hasMatch()) {
        const qint64 seconds = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 +
                               m.captured(3).toLongLong();
        if (seconds >= 86400) return std::nullopt;
        return clock_text(seconds);
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public value helpers.

QByteArray detail::guarded_xml(const QByteArray& bytes, qsizetype chunk) {
    XmlGuard guard;
    QByteArray out;
    chunk = std::max<qsizetype>(chunk, 1);
    for (qsizetype at = 0; at < bytes.size(); at += chunk) out += guard.feed(bytes.mid(at, chunk), false);
    out += guard.feed(QByteArray(), true);
    return out;
}

bool is_builtin_date_format(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

bool is_date_format_code(QStringView code) {
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        switch (c.unicode()) {
        case u';':
            return false;  // only the first section decides
        case u'"': {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0) return false;
            i = close;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            ++i;  // an escaped literal, a spacing width or a fill character
            break;
        case u'[': {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0) return false;
            const QStringView inside = code.mid(i + 1, close - i - 1);
            // [h], [mm], [ss]: elapsed time. Anything else (colours, conditions, locales) is not.
            if (!inside.isEmpty()) {
                const QChar first = inside[0].toLower();
                if (first == u'h' || first == u'm' || first == u's') {
                    bool same = true;
                    for (const QChar x : inside) same = same && x.toLower() == first;
                    if (same) return true;
                }
            }
            i = close;
            break;
        }
        case u'd': case u'D': case u'm': case u'M': case u'y': case u'Y':
        case u'h': case u'H': case u's': case u'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

QString float_repr_text(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);  // [-]d[.ddd]e[+-]xx, shortest round-trip digits
    const bool negative = sci[0] == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    const int exponent = std::stoi(sci.substr(e + 1));
    const int point = exponent + 1;  // digits before the decimal point
    const int count = int(digits.size());
    std::string text = negative ? "-" : "";
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            text += "0." + std::string(std::size_t(-point), '0') + digits;
        } else if (point >= count) {
            text += digits + std::string(std::size_t(point - count), '0') + ".0";
        } else {
            text += digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
        }
    } else {
        text += digits.substr(0, 1);
        if (count > 1) text += "." + digits.substr(1);
        const int shown = std::abs(exponent);
        text += exponent < 0 ? "e-" : "e+";
        if (shown < 10) text += '0';
        text += std::to_string(shown);
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString number_text(double value) {
    if (std::isfinite(value) && value == std::trunc(value)) return whole_number_text(value);
    return float_repr_text(value);
}

std::optional<double> parse_stored_number(QStringView stored) {
    const QString t = trimmed_value(stored);
    if (t.isEmpty() || t.size() > 4096) return std::nullopt;
    std::string s;
    s.reserve(std::size_t(t.size()));
    for (const QChar c : t) {
        if (c.unicode() >= 0x80) return std::nullopt;
        s += char(c.unicode());
    }
    bool negative = false;
    std::size_t start = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        start = 1;
    }
    if (start == s.size() || s[start] == '+' || s[start] == '-') return std::nullopt;
    double value = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ptr != last) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as when reading a float.
        const std::string_view body(first, std::size_t(last - first));
        const std::size_t e = body.find_first_of("eE");
        const std::string_view mantissa = body.substr(0, e);
        long long magnitude = 0;
        const std::size_t dot = mantissa.find('.');
        const std::string_view whole = mantissa.substr(0, dot);
        const std::size_t first_digit = whole.find_first_not_of('0');
        if (first_digit != std::string_view::npos) {
            magnitude = qint64(whole.size() - first_digit);
        } else if (dot != std::string_view::npos) {
            const std::string_view part = mantissa.substr(dot + 1);
            const std::size_t nz = part.find_first_not_of('0');
            magnitude = nz == std::string_view::npos ? -100000 : -qint64(nz);
        }
        if (e != std::string_view::npos) {
            long long exponent = 0;
            std::string_view ex = body.substr(e + 1);
            const bool minus = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
            for (const char c : ex) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
            magnitude += minus ? -exponent : exponent;
        }
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<QString> stored_number_text(QStringView stored) {
    const QString t = trimmed_value(stored);
    if (auto integer = integer_literal_text(t)) return integer;
    if (const auto value = parse_stored_number(t)) return number_text(*value);
    return std::nullopt;
}

std::optional<QString> serial_date_text(double serial, bool date1904) {
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7) return std::nullopt;
    double day = std::floor(serial);
    const double fraction = serial - day;
    // Milliseconds rounded half to even, then whole seconds shown.
    qint64 ms = qint64(std::nearbyint(fraction * 86400.0 * 1000.0));
    if (serial >= 0 && serial < 1 && ms < 86'400'000) return clock_text(ms / 1000);
    if (!date1904 && serial > 0 && serial < 60) day += 1;  // the 1900 system counts a 29 February 1900
    qint64 days = qint64(day) + ms / 86'400'000;
    ms %= 86'400'000;
    days += date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    qint64 y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    if (y < 1 || y > 9999) return std::nullopt;
    return date_time_text(y, m, d, ms / 1000);
}

// ---------------------------------------------------------------------------------------------
// XlsxReader

XlsxReader::XlsxReader(const QString& path) : zip_(std::make_unique<ZipReader>(path)) { load(); }

XlsxReader::XlsxReader(const QByteArray& bytes) : bytes_(bytes), zip_(std::make_unique<ZipReader>(bytes_)) {
    load();
}

XlsxReader::~XlsxReader() = default;

// Part names as the relationships spell them may differ in letter case from the archive's (an
// exact match wins). Looked up through an index: hostile workbooks list thousands of sheets.
qint64 XlsxReader::find_part(const QString& name) const {
    if (name.isEmpty()) return -1;
    for (const QString& candidate : {name, QUrl::fromPercentEncoding(name.toUtf8())}) {
        if (const auto it = member_index_.constFind(candidate); it != member_index_.constEnd()) return *it;
        if (const auto it = member_index_ci_.constFind(candidate.toLower()); it != member_index_ci_.constEnd())
            return *it;
        if (!name.contains(QLatin1Char('%'))) break;
    }
    return -1;
}

namespace {

QList<Relationship> read_relationships(const ZipReader& zip, qint64 index, const QString& source_folder,
                                       qint64& spent, qint64 budget) {
    QList<Relationship> result;
    XmlPart part(zip, index, spent, budget);
    for (;;) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (token != QXmlStreamReader::StartElement || tag_of(part.xml()) != Tag::Relationship) continue;
        const QXmlStreamAttributes attributes = part.xml().attributes();
        if (attributes.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0) continue;
        if (result.size() >= MAX_RELATIONSHIPS) continue;
        result.append({attributes.value(QLatin1String("Id")).toString(),
                       last_segment(attributes.value(QLatin1String("Type"))),
                       resolve_target(source_folder, attributes.value(QLatin1String("Target")).toString())});
    }
    return result;
}

const Relationship* find_relationship_of_type(const QList<Relationship>& rels, const QString& type) {
    for (const Relationship& rel : rels)
        if (rel.type == type) return &rel;
    return nullptr;
}

XlsxReader::SheetKind kind_of(const QString& type) {
    if (type == QLatin1String("worksheet")) return XlsxReader::SheetKind::Worksheet;
    if (type == QLatin1String("chartsheet")) return XlsxReader::SheetKind::Chartsheet;
    if (type == QLatin1String("dialogsheet")) return XlsxReader::SheetKind::Dialogsheet;
    if (type == QLatin1String("xlMacrosheet") || type == QLatin1String("xlIntlMacrosheet"))
        return XlsxReader::SheetKind::Macrosheet;
    return XlsxReader::SheetKind::Other;
}

QString relationship_id(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() != u"id") continue;
        const QStringView ns = a.namespaceUri();
        if (ns == u"http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
            ns == u"http://purl.oclc.org/ooxml/officeDocument/relationships")
            return a.value().toString();
    }
    return {};
}

}  // namespace

void XlsxReader::load() {
    // Part names as the relationships spell them may differ in letter case from the archive's (an
    // exact match wins, then the first in archive order). Indexed once: hostile workbooks list
    // thousands of sheets.
    members_ = zip_->names();
    for (qsizetype i = members_.size() - 1; i >= 0; --i) {
        member_index_.insert(members_[i], i);
        member_index_ci_.insert(members_[i].toLower(), i);
    }

    // The package's own relationships name the workbook part; a damaged index is tolerated and
    // the usual name tried instead.
    QString workbook_part;
    if (const qint64 root_rels = find_part(QStringLiteral("_rels/.rels")); root_rels >= 0) {
        try {
            const auto rels = read_relationships(*zip_, root_rels, QString(), spent_, budget_);
            for (const Relationship& rel : rels) {
                if (rel.type == QLatin1String("officeDocument") && find_part(rel.target) >= 0) {
                    workbook_part = rel.target;
                    break;
                }
            }
        } catch (const Failure&) {
        }
    }
    if (workbook_part.isEmpty()) workbook_part = QStringLiteral("xl/workbook.xml");
    const qint64 workbook_index = find_part(workbook_part);
    if (workbook_index < 0) throw xlsx_failure(QStringLiteral("no workbook part"));
    workbook_part = members_.at(workbook_index);
    const QString folder = folder_of(workbook_part);

    QList<Relationship> rels;
    if (const qint64 index = find_part(rels_part_for(workbook_part)); index >= 0)
        rels = read_relationships(*zip_, index, folder, spent_, budget_);

    struct Listed {
        QString name, state, id;
    };
    QList<Listed> listed;
    {
        XmlPart part(*zip_, workbook_index, spent_, budget_);
        bool in_sheets = false;
        for (;;) {
            const auto token = part.next();
            if (token == QXmlStreamReader::EndDocument) break;
            if (token == QXmlStreamReader::EndElement && tag_of(part.xml()) == Tag::Sheets) in_sheets = false;
            if (token != QXmlStreamReader::StartElement) continue;
            const Tag tag = tag_of(part.xml());
            const QXmlStreamAttributes attributes = part.xml().attributes();
            if (tag == Tag::WorkbookPr) {
                date1904_ = is_true(attributes.value(QLatin1String("date1904")));
            } else if (tag == Tag::Sheets) {
                in_sheets = true;
            } else if (tag == Tag::Sheet && in_sheets && listed.size() < MAX_SHEETS) {
                const QStringView state = attributes.value(QLatin1String("state"));
                listed.append({attributes.value(QLatin1String("name")).left(MAX_SHEET_NAME).toString(),
                               state.isEmpty() ? QStringLiteral("visible") : state.toString(),
                               relationship_id(attributes)});
            }
        }
    }
    QHash<QString, qsizetype> rel_by_id;
    for (qsizetype i = rels.size() - 1; i >= 0; --i) rel_by_id.insert(rels[i].id, i);  // the first wins
    for (const Listed& item : listed) {
        Sheet sheet{item.name, item.state, SheetKind::Other, QString()};
        const qsizetype rel_index = item.id.isEmpty() ? -1 : rel_by_id.value(item.id, -1);
        if (rel_index >= 0) {
            const Relationship* rel = &rels[rel_index];
            sheet.kind = kind_of(rel->type);
            if (const qint64 index = find_part(rel->target); index >= 0) sheet.part = members_.at(index);
        }
        sheets_.append(sheet);
    }

    // Styles decide which numbers are dates.
    const Relationship* styles = find_relationship_of_type(rels, QStringLiteral("styles"));
    const qint64 styles_index = find_part(styles ? styles->target : folder + QStringLiteral("styles.xml"));
    if (styles_index >= 0) {
        std::map<int, bool> custom;  // numFmtId -> shows a date
        std::vector<int> xf_formats;
        XmlPart part(*zip_, styles_index, spent_, budget_);
        std::vector<Tag> stack;
        for (;;) {
            const auto token = part.next();
            if (token == QXmlStreamReader::EndDocument) break;
            if (token == QXmlStreamReader::EndElement) {
                if (!stack.empty()) stack.pop_back();
                continue;
            }
            if (token != QXmlStreamReader::StartElement) continue;
            const Tag tag = tag_of(part.xml());
            const Tag parent = stack.empty() ? Tag::Other : stack.back();
            stack.push_back(tag);
            const QXmlStreamAttributes attributes = part.xml().attributes();
            if (tag == Tag::NumFmt && parent == Tag::NumFmts && qsizetype(custom.size()) < MAX_NUMBER_FORMATS) {
                if (const auto id = parse_index(attributes.value(QLatin1String("numFmtId"))); id && *id < (1 << 30))
                    custom[int(*id)] = is_date_format_code(attributes.value(QLatin1String("formatCode")));
            } else if (tag == Tag::Xf && parent == Tag::CellXfs && qsizetype(xf_formats.size()) < MAX_STYLES) {
                const auto id = parse_index(attributes.value(QLatin1String("numFmtId")));
                xf_formats.push_back(id && *id < (1 << 30) ? int(*id) : 0);
            }
        }
        date_styles_.reserve(xf_formats.size());
        for (const int id : xf_formats) {
            const auto it = custom.find(id);
            date_styles_.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
        }
    }

    const Relationship* strings = find_relationship_of_type(rels, QStringLiteral("sharedStrings"));
    const qint64 strings_index = find_part(strings ? strings->target : folder + QStringLiteral("sharedStrings.xml"));
    if (strings_index >= 0) shared_strings_part_ = members_.at(strings_index);
}

void XlsxReader::load_shared_strings() {
    if (shared_strings_loaded_) return;
    shared_strings_loaded_ = true;
    if (shared_strings_part_.isEmpty()) return;
    XmlPart part(*zip_, member_index_.value(shared_strings_part_, -1), spent_, budget_);
    std::vector<Tag> stack;
    TextCollector collector;
    qsizetype si_depth = -1;  // stack size inside the current <si>
    bool collecting = false;
    for (;;) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (token == QXmlStreamReader::StartElement) {
            const Tag tag = tag_of(part.xml());
            stack.push_back(tag);
            const qsizetype depth = qsizetype(stack.size());
            if (si_depth < 0) {
                if (tag == Tag::Si) {
                    si_depth = depth;
                    collector.clear();
                }
            } else if (tag == Tag::T) {
                // Text of the string and of its runs; phonetic runs (<rPh>) are left out.
                const Tag parent = stack[std::size_t(depth - 2)];
                collecting = (parent == Tag::Si && depth == si_depth + 1) ||
                             (parent == Tag::R && depth == si_depth + 2);
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (collecting) collector.append(part.xml().text());
        } else if (token == QXmlStreamReader::EndElement) {
            const qsizetype depth = qsizetype(stack.size());
            if (!stack.empty()) stack.pop_back();
            collecting = false;
            if (depth == si_depth) {
                si_depth = -1;
                if (qsizetype(string_ends_.size()) >= MAX_SHARED_STRINGS) break;
                // Past the table's budget, further strings read as empty.
                const QStringView text = QStringView(collector.text()).left(std::max<qsizetype>(MAX_STRING_POOL - string_pool_size_, 0));
                if (!text.isEmpty()) {
                    if (string_blocks_.empty() ||
                        string_blocks_.back().size() + text.size() > string_blocks_.back().capacity()) {
                        string_block_starts_.push_back(quint32(string_pool_size_));
                        string_blocks_.emplace_back().reserve(std::max(STRING_BLOCK, text.size()));
                    }
                    string_blocks_.back() += text;
                    string_pool_size_ += text.size();
                }
                string_ends_.push_back(quint32(string_pool_size_));
            }
        }
    }
}

QString XlsxReader::shared_string(qsizetype index) const {
    const quint32 begin = index == 0 ? 0 : string_ends_[std::size_t(index - 1)];
    const quint32 end = string_ends_[std::size_t(index)];
    if (begin == end) return {};
    const auto block = std::upper_bound(string_block_starts_.begin(), string_block_starts_.end(), begin) - 1;
    return string_blocks_[std::size_t(block - string_block_starts_.begin())].mid(begin - *block, end - begin);
}

bool XlsxReader::has_cells(qsizetype sheet) const {
    if (sheet < 0 || sheet >= sheets_.size()) return false;
    const Sheet& s = sheets_.at(sheet);
    return !s.part.isEmpty() && (s.kind == SheetKind::Worksheet || s.kind == SheetKind::Macrosheet);
}

void XlsxReader::read_cells(qsizetype sheet, const std::function<bool(const Cell&)>& visit) {
    if (!has_cells(sheet)) return;
    load_shared_strings();
    XmlPart part(*zip_, member_index_.value(sheets_.at(sheet).part, -1), spent_, budget_);

    std::vector<Tag> stack;
    bool in_sheet_data = false;
    qint64 row = 0;
    qint64 column = 0;

    // The cell being read.
    qsizetype cell_depth = -1;  // stack size at <c>
    qsizetype is_depth = -1;    // stack size at its <is>
    QString type;
    qint64 style = -1;
    bool has_value = false;
    bool has_inline = false;
    enum class Into { Nothing, Value, Inline } into = Into::Nothing;
    TextCollector value;
    TextCollector inline_text;

    auto finish_cell = [&]() -> std::optional<Cell> {
        Cell cell;
        cell.row = row;
        cell.column = column;
        const QString& v = value.text();
        if (type == QLatin1String("s")) {
            if (!has_value) return std::nullopt;
            const auto index = parse_index(v);
            if (!index || *index >= qint64(string_ends_.size())) return std::nullopt;
            cell.text = shared_string(*index);
        } else if (type == QLatin1String("inlineStr")) {
            if (has_inline) cell.text = inline_text.text();
            else if (has_value && !v.isEmpty()) cell.text = v;
            else return std::nullopt;
        } else if (!has_value || v.isEmpty()) {
            return std::nullopt;  // a formula never computed, or an empty cell
        } else if (type == QLatin1String("str")) {
            cell.text = v;
        } else if (type == QLatin1String("e")) {
            cell.type = ValueType::Error;
            cell.text = v;
        } else if (type == QLatin1String("b")) {
            const QString t = trimmed_value(v);
            std::optional<bool> truth;
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) truth = true;
            else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) truth = false;
            else if (const auto number = parse_stored_number(t)) truth = *number != 0;
            if (truth) {
                cell.type = ValueType::Boolean;
                cell.text = *truth ? QStringLiteral("True") : QStringLiteral("False");
            } else {
                cell.text = t;
            }
        } else if (type == QLatin1String("d")) {
            if (const auto date = iso_date_text(v)) {
                cell.type = ValueType::Date;
                cell.text = *date;
            } else {
                cell.text = v;
            }
        } else {
            const bool date_style = style >= 0 && style < qint64(date_styles_.size()) && date_styles_[std::size_t(style)];
            if (date_style) {
                if (const auto number = parse_stored_number(v)) {
                    if (const auto date = serial_date_text(*number, date1904_)) {
                        cell.type = ValueType::Date;
                        cell.text = *date;
                        return cell;
                    }
                }
            }
            if (auto number = stored_number_text(v)) {
                cell.type = ValueType::Number;
                cell.text = *number;
            } else {
                const QString t = trimmed_value(v);
                if (t.isEmpty()) return std::nullopt;
                cell.text = t;  // not a number after all: keep what is written
            }
        }
        return cell;
    };

    for (;;) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (token == QXmlStreamReader::StartElement) {
            const Tag tag = tag_of(part.xml());
            stack.push_back(tag);
            const qsizetype depth = qsizetype(stack.size());
            if (!in_sheet_data) {
                in_sheet_data = tag == Tag::SheetData;
                continue;
            }
            if (cell_depth < 0) {
                const QXmlStreamAttributes attributes = part.xml().attributes();
                if (tag == Tag::Row) {
                    const auto r = parse_index(attributes.value(QLatin1String("r")));
                    row = r ? *r : row + 1;
                    column = 0;
                } else if (tag == Tag::C) {
                    cell_depth = depth;
                    is_depth = -1;
                    qint64 ref_row = 0, ref_column = 0;
                    if (parse_cell_reference(attributes.value(QLatin1String("r")), ref_row, ref_column)) {
                        row = ref_row;
                        column = ref_column;
                    } else {
                        ++column;
                    }
                    type = attributes.value(QLatin1String("t")).trimmed().toString();
                    const auto s = parse_index(attributes.value(QLatin1String("s")));
                    style = s ? *s : -1;
                    has_value = has_inline = false;
                    value.clear();
                    inline_text.clear();
                    into = Into::Nothing;
                }
                continue;
            }
            if (depth == cell_depth + 1 && tag == Tag::V) {
                if (!has_value) {  // the first <v> counts
                    has_value = true;
                    into = Into::Value;
                }
            } else if (depth == cell_depth + 1 && tag == Tag::Is) {
                if (!has_inline) {
                    has_inline = true;
                    is_depth = depth;
                }
            } else if (tag == Tag::T && is_depth > 0) {
                const Tag parent = stack[std::size_t(depth - 2)];
                if ((parent == Tag::Is && depth == is_depth + 1) || (parent == Tag::R && depth == is_depth + 2))
                    into = Into::Inline;
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (into == Into::Value) value.append(part.xml().text());
            else if (into == Into::Inline) inline_text.append(part.xml().text());
        } else if (token == QXmlStreamReader::EndElement) {
            const qsizetype depth = qsizetype(stack.size());
            const Tag tag = stack.empty() ? Tag::Other : stack.back();
            if (!stack.empty()) stack.pop_back();
            if (!in_sheet_data) continue;
            if (cell_depth < 0) {
                if (tag == Tag::SheetData) break;  // the cells are all read
                continue;
            }
            into = Into::Nothing;
            if (depth == is_depth) is_depth = -1;
            if (depth == cell_depth) {
                cell_depth = -1;
                if (const auto cell = finish_cell()) {
                    if (!visit(*cell)) return;
                }
            }
        }
    }
}

}  // namespace veskar::formats
