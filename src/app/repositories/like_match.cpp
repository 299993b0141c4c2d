/*
 * Tests texts against SQL LIKE patterns outside SQLite, on bytes that were folded first: ASCII
 * letters lowered and malformed UTF-8 rewritten as the characters SQLite reads. Pattern::compile
 * cuts a pattern at % into segments, and a segment at _ into runs of literal bytes. Matching looks
 * for the segments from left to right, takes the leftmost place for each, and holds a start or end
 * without % to the text's very edge. Pattern and text must be folded the same way, since runs are
 * compared byte for byte.
 */
#include "app/repositories/like_match.h"

#include <cstring>

namespace veskar::like {
namespace {

// Value bits of a lead byte 0xC0..0xFF, as SQLite's UTF-8 reader takes them.
constexpr unsigned char LEAD_VALUE[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// UTF-8 extended past U+10FFFF (SQLite's reader can produce any 32-bit value): shortest form.
void encode(std::string& out, std::uint32_t v) {
    if (v < 0x80) {
        out.push_back(char(v));
        return;
    }
    int continuation;
    unsigned char lead;
    // Six value bits go into each continuation byte. For example 0xE9 needs one of them: the lead
    // is 0xC0 | 3 = 0xC3 and the second byte 0x80 | 0x29 = 0xA9.
    if (v < 0x800) continuation = 1, lead = 0xC0;
    else if (v < 0x10000) continuation = 2, lead = 0xE0;
    else if (v < 0x200000) continuation = 3, lead = 0xF0;
    else if (v < 0x4000000) continuation = 4, lead = 0xF8;
    else if (v < 0x80000000) continuation = 5, lead = 0xFC;
    else continuation = 6, lead = 0xFE;
    // With six continuation bytes the shift would be 36, which C++ does not define for a 32-bit
    // value, so the lead then stays 0xFE without value bits.
    const int shift = 6 * continuation;
    out.push_back(char(lead | (shift < 32 ? (v >> shift) : 0)));
    for (int i = continuation - 1; i >= 0; --i) out.push_back(char(0x80 | ((v >> (6 * i)) & 0x3F)));
}

inline unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Start of the character before byte position p (p > 0, at a character boundary).
inline std::size_t previous_char(const unsigned char* t, std::size_t p) {
    do --p;
    while (p > 0 && (t[p] & 0xC0) == 0x80);
    return p;
}

inline std::size_t find_bytes(std::string_view text, std::size_t from, const std::string& needle) {
    // The start is compared first, or the unsigned subtraction would wrap around for a start past
    // the end.
    if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
    const char* begin = text.data() + from;
    const std::size_t length = text.size() - from;
    const void* hit = needle.size() == 1 ? std::memchr(begin, needle[0], length)
                                         : memmem(begin, length, needle.data(), needle.size());
    return hit ? std::size_t(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

}  // namespace

// Appends to out without clearing it. The result holds one well-ordered byte sequence per
// character, which is what lets char_size, char_count and previous_char step through it.
void append_folded(std::string& out, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c == 0) return;  // LIKE reads a text up to its first NUL
            out.push_back(char(ascii_lower(c)));
            ++i;
            continue;
        }
        // Well-formed two- and three-byte characters come through unchanged: the common case.
        if (c >= 0xC2 && c < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80 &&
            (i + 2 >= n || (s[i + 2] & 0xC0) != 0x80)) {
            // A lead takes all the continuation bytes that follow it, so this shortcut needs proof
            // that no further one comes; a surplus byte sends the character to the general path,
            // where it adds to the value.
            out.append(bytes.data() + i, 2);
            i += 2;
            continue;
        }
        // 0xE0 may begin an overlong form and 0xED a surrogate, so both go the general way, as do
        // U+FFFE and U+FFFF by the value check.
        if (c >= 0xE1 && c < 0xF0 && c != 0xED && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
            (s[i + 2] & 0xC0) == 0x80 && (i + 3 >= n || (s[i + 3] & 0xC0) != 0x80)) {
            const std::uint32_t v = (std::uint32_t(c & 0x0F) << 12) | (std::uint32_t(s[i + 1] & 0x3F) << 6) |
                                    (s[i + 2] & 0x3F);
            if ((v & 0xFFFFFFFE) != 0xFFFE) {
                out.append(bytes.data() + i, 3);
                i += 3;
                continue;
            }
        }
        if (c < 0xC0) {
            // A continuation byte without a lead reads as the character of that value.
            encode(out, c);
            ++i;
            continue;
        }
        // Overlong forms are written anew in their shortest form: 0xE0 0x83 0xA9 reads as 0xE9 and
        // comes out as 0xC3 0xA9, equal to the same letter spelled normally.
        std::uint32_t v = LEAD_VALUE[c - 0xC0];
        ++i;
        while (i < n && (s[i] & 0xC0) == 0x80) v = (v << 6) + (s[i++] & 0x3F);
        // Without this, 0xC1 0x9F would read as an underscore and act as a wildcard; it becomes
        // U+FFFD instead.
        if (v < 0x80 || (v & 0xFFFFF800) == 0xD800 || (v & 0xFFFFFFFE) == 0xFFFE) v = 0xFFFD;
        encode(out, v);
    }
}

std::string folded(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_folded(out, bytes);
    return out;
}

std::string folded(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return folded(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::uint32_t char_value(const unsigned char* p) {
    const int size = char_size(p[0]);
    if (size == 1) return p[0];
    // A seven-byte character has no value bits in its lead. For the other sizes the mask removes
    // the length bits, 0x1F for two bytes and 0x01 for six.
    std::uint32_t v = size == 7 ? 0 : std::uint32_t(p[0] & (0x7F >> size));
    for (int i = 1; i < size; ++i) v = (v << 6) | (p[i] & 0x3F);
    return v;
}

std::size_t char_count(std::string_view folded_text) {
    std::size_t count = 0;
    for (const char c : folded_text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Wildcards inside the keyword keep their meaning: a_b finds axb as well. An empty keyword gives
// %%, which has no segments and matches any text.
Pattern Pattern::for_keyword(const QString& keyword) {
    QByteArray bytes = keyword.toUtf8();
    bytes.prepend('%');
    bytes.append('%');
    return compile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// For example a%b_c gives the segments a and b_c, where b_c has 3 characters and the runs b at
// character 0 and c at character 2; min_chars_ becomes 4. The anchors are read after folding,
// which ends at a NUL, so a % behind a NUL does not count.
Pattern Pattern::compile(std::string_view pattern_bytes) {
    const std::string p = folded(pattern_bytes);
    Pattern pattern;
    pattern.anchored_start_ = p.empty() || p.front() != '%';
    pattern.anchored_end_ = p.empty() || p.back() != '%';
    Segment segment;
    bool in_run = false;
    auto close_segment = [&] {
        // Adjacent % signs, or one at either edge, close an empty segment, which is dropped. Among
        // equally long runs the first becomes the anchor.
        if (segment.chars > 0) {
            std::size_t longest = 0;
            for (std::size_t r = 0; r < segment.runs.size(); ++r) {
                if (segment.runs[r].bytes.size() > longest) {
                    longest = segment.runs[r].bytes.size();
                    segment.anchor = int(r);
                }
            }
            pattern.min_chars_ += segment.chars;
            pattern.segments_.push_back(std::move(segment));
        }
        segment = Segment{};
        in_run = false;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(p.data());
    for (std::size_t i = 0; i < p.size();) {
        const int size = char_size(s[i]);
        if (s[i] == '%') {
            close_segment();
        } else if (s[i] == '_') {
            ++segment.chars;
            in_run = false;
        } else {
            if (!in_run) {
                segment.runs.push_back(Run{std::string(), segment.chars, 0});
                in_run = true;
            }
            segment.runs.back().bytes.append(p, i, std::size_t(size));
            ++segment.runs.back().chars;
            ++segment.chars;
        }
        i += std::size_t(size);
    }
    close_segment();
    return pattern;
}

bool Pattern::wildcards_only() const {
    for (const Segment& segment : segments_)
        if (!segment.runs.empty()) return false;
    return true;
}

// Returns the byte position just after the segment, or npos. done counts the characters passed, so
// the gap before each run, left by underscores, is crossed one character at a time whatever its
// bytes.
std::size_t Pattern::match_segment_at(std::size_t i, std::string_view text, std::size_t pos) const {
    const Segment& segment = segments_[i];
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t q = pos;
    std::uint32_t done = 0;
    for (const Run& run : segment.runs) {
        for (; done < run.first_char; ++done) {
            if (q >= n) return std::string_view::npos;
            q += std::size_t(char_size(t[q]));
        }
        if (q > n || n - q < run.bytes.size() || std::memcmp(t + q, run.bytes.data(), run.bytes.size()) != 0)
            return std::string_view::npos;
        q += run.bytes.size();
        done += run.chars;
    }
    for (; done < segment.chars; ++done) {
        if (q >= n) return std::string_view::npos;
        q += std::size_t(char_size(t[q]));
    }
    return q <= n ? q : std::string_view::npos;
}

// Finds the leftmost match at or after from. A negative anchor means the segment has no literal
// run, so it can only be tried right at from. *start has a meaning only when the result is not
// npos.
std::size_t Pattern::find_segment(std::size_t i, std::string_view text, std::size_t from, std::size_t* start) const {
    const Segment& segment = segments_[i];
    if (segment.anchor < 0) {
        if (start) *start = from;
        return match_segment_at(i, text, from);
    }
    const Run& anchor = segment.runs[std::size_t(segment.anchor)];
    const bool plain = segment.runs.size() == 1 && segment.chars == anchor.chars;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t search_from = from;
    for (;;) {
        const std::size_t a = find_bytes(text, search_from, anchor.bytes);
        if (a == std::string_view::npos) return a;
        if (plain) {
            if (start) *start = a;
            return a + anchor.bytes.size();
        }
        // The anchor may lie inside the segment, so the start is found by stepping back. With _bc
        // in bcabc, the hit at 0 has no room before it; the hit at 3 steps back to 2 and matches
        // up to 5.
        std::size_t b = a;
        bool room = true;
        for (std::uint32_t k = 0; k < anchor.first_char; ++k) {
            if (b <= from) {
                room = false;
                break;
            }
            b = previous_char(t, b);
        }
        if (room) {
            const std::size_t end = match_segment_at(i, text, b);
            if (end != std::string_view::npos) {
                if (start) *start = b;
                return end;
            }
        }
        // One byte further is enough, because a run begins with the first byte of a character and
        // so cannot be found in the middle of another.
        search_from = a + 1;
    }
}

// Taking the leftmost place for each free segment leaves the most text for the rest, so no
// backtracking is needed.
bool Pattern::matches_from(std::size_t from, std::string_view text, std::size_t pos) const {
    const std::size_t count = segments_.size();
    const std::size_t free_end = anchored_end_ && count > 0 ? count - 1 : count;
    for (std::size_t i = from; i < free_end; ++i) {
        pos = find_segment(i, text, pos);
        if (pos == std::string_view::npos) return false;
    }
    // With an anchored end, callers must pass from below the segment count: from that count on the
    // result is true without a look at the text's end.
    if (!anchored_end_ || from >= count) return true;
    // The last segment must end where the text ends.
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t b = text.size();
    for (std::uint32_t k = 0; k < segments_.back().chars; ++k) {
        if (b <= pos) return false;
        b = previous_char(t, b);
    }
    return match_segment_at(count - 1, text, b) == text.size();
}

bool Pattern::matches(std::string_view folded_text) const {
    if (!anchored_start_) return matches_from(0, folded_text, 0);
    // The empty pattern is anchored at both ends and has no segments, so it matches the empty text
    // alone.
    if (segments_.empty()) return folded_text.empty();
    const std::size_t end = match_segment_at(0, folded_text, 0);
    if (end == std::string_view::npos) return false;
    if (segments_.size() == 1 && anchored_end_) return end == folded_text.size();
    return matches_from(1, folded_text, end);
}

bool sql_like(std::string_view pattern_bytes, std::string_view text_bytes) {
    return Pattern::compile(pattern_bytes).matches(folded(text_bytes));
}

}  // namespace veskar::like
