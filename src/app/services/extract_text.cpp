#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/platform/text_codecs.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace veskar::extraction {
namespace {

constexpr qint64 READ_CHUNK = 1024 * 1024;

// Length of the longest prefix that decodes the same on its own as inside the whole: a trailing
// lead byte whose sequence is still incomplete waits for the next piece. A lead byte never
// continues an earlier sequence, so everything before it is settled.
qsizetype settled_utf8_prefix(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype k = n - 1; k >= 0 && k >= n - 3; --k) {
        const auto b = static_cast<unsigned char>(bytes.at(k));
        if ((b & 0xC0) == 0x80) continue;  // continuation byte
        int length = 1;
        if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) length = 3;
        else if (b >= 0xF0 && b <= 0xF4) length = 4;
        return n - k < length ? k : n;
    }
    return n;
}

// Valid when the filter that drops invalid sequences has nothing to drop.
bool is_valid_utf8(const QByteArray& bytes) { return Utf8Filter().filter(bytes, true).size() == bytes.size(); }

// UTF-16 in pieces: an odd byte or a high surrogate at the end of a piece waits for the next one;
// unpaired surrogates and an odd byte at the very end are dropped.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}

    QString decode(QByteArrayView piece, bool last) {
        QByteArray bytes = carry_;
        bytes.append(piece);
        carry_.clear();
        const qsizetype whole = bytes.size() & ~qsizetype(1);
        QString text;
        text.reserve(whole / 2 + 1);
        if (high_ != 0) text.append(QChar(high_));
        high_ = 0;
        for (qsizetype i = 0; i < whole; i += 2) {
            const auto a = static_cast<unsigned char>(bytes.at(i));
            const auto b = static_cast<unsigned char>(bytes.at(i + 1));
            text.append(QChar(static_cast<char16_t>(big_endian_ ? (a << 8) | b : (b << 8) | a)));
        }
        if (!last) carry_ = bytes.sliced(whole);
        // A high surrogate at the end may be paired by the next piece.
        if (!last && !text.isEmpty() && text.back().isHighSurrogate()) {
            high_ = text.back().unicode();
            text.chop(1);
        }
        return drop_unpaired_surrogates(text);
    }

private:
    static QString drop_unpaired_surrogates(const QString& text) {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(text.at(++i));
            } else if (!c.isSurrogate()) {
                out.append(c);
            }
        }
        return out;
    }

    bool big_endian_;
    QByteArray carry_;
    char16_t high_ = 0;
};

// The code page an RTF file declares for its 8-bit text (\ansicpgN in its header), or 0.
int declared_rtf_code_page(QByteArrayView head) {
    static const QRegularExpression pattern(QStringLiteral("\\\\ansicpg(\\d{1,5})"));
    const QRegularExpressionMatch match =
        pattern.match(QString::fromLatin1(head.first(std::min<qsizetype>(head.size(), 64 * 1024))));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The code page a document's bytes are read in when they are not UTF-8: the one an RTF file
// declares, where the system has it, else GB18030.
int fallback_code_page(QByteArrayView head, bool rtf) {
    if (rtf) {
        const int declared = declared_rtf_code_page(head);
        if (declared > 0 && declared != 65001 && platform::CodePageDecoder(declared).is_valid()) return declared;
    }
    return platform::CODE_PAGE_GB18030;
}

// Turns a document's bytes into text: by a byte-order mark when there is one (UTF-8, UTF-16 LE or
// BE), else as UTF-8 while the bytes are valid UTF-8, else - from the first byte again - in the
// fallback code page. Only the bytes actually read decide, so a file whose text fills the stored
// limit before an invalid byte counts as UTF-8; an incomplete character at the very end (a file
// cut short) does not count as invalid. Source gives the bytes piece by piece (empty at the end)
// and can start again; sink takes text and returns false once it needs no more; restart tells the
// sink to forget what it was given.
template <typename Source, typename Sink, typename Restart>
void decode_document(Source& source, bool rtf, Sink&& sink, Restart&& restart) {
    QByteArray piece = source.next();
    if (piece.startsWith("\xff\xfe") || piece.startsWith("\xfe\xff")) {
        Utf16Decoder decoder(piece.startsWith("\xfe\xff"));
        piece.remove(0, 2);
        for (;;) {
            const bool last = piece.isEmpty();
            if (!sink(decoder.decode(piece, last)) || last) return;
            piece = source.next();
        }
    }
    // With a UTF-8 byte-order mark (kept as the text's first character) invalid sequences are
    // dropped; without one they send the whole file to the fallback code page.
    const bool checked = !piece.startsWith("\xef\xbb\xbf");
    const QByteArray head = piece.first(std::min<qsizetype>(piece.size(), 64 * 1024));
    QByteArray pending;
    bool valid = true;
    while (!piece.isEmpty()) {
        pending += piece;
        const qsizetype settled = settled_utf8_prefix(pending);
        const QByteArray part = pending.first(settled);
        if (checked && !is_valid_utf8(part)) {
            valid = false;
            break;
        }
        if (!sink(decode_utf8_dropping_invalid(part))) return;
        pending.remove(0, settled);
        piece = source.next();
    }
    if (valid) {
        if (!pending.isEmpty()) sink(decode_utf8_dropping_invalid(pending));
        return;
    }
    restart();
    source.rewind();
    platform::CodePageDecoder decoder(fallback_code_page(head, rtf));
    for (;;) {
        piece = source.next();
        const bool last = piece.isEmpty();
        if (!sink(decoder.decode(piece, last)) || last) return;
    }
}

// A file read piece by piece, never past max_bytes (when not negative).
class FileSource {
public:
    FileSource(const QString& path, qint64 max_bytes) : file_(path), max_bytes_(max_bytes) {
        if (!file_.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file_.errorString()));
        rewind();
    }

    QByteArray next() {
        if (left_ <= 0) return {};
        QByteArray chunk = file_.read(std::min(READ_CHUNK, left_));
        if (chunk.isEmpty() && file_.error() != QFileDevice::NoError)
            throw Failure(QStringLiteral("cannot read %1: %2").arg(file_.fileName(), file_.errorString()));
        left_ -= chunk.size();
        if (chunk.isEmpty()) left_ = 0;
        return chunk;
    }

    void rewind() {
        if (!file_.seek(0)) throw Failure(QStringLiteral("cannot read %1: %2").arg(file_.fileName(), file_.errorString()));
        left_ = max_bytes_ < 0 ? std::numeric_limits<qint64>::max() : max_bytes_;
    }

private:
    QFile file_;
    qint64 max_bytes_;
    qint64 left_ = 0;
};

// Bytes already in memory, as one piece.
class MemorySource {
public:
    explicit MemorySource(const QByteArray& bytes) : bytes_(bytes) {}
    QByteArray next() { return std::exchange(given_, true) ? QByteArray() : bytes_; }
    void rewind() { given_ = false; }

private:
    const QByteArray& bytes_;
    bool given_ = false;
};

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_line_break(char32_t c) { return c == '\r' || c == '\n'; }

// The RTF replacements in one left-to-right pass. Every replacement is a blank and blanks are
// collapsed at the end, so one pass gives what the successive replacements give: line breaks,
// hexadecimal escapes (\'hh), control words (\word, an optional hyphen, digits, one optional
// blank, where a line break already counts as that blank) and braces all become blanks. Digits are
// any Unicode decimal digits; everything else, escaped symbols included, stays as written.
class RtfTransform {
public:
    explicit RtfTransform(ExtractedText& out) : out_(out) {}

    void feed(QStringView text) {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n && !out_.full(); ++i) {
            char32_t c = text.at(i).unicode();
            if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            step(c);
        }
    }

    void finish() {
        switch (state_) {
        case State::Text:
            break;
        case State::Backslash:
            out_.append(char32_t('\\'));
            break;
        case State::Quote:
            out_.append(QStringView(u"\\'"));
            break;
        case State::QuoteHex:
            out_.append(QStringView(u"\\'"));
            out_.append(first_hex_);
            break;
        case State::Word:
        case State::Digits:
            out_.append_space();
            break;
        }
        state_ = State::Text;
    }

private:
    enum class State { Text, Backslash, Quote, QuoteHex, Word, Digits };

    void step(char32_t c) {
        // A character that ends an unfinished escape is looked at again as plain text.
        for (;;) {
            switch (state_) {
            case State::Text:
                if (c == '\\') state_ = State::Backslash;
                else if (c == '{' || c == '}' || is_line_break(c)) out_.append_space();
                else out_.append(c);
                return;
            case State::Backslash:
                if (c == '\'') {
                    state_ = State::Quote;
                    return;
                }
                if (is_ascii_letter(c)) {
                    state_ = State::Word;
                    return;
                }
                out_.append(char32_t('\\'));
                state_ = State::Text;
                continue;
            case State::Quote:
                if (is_hex_digit(c)) {
                    first_hex_ = c;
                    state_ = State::QuoteHex;
                    return;
                }
                out_.append(QStringView(u"\\'"));
                state_ = State::Text;
                continue;
            case State::QuoteHex:
                state_ = State::Text;
                if (is_hex_digit(c)) {
                    out_.append_space();
                    return;
                }
                out_.append(QStringView(u"\\'"));
                out_.append(first_hex_);
                continue;
            case State::Word:
                if (is_ascii_letter(c)) return;
                if (c == '-' || QChar::isDigit(c)) {
                    state_ = State::Digits;
                    return;
                }
                break;
            case State::Digits:
                if (QChar::isDigit(c)) return;
                break;
            }
            // The control word ends here; one blank right after it belongs to it.
            out_.append_space();
            state_ = State::Text;
            if (c == ' ' || is_line_break(c)) return;
        }
    }

    ExtractedText& out_;
    State state_ = State::Text;
    char32_t first_hex_ = 0;
};

}  // namespace

QString decode_document_text(const QByteArray& bytes, bool rtf) {
    MemorySource source(bytes);
    QString text;
    decode_document(source, rtf, [&](const QString& piece) {
        text += piece;
        return true;
    }, [&] { text.clear(); });
    return text;
}

QString rtf_text(const QByteArray& bytes) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    RtfTransform transform(out);
    transform.feed(decode_document_text(bytes, true));
    transform.finish();
    return out.text();
}

ContentEntries extract_text_entries(const QString& path, const QString& label, qint64 max_bytes) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    FileSource source(path, max_bytes);
    decode_document(source, false, [&](const QString& piece) {
        out.append(piece);
        return !out.full();
    }, [&] { out.clear(); });
    const QString text = out.text();
    if (text.isEmpty()) return {};
    return {ContentEntry{label, text}};
}

ContentEntries extract_rtf_entries(const QString& path, qint64 max_bytes) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    std::optional<RtfTransform> transform(std::in_place, out);
    FileSource source(path, max_bytes);
    decode_document(source, true, [&](const QString& piece) {
        transform->feed(piece);
        return !out.full();
    }, [&] {
        out.clear();
        transform.emplace(out);
    });
    transform->finish();
    const QString text = out.text();
    if (text.isEmpty()) return {};
    return {ContentEntry{LABEL_RTF, text}};
}

}  // namespace veskar::extraction
