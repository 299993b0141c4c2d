#include "app/services/content_extraction.h"
#include "app/services/document_text.h"
#include "app/services/extracted_text.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace veskar::extraction {
namespace {

constexpr qint64 READ_CHUNK = 1024 * 1024;

// Length of the longest prefix that decodes the same on its own as inside the whole: a trailing
// lead byte whose sequence is still incomplete waits for the next piece. A lead byte never
// continues an earlier sequence, so everything before it is settled.
qsizetype settled_utf8_prefix(const QByteArray& bytes) {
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

// Reads a file as UTF-8 with invalid sequences dropped, piece by piece, so that reading can stop
// once the text is long enough, and never past max_bytes (when not negative). sink returns false
// to stop.
template <typename Sink>
void read_utf8_file(const QString& path, qint64 max_bytes, Sink&& sink) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray pending;
    qint64 left = max_bytes < 0 ? std::numeric_limits<qint64>::max() : max_bytes;
    while (left > 0) {
        const QByteArray chunk = file.read(std::min(READ_CHUNK, left));
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw Failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
            break;
        }
        left -= chunk.size();
        pending += chunk;
        const qsizetype settled = settled_utf8_prefix(pending);
        if (!sink(decode_utf8_dropping_invalid(pending.first(settled)))) return;
        pending.remove(0, settled);
    }
    if (!pending.isEmpty()) sink(decode_utf8_dropping_invalid(pending));
}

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

QString rtf_text(const QByteArray& bytes) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    RtfTransform transform(out);
    transform.feed(decode_utf8_dropping_invalid(bytes));
    transform.finish();
    return out.text();
}

ContentEntries extract_text_entries(const QString& path, const QString& label, qint64 max_bytes) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    read_utf8_file(path, max_bytes, [&](const QString& piece) {
        out.append(piece);
        return !out.full();
    });
    const QString text = out.text();
    if (text.isEmpty()) return {};
    return {ContentEntry{label, text}};
}

ContentEntries extract_rtf_entries(const QString& path, qint64 max_bytes) {
    ExtractedText out(CONTENT_TEXT_LIMIT);
    RtfTransform transform(out);
    read_utf8_file(path, max_bytes, [&](const QString& piece) {
        transform.feed(piece);
        return !out.full();
    });
    transform.finish();
    const QString text = out.text();
    if (text.isEmpty()) return {};
    return {ContentEntry{LABEL_RTF, text}};
}

}  // namespace veskar::extraction
