/*
 * Decodes raw XML bytes into characters and passes their original bytes on, cutting overlong text
 * and throwing Failure on oversized markup. feed() settles the encoding from a buffered head, then
 * decode() hands each code point with its raw bytes to unit(), a state machine driven by state_.
 * Text goes through text_char(), which decides whether a character is kept; tags and declarations
 * go through byte and attribute counters. All progress lives in members, so a character, reference
 * or tag may be split between chunks. The call with `last` set must come at the end, because
 * finish() then releases what is still held back.
 */
#include "app/formats/xml_guard.h"

#include "app/formats/xlsx_reader.h"
#include "app/utils/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <utility>

namespace veskar::formats::detail {
namespace {

// Limits against hostile documents. Real workbooks stay far below all of them.
constexpr qint64 MAX_MARKUP_BYTES = 1 << 20;    // one tag, processing instruction or declaration
constexpr int WORKBOOK_MAX_ATTRIBUTES = 64;     // the XML parser checks duplicates quadratically
constexpr qint64 MAX_TEXT_RUN_BYTES = 16 << 20;  // text that cannot be cut safely (unknown encodings)

// Characters the parser refuses wherever they stand (bytes that are not of the encoding included).
bool refused_by_parser(char32_t cp) {
    if (cp < 0x20) return cp != 0x09 && cp != 0x0A && cp != 0x0D;
    // 0x110001 is BAD_SEQUENCE. UNSAFE_BYTE (0x110000) is left out on purpose of this test, so
    // bytes of an encoding the guard does not decode pass as ordinary text.
    return (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp == 0x110001;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Failure xlsx_failure(const QString& what) { return Failure(QStringLiteral("XLSX: %1").arg(what)); }

XmlGuard::Options XmlGuard::workbook_options() {
    // With both flags false the encoding is detected from the bytes, and a malformed comment is
    // dropped like a well-formed one.
    return Options{XlsxReader::CELL_TEXT_LIMIT, XlsxReader::WHITE_SPACE_RUN_LIMIT, WORKBOOK_MAX_ATTRIBUTES,
                   QStringLiteral("XLSX"), false, false};
}

XmlGuard::XmlGuard(Options options) : options_(std::move(options)) {}

Failure XmlGuard::failure(const QString& what) const {
    return Failure(QStringLiteral("%1: %2").arg(options_.failure_prefix, what));
}

// Returns an empty array while the head is still being collected; the buffered bytes then come out
// together in a later call.
QByteArray XmlGuard::feed(const QByteArray& chunk, bool last) {
    QByteArray out;
    out.reserve(chunk.size() + 16);
    if (encoding_ == Encoding::Undecided) {
        head_ += chunk;
        if (!head_complete(last)) return out;
        // Must run before the head is taken out of head_, since declare_utf8() may edit it in
        // place.
        detect();
        const QByteArray head = std::exchange(head_, QByteArray());
        decode(head.constData(), head.size(), out);
    } else {
        decode(chunk.constData(), chunk.size(), out);
    }
    if (last) finish(out);
    return out;
}

bool XmlGuard::head_complete(bool last) const {
    if (last) return true;
    // The same 1024 bytes that detect() looks at, so small chunks lead to the same decision as one
    // large chunk.
    if (!options_.utf8_text) return head_.size() >= 1024;
    // UTF-8 text: the whole XML declaration is needed to rewrite it.
    static const QByteArray bom = "\xEF\xBB\xBF";
    static const QByteArray declaration = "<?xml";
    // True for an empty head, for part of the byte order mark and for exactly the whole mark: in
    // each case the bytes that matter are still to come.
    if (bom.startsWith(head_)) return false;
    const QByteArray rest = head_.startsWith(bom) ? head_.mid(3, 5) : head_.left(5);
    // A short head waits only while it could still become the declaration: "<?x" waits, "<ro" is
    // decided at once.
    if (rest.size() < declaration.size()) return !declaration.startsWith(rest);
    if (rest != declaration) return true;
    // The size bound stops the buffering of a declaration that does not end; declare_utf8() then
    // leaves it alone and count_markup() meets it as an oversized instruction.
    return head_.indexOf("?>") >= 0 || head_.size() > MAX_MARKUP_BYTES;
}

void XmlGuard::detect() {
    if (options_.utf8_text) {
        encoding_ = Encoding::Utf8;
        declare_utf8();
        return;
    }
    const QByteArray head = head_.left(1024);
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    const qsizetype n = head.size();
    // Tested before UTF-16, because the little-endian UTF-32 mark FF FE 00 00 also begins with the
    // UTF-16 mark FF FE.
    if (n >= 4 && ((b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                   (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)))
        throw failure(QStringLiteral("UTF-32 XML is not supported"));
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
            // If the declaration does not end within the 1024 bytes, all of them are searched for
            // the encoding name.
            const QByteArray decl = end > 0 ? head.left(end) : head;
            static const QRegularExpression encoding_re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
            const auto match = encoding_re.match(QString::fromLatin1(decl));
            if (match.hasMatch()) {
                const QString name = match.captured(1).trimmed().toLower();
                // Every other name, even one for a subset of UTF-8, selects Other8: bytes from
                // 0x80 up are then passed on undecoded, and text_char() avoids cutting right after
                // them.
                if (name != QLatin1String("utf-8") && name != QLatin1String("utf8")) encoding_ = Encoding::Other8;
            }
        }
    }
}

// The parser takes the encoding from the document; text already decoded must be read as UTF-8, so
// an encoding named in the XML declaration becomes UTF-8. A name the parser would refuse as a name
// stays. The parser guesses UTF-16 or UTF-32 from NUL characters among the first four bytes, and
// such text is not well-formed as UTF-8 anyway, so it is refused here.
void XmlGuard::declare_utf8() {
    const bool bom = head_.startsWith("\xEF\xBB\xBF");
    if (!bom && head_.left(4).contains('\0')) throw failure(QStringLiteral("NUL character at the start"));
    const qsizetype at = bom ? 3 : 0;
    // The white space test tells the declaration from instructions such as "<?xml-stylesheet"; the
    // size test before it keeps at() within the array.
    if (head_.mid(at, 5) != "<?xml" || head_.size() <= at + 5 || !is_xml_space(head_.at(at + 5))) return;
    const qsizetype end = head_.indexOf("?>", at);
    if (end < 0) return;
    static const QRegularExpression encoding_re(
        QStringLiteral("\\sencoding\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    // Latin-1 gives exactly one character per byte, so positions in the match are also byte
    // offsets from `at`. Decoding as UTF-8 here would shift them after a non-ASCII byte.
    const auto match = encoding_re.match(QString::fromLatin1(head_.mid(at, end - at)));
    if (!match.hasMatch()) return;
    // The group of the quote style that was not used has a start of -1.
    const int group = match.capturedStart(1) >= 0 ? 1 : 2;
    static const QRegularExpression name_re(QStringLiteral("^[A-Za-z][A-Za-z0-9._-]*$"));
    if (!name_re.match(match.captured(group)).hasMatch()) return;
    // For <?xml version="1.0" encoding="latin1"?> without a mark, the name starts at byte 30 and
    // is 6 long, so the head becomes one byte shorter. Nothing has been decoded yet, so no kept
    // position is affected.
    head_.replace(at + match.capturedStart(group), match.capturedLength(group), "UTF-8");
}

void XmlGuard::decode(const char* data, qsizetype size, QByteArray& out) {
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
            // Bytes below 0x80 are taken as ASCII, which is how markup is recognised in an
            // encoding that is not decoded.
            unit(b[i] < 0x80 ? char32_t(b[i]) : UNSAFE_BYTE, &raw, 1, out);
        }
        break;
    case Encoding::Undecided:
        break;
    }
}

// Collects one character across calls. E2 82 AC sets pending_need_ to 3 and pending_cp_ to 0x2,
// then 0x82, then 0x20AC, and unit() gets U+20AC with all three raw bytes.
void XmlGuard::utf8_byte(unsigned char byte, QByteArray& out) {
    if (pending_len_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            pending_[pending_len_++] = char(byte);
            pending_cp_ = (pending_cp_ << 6) | (byte & 0x3F);
            if (pending_len_ == pending_need_) {
                const int len = pending_len_;
                pending_len_ = 0;
                const char32_t cp = pending_cp_;
                // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
                const bool valid = len == 2 || (len == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
                                   (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
                unit(valid ? cp : BAD_SEQUENCE, pending_, len, out);
            }
            return;
        }
        // The sequence was broken off. Its bytes go out as a bad sequence, and the current byte is
        // then read afresh, so a "<" after a truncated character still opens markup.
        flush_pending(out);
    }
    if (byte < 0x80) {
        const char raw = char(byte);
        unit(byte, &raw, 1, out);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        // C0 and C1 could only begin overlong two-byte forms, and F5 and above lie past U+10FFFF,
        // so neither gets here. That is why a length of 2 needs no range check above.
        pending_[0] = char(byte);
        pending_len_ = 1;
        pending_need_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        pending_cp_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
    } else {
        const char raw = char(byte);
        unit(BAD_SEQUENCE, &raw, 1, out);
    }
}

void XmlGuard::utf16_byte(unsigned char byte, QByteArray& out) {
    // An odd byte stays in half_ until the next call, so chunks may split a code unit.
    half_[half_len_++] = char(byte);
    if (half_len_ < 2) return;
    half_len_ = 0;
    const auto lo = static_cast<unsigned char>(half_[encoding_ == Encoding::Utf16LE ? 0 : 1]);
    const auto hi = static_cast<unsigned char>(half_[encoding_ == Encoding::Utf16LE ? 1 : 0]);
    const char16_t u = char16_t(lo | (hi << 8));
    if (pending_len_ > 0) {
        if (QChar::isLowSurrogate(u)) {
            // pending_ keeps the four bytes in stream order, whichever byte order is in use,
            // because they are passed on unchanged.
            pending_[2] = half_[0];
            pending_[3] = half_[1];
            pending_len_ = 0;
            unit(QChar::surrogateToUcs4(char16_t(pending_cp_), u), pending_, 4, out);
            return;
        }
        // A high surrogate without its partner goes out as a bad sequence; the current unit is
        // then handled on its own.
        flush_pending(out);
    }
    if (QChar::isHighSurrogate(u)) {
        pending_[0] = half_[0];
        pending_[1] = half_[1];
        pending_len_ = 2;
        pending_cp_ = u;
        return;
    }
    // A low surrogate standing alone arrives here with its own value, which refused_by_parser()
    // recognises.
    unit(u, half_, 2, out);
}

void XmlGuard::flush_pending(QByteArray& out) {
    const int len = pending_len_;
    // Cleared before the call to unit(), so the same bytes cannot be reported twice.
    pending_len_ = 0;
    if (len > 0) unit(BAD_SEQUENCE, pending_, len, out);
}

void XmlGuard::finish(QByteArray& out) {
    // Comes first because the truncated character may still belong to an open reference, which is
    // finished below.
    flush_pending(out);
    if (half_len_ > 0) {
        out.append(half_, half_len_);
        half_len_ = 0;
    }
    if (in_entity_) finish_entity(out);
    flush_brackets(out);
    // Markup broken off right after "<", "<!" or "<![CD" is still held here; passing it on lets
    // the parser see the unfinished document.
    out += lt_raw_;
    lt_raw_.clear();
    // The parser is to find the comment unfinished, as it is.
    if (state_ == State::Comment && options_.validate_comments && !comment_refused_) emit_ascii_text("<!--", out);
}

// Text the guard writes itself must match the encoding of the bytes around it, hence the NUL byte
// beside each character in UTF-16.
void XmlGuard::emit_ascii(char c, QByteArray& out) const {
    switch (encoding_) {
    case Encoding::Utf16LE: out.append(c); out.append('\0'); break;
    case Encoding::Utf16BE: out.append('\0'); out.append(c); break;
    default: out.append(c); break;
    }
}

void XmlGuard::emit_ascii_text(const char* text, QByteArray& out) const {
    for (; *text; ++text) emit_ascii(*text, out);
}

void XmlGuard::unit(char32_t cp, const char* raw, int len, QByteArray& out) {
    switch (state_) {
    case State::Text: {
        if (in_entity_) {
            // A "<" ends a reference that lacks its ";". The pieces go out first, and the "<" then
            // falls through to open markup.
            if (cp == '<') {
                finish_entity(out);
            } else {
                entity_raw_.append(raw, len);
                // One char per character whatever the encoding, so a UTF-16 reference can be
                // compared with ASCII names while entity_raw_ keeps its real bytes.
                entity_text_ += cp < 0x80 ? char(cp) : '?';
                // The length limit keeps a stray "&" from holding back the text after it without
                // bound.
                if (cp == ';' || entity_text_.size() > 40) finish_entity(out);
                return;
            }
        }
        // Takes the count before this character and updates it for the next. It stops at 2, so
        // "]]]>" is recognised just like "]]>".
        const int brackets = std::exchange(text_brackets_, cp == ']' ? std::min(text_brackets_ + 1, 2) : 0);
        if (cp == '<') {
            start_markup();
            // The "<" is held back until the following characters show whether it opens a comment,
            // which must leave no trace in the output.
            lt_raw_.append(raw, len);
            state_ = State::Lt;
            return;
        }
        if (cp == '&') {
            in_entity_ = true;
            entity_raw_ = QByteArray(raw, len);
            entity_text_.assign(1, '&');  // not = "&": GCC 12 warns falsely (-Wrestrict) on that
            return;
        }
        // "]]>" ends nothing in text, and the parser refuses it even where the text is cut.
        if (!text_char(cp, raw, len, out) && cp == '>' && brackets >= 2) emit_ascii_text("]]>", out);
        return;
    }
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
            enter_declaration(cp, raw, len, out);
        }
        return;
    case State::LtBangDash:
        if (cp == '-') {
            lt_raw_.clear();  // comments never reach the parser
            dashes_ = 0;
            state_ = State::Comment;
        } else {
            enter_declaration(cp, raw, len, out);
        }
        return;
    case State::LtCdata: {
        static constexpr char CDATA[] = "CDATA[";
        lt_raw_.append(raw, len);
        if (cp == char32_t(CDATA[cdata_matched_])) {
            if (++cdata_matched_ == 6) {
                emit_lt(out);
                // A CDATA section gets its own text limits, apart from the text before it.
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
        // Must see dashes_ as it was before this character, so it runs ahead of the update below.
        if (options_.validate_comments) comment_char(cp, out);
        if (cp == '>' && dashes_ >= 2) state_ = State::Text;
        dashes_ = cp == '-' ? dashes_ + 1 : 0;
        return;
    case State::CData:
        if (cp == ']') {
            // Only counted for now, since these may belong to the closing "]]>". For "]]]>" the
            // count reaches 3: one bracket goes out as content and two with the terminator.
            ++brackets_;
            return;
        }
        if (cp == '>' && brackets_ >= 2) {
            brackets_ -= 2;
            flush_brackets(out);
            // Written directly rather than through text_char(), so the section is closed even when
            // its content was cut.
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

// XML does not allow "--" inside a comment, nor a character it refuses elsewhere. Instead of the
// dropped comment the parser then finds one it refuses (once is enough: it stops there).
void XmlGuard::comment_char(char32_t cp, QByteArray& out) {
    if (comment_refused_) return;
    // After two dashes only ">" may follow, so both "--x" and a comment ending in "--->" are
    // refused.
    if ((dashes_ >= 2 && cp != '>') || refused_by_parser(cp)) {
        emit_ascii_text("<!-- -- -->", out);
        comment_refused_ = true;
    }
}

void XmlGuard::start_markup() {
    reset_text_run();
    text_brackets_ = 0;
    markup_bytes_ = 0;
    attributes_ = 0;
    quote_ = 0;
    brackets_depth_ = 0;
    last_was_question_ = false;
}

void XmlGuard::emit_lt(QByteArray& out) {
    count_markup(lt_raw_.size());
    out += lt_raw_;
    lt_raw_.clear();
}

void XmlGuard::count_markup(qint64 len) {
    // Counts raw bytes, so in UTF-16 the limit of 1,048,576 is reached after half as many two-byte
    // characters.
    markup_bytes_ += len;
    if (markup_bytes_ > MAX_MARKUP_BYTES) throw failure(QStringLiteral("markup too large"));
}

void XmlGuard::tag_char(char32_t cp, const char* raw, int len, QByteArray& out) {
    count_markup(len);
    out.append(raw, len);
    // Inside quotes only the matching quote counts, so ">" or "=" in an attribute value neither
    // ends the tag nor adds an attribute.
    if (quote_) {
        if (cp == quote_) quote_ = 0;
    } else if (cp == '"' || cp == '\'') {
        quote_ = cp;
    } else if (cp == '=') {
        // Each "=" outside quotes stands for one attribute; with a limit of 64 the 65th throws.
        if (++attributes_ > options_.max_attributes) throw failure(QStringLiteral("too many attributes"));
    } else if (cp == '>') {
        state_ = State::Text;
    }
}

void XmlGuard::decl_char(char32_t cp, const char* raw, int len, QByteArray& out) {
    count_markup(len);
    out.append(raw, len);
    if (quote_) {
        if (cp == quote_) quote_ = 0;
    } else if (cp == '"' || cp == '\'') {
        quote_ = cp;
    } else if (cp == '[') {
        // Brackets enclose the internal subset: in <!DOCTYPE a [<!ELEMENT b ANY>]> the first ">"
        // stands at depth 1 and does not end the declaration.
        ++brackets_depth_;
    } else if (cp == ']') {
        --brackets_depth_;
    } else if (cp == '>' && brackets_depth_ <= 0) {
        state_ = State::Text;
    }
}

// "<!" not followed by a comment or CDATA opening: a declaration (DOCTYPE and the like).
void XmlGuard::enter_declaration(char32_t cp, const char* raw, int len, QByteArray& out) {
    // The held "<!" or "<!-" must go out before the current character, which decl_char() appends.
    emit_lt(out);
    state_ = State::Decl;
    decl_char(cp, raw, len, out);
}

void XmlGuard::flush_brackets(QByteArray& out) {
    // The brackets turned out to be content, so they pass through text_char() and count towards
    // the limits. Their bytes are rebuilt because only their number was kept.
    for (; brackets_ > 0; --brackets_) {
        char raw[2];
        int len = 1;
        if (encoding_ == Encoding::Utf16LE) { raw[0] = ']'; raw[1] = '\0'; len = 2; }
        else if (encoding_ == Encoding::Utf16BE) { raw[0] = '\0'; raw[1] = ']'; len = 2; }
        else raw[0] = ']';
        text_char(']', raw, len, out);
    }
}

void XmlGuard::finish_entity(QByteArray& out) {
    in_entity_ = false;
    // A character reference may stand for white space; any other reference is visible.
    char32_t cp = '&';
    bool accepted = false;  // whether the parser takes the reference
    if (entity_text_.size() > 3 && entity_text_[1] == '#' && entity_text_.back() == ';') {
        const bool hex = entity_text_[2] == 'x';
        // Cuts off "&#" or "&#x" and the ";": "&#x20;" has 6 characters and gives 2 from position
        // 3, "20", which is a space; "&#65;" gives "65".
        const std::string digits = entity_text_.substr(hex ? 3 : 2, entity_text_.size() - (hex ? 4 : 3));
        unsigned long value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        // The pointer test rejects trailing characters, as in "&#12a;", and the range test keeps a
        // reference from taking the value of UNSAFE_BYTE or BAD_SEQUENCE.
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && value <= 0x10FFFF) {
            cp = char32_t(value);
            accepted = !refused_by_parser(cp);
        }
    } else {
        // Only the five names predefined by XML are accepted; a reference broken off without ";"
        // matches none of them.
        accepted = entity_text_ == "&amp;" || entity_text_ == "&lt;" || entity_text_ == "&gt;" ||
                   entity_text_ == "&quot;" || entity_text_ == "&apos;";
    }
    // Past the cut only references the parser would refuse go on, so that it still does.
    if (!text_char(cp, entity_raw_.constData(), int(entity_raw_.size()), out) && !accepted) out += entity_raw_;
    entity_raw_.clear();
    entity_text_.clear();
}

void XmlGuard::reset_text_run() {
    after_unsafe_ = false;
    visible_ = 0;
    white_run_ = 0;
    dropping_ = false;
    run_bytes_ = 0;
}

bool XmlGuard::text_char(char32_t cp, const char* raw, int len, QByteArray& out) {
    if (refused_by_parser(cp)) {
        // Never cut: the parser is to refuse the document as it would the whole of it.
        out.append(raw, len);
        return true;
    }
    // Once the limit is reached, white space is dropped too, until reset_text_run() starts a new
    // run.
    if (dropping_) return false;
    const bool after_unsafe = std::exchange(after_unsafe_, cp == UNSAFE_BYTE);
    const bool white = cp < 0x110000 && is_white_space(cp);
    if (white) {
        // Drops just the excess white space: with a limit of 64, a run of 70 keeps 64, and the
        // next visible character is kept and starts the count again.
        if (white_run_ >= options_.white_space_run_limit) return false;
        ++white_run_;
    } else if (cp == UNSAFE_BYTE) {
        // Part of a character or white space: not counted.
        white_run_ = 0;
    } else {
        // Right after such a byte an ASCII byte may be the rest of its character: no cut there.
        if (visible_ >= options_.text_limit && !after_unsafe) {
            // Far past what is stored; the rest of this text node is not needed.
            dropping_ = true;
            return false;
        }
        white_run_ = 0;
        ++visible_;
    }
    // Visible characters are limited above, but bytes of an unknown encoding are not counted
    // there, so this sum is what bounds them.
    run_bytes_ += len;
    if (run_bytes_ > MAX_TEXT_RUN_BYTES) throw failure(QStringLiteral("text too long"));
    out.append(raw, len);
    return true;
}

QByteArray guarded_xml(const QByteArray& bytes, qsizetype chunk) {
    XmlGuard guard;
    QByteArray out;
    // A step of zero or less would keep the loop from advancing.
    chunk = std::max<qsizetype>(chunk, 1);
    for (qsizetype at = 0; at < bytes.size(); at += chunk) out += guard.feed(bytes.mid(at, chunk), false);
    // The empty last piece is needed even for short input: it forces the encoding decision and
    // releases held characters.
    out += guard.feed(QByteArray(), true);
    return out;
}

}  // namespace veskar::formats::detail
