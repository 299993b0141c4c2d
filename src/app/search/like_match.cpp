/*
 * Matches SQL LIKE patterns against texts by comparing bytes. Both sides are first folded: decoded
 * the way SQLite reads UTF-8, lowercased in ASCII, optionally renumbered by a CharMap and encoded
 * again in shortest form, so equal characters have equal bytes. A pattern is compiled into
 * segments between the % signs, each made of literal runs with _ gaps, and the segments are then
 * placed in the text from left to right. Pattern and text must be folded with the same map,
 * otherwise the comparison means nothing.
 */
#include "app/search/like_match.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VESKAR_SSE2 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Only says that the AVX2 code can be compiled; whether it runs is decided by has_avx2() at run
// time.
#define VESKAR_AVX2 1
#endif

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
    if (v < 0x800) continuation = 1, lead = 0xC0;
    else if (v < 0x10000) continuation = 2, lead = 0xE0;
    else if (v < 0x200000) continuation = 3, lead = 0xF0;
    else if (v < 0x4000000) continuation = 4, lead = 0xF8;
    else if (v < 0x80000000) continuation = 5, lead = 0xFC;
    else continuation = 6, lead = 0xFE;
    // Seven-byte forms need a shift of 36, which is undefined for a 32-bit value, so their lead
    // byte carries no value bits. For 0x20AC the shift is 12: lead 0xE2, then 0x82 and 0xAC.
    const int shift = 6 * continuation;
    out.push_back(char(lead | (shift < 32 ? (v >> shift) : 0)));
    for (int i = continuation - 1; i >= 0; --i) out.push_back(char(0x80 | ((v >> (6 * i)) & 0x3F)));
}

// Only ASCII letters lose their case; É and é stay different characters.
inline unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Start of the character before byte position p (p > 0, at a character boundary).
inline std::size_t previous_char(const unsigned char* t, std::size_t p) {
    do --p;
    while (p > 0 && (t[p] & 0xC0) == 0x80);
    return p;
}

// Substring search for the short needles of keywords: compare two bytes of the needle at every
// position of a block at once and check the whole needle only where both agree. No set-up per
// call, which matters for the many short texts of a search. The second byte tested is the needle's
// last; the first is its first, or its second when the first leads a multi-byte character (those
// few lead bytes are everywhere in Chinese text).
struct Probe {
    std::size_t first;
    std::size_t last;
};

// A two-byte needle keeps offset 0, because offset 1 is already its last byte. For the three bytes
// E4 B8 AD the probes are B8 and AD. The needle must not be empty, or n - 1 wraps.
inline Probe probe_for(const char* needle, std::size_t n) {
    const bool lead = static_cast<unsigned char>(needle[0]) >= 0xC0;
    return Probe{lead && n >= 3 ? std::size_t(1) : std::size_t(0), n - 1};
}

// Starts at i and returns a position counted from h, so the block searches can hand over their
// tail.
std::size_t find_scalar(const char* h, std::size_t length, std::size_t i, const char* needle, std::size_t n,
                        Probe probe) {
    for (; i + n <= length; ++i)
        if (h[i + probe.first] == needle[probe.first] && h[i + probe.last] == needle[probe.last] &&
            std::memcmp(h + i, needle, n) == 0)
            return i;
    return std::string_view::npos;
}

#ifdef VESKAR_AVX2
// The attribute lets this one function use AVX2 in a build for older processors, so it may be
// called only after has_avx2() said yes.
__attribute__((target("avx2"))) std::size_t find_avx2(const char* h, std::size_t length, const char* needle,
                                                       std::size_t n, Probe probe) {
    const __m256i first = _mm256_set1_epi8(needle[probe.first]);
    const __m256i last = _mm256_set1_epi8(needle[probe.last]);
    std::size_t i = 0;
    // The load at probe.last reaches furthest, so this bound keeps both loads inside the text.
    // Starts that no longer fit a full block are left to find_scalar().
    for (; i + probe.last + 32 <= length; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + probe.first));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + probe.last));
        std::uint32_t mask = std::uint32_t(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first),
                                                                                 _mm256_cmpeq_epi8(b, last))));
        // Bit k stands for a start at i + k. Taking the lowest bit first and then clearing it
        // finds the leftmost match, which find_segment() relies on.
        while (mask) {
            const std::size_t at = i + std::size_t(std::countr_zero(mask));
            if (at + n <= length && std::memcmp(h + at, needle, n) == 0) return at;
            mask &= mask - 1;
        }
    }
    return find_scalar(h, length, i, needle, n, probe);
}

// The processor is asked once; later calls read the stored answer.
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Uses the widest search available, and all of them return the same leftmost position. The SSE2
// loop works like find_avx2() with 16 starts at a time.
std::size_t find_in(const char* h, std::size_t length, const char* needle, std::size_t n) {
    const Probe probe = probe_for(needle, n);
#ifdef VESKAR_AVX2
    if (has_avx2()) return find_avx2(h, length, needle, n, probe);
#endif
#ifdef VESKAR_SSE2
    const __m128i first = _mm_set1_epi8(needle[probe.first]);
    const __m128i last = _mm_set1_epi8(needle[probe.last]);
    std::size_t i = 0;
    for (; i + probe.last + 16 <= length; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + probe.first));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + probe.last));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const std::size_t at = i + std::size_t(std::countr_zero(mask));
            if (at + n <= length && std::memcmp(h + at, needle, n) == 0) return at;
            mask &= mask - 1;
        }
    }
    return find_scalar(h, length, i, needle, n, probe);
#else
    return find_scalar(h, length, 0, needle, n, probe);
#endif
}

// The result counts from the start of text, not from `from`. A single byte goes to memchr, as
// there are no two bytes to probe; needles are never empty, since a run receives its first
// character as soon as it is created.
inline std::size_t find_bytes(std::string_view text, std::size_t from, const std::string& needle) {
    if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
    const char* begin = text.data() + from;
    const std::size_t length = text.size() - from;
    if (needle.size() == 1) {
        const void* hit = std::memchr(begin, needle[0], length);
        return hit ? std::size_t(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
    }
    const std::size_t at = find_in(begin, length, needle.data(), needle.size());
    return at == std::string_view::npos ? at : from + at;
}

}  // namespace

namespace {

// Mapped is a template parameter so that the loop without a map can copy characters as they are,
// with no lookup or encoding for each one. The two quick paths take only input whose decoding is
// certain; everything else goes through the general reader at the end of the loop. The output
// contains no NUL and is appended to what out already holds.
template <bool Mapped>
void fold(std::string& out, std::string_view bytes, const CharMap& map) {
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
            if constexpr (Mapped) encode(out, map((std::uint32_t(c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            else out.append(bytes.data() + i, 2);
            i += 2;
            continue;
        }
        // A third continuation byte rules out this path, because the reader below takes all that
        // follow a lead. In the same way C3 A9 80 is not é and a stray byte but one character: 3,
        // then 0xE9, then 0x3A40. Leads 0xE0 and 0xED are left out since they can begin overlong
        // forms and surrogates.
        if (c >= 0xE1 && c < 0xF0 && c != 0xED && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
            (s[i + 2] & 0xC0) == 0x80 && (i + 3 >= n || (s[i + 3] & 0xC0) != 0x80)) {
            const std::uint32_t v = (std::uint32_t(c & 0x0F) << 12) | (std::uint32_t(s[i + 1] & 0x3F) << 6) |
                                    (s[i + 2] & 0x3F);
            // U+FFFE and U+FFFF fall through to the general reader, which replaces them.
            if ((v & 0xFFFFFFFE) != 0xFFFE) {
                if constexpr (Mapped) encode(out, map(v));
                else out.append(bytes.data() + i, 3);
                i += 3;
                continue;
            }
        }
        std::uint32_t v;
        if (c < 0xC0) {
            // A continuation byte without a lead reads as the character of that value.
            v = c;
            ++i;
        } else {
            v = LEAD_VALUE[c - 0xC0];
            ++i;
            while (i < n && (s[i] & 0xC0) == 0x80) v = (v << 6) + (s[i++] & 0x3F);
            // Overlong ASCII, surrogates and the two noncharacters all become U+FFFD. C0 80, for
            // example, decodes to 0 and so can't bring a NUL into the folded text.
            if (v < 0x80 || (v & 0xFFFFF800) == 0xD800 || (v & 0xFFFFFFFE) == 0xFFFE) v = 0xFFFD;
        }
        encode(out, Mapped ? map(v) : v);
    }
}

}  // namespace

// Adds to the counts of earlier calls. Continuation bytes are not verified, but the masks keep the
// index at 0xFFFF or below. ASCII, longer forms and a character cut off at the end are passed over
// byte by byte without being counted.
void CharMap::count(std::string_view bytes) {
    if (counts_.empty()) counts_.assign(0x10000, 0);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c < 0xE0 && i + 1 < bytes.size()) {
            ++counts_[(std::uint32_t(c & 0x1F) << 6) | (s[i + 1] & 0x3F)];
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < bytes.size()) {
            ++counts_[(std::uint32_t(c & 0x0F) << 12) | (std::uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)];
            i += 3;
        } else {
            ++i;
        }
    }
}

// Returns a new map that gives frequent three-byte characters the two-byte codes of rarer ones.
// Characters trade places in pairs, so the table stays one-to-one and different characters never
// become equal. A character used 500 times that trades with one used 20 times saves 500 bytes and
// costs 20. There are 1920 places, so at most that many swaps.
CharMap CharMap::build() const {
    CharMap map;
    if (counts_.empty()) return map;
    // Characters above U+07FF by falling frequency, two-byte places by rising use: swap while the
    // frequent character is used more than the place's own.
    std::vector<std::uint32_t> frequent, places;
    for (std::uint32_t c = 0x800; c < 0x10000; ++c)
        if (counts_[c] > 0 && (c < 0xD800 || c > 0xDFFF)) frequent.push_back(c);
    for (std::uint32_t c = 0x80; c < 0x800; ++c) places.push_back(c);
    // The stable sorts leave ties in code point order, so the same counts give the same table.
    std::stable_sort(frequent.begin(), frequent.end(), [&](std::uint32_t a, std::uint32_t b) { return counts_[a] > counts_[b]; });
    std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) { return counts_[a] < counts_[b]; });
    std::vector<std::uint16_t> table(0x10000);
    for (std::uint32_t c = 0; c < 0x10000; ++c) table[c] = std::uint16_t(c);
    bool any = false;
    for (std::size_t k = 0; k < frequent.size() && k < places.size(); ++k) {
        // One list falls and the other rises, so after the first pair without a gain no later pair
        // can have one.
        if (counts_[frequent[k]] <= counts_[places[k]]) break;
        table[frequent[k]] = std::uint16_t(places[k]);
        table[places[k]] = std::uint16_t(frequent[k]);
        any = true;
    }
    // Without a swap the map stays empty, and append_folded() takes the path without lookups.
    if (any) map.table_ = std::move(table);
    return map;
}

void append_folded(std::string& out, std::string_view bytes, const CharMap& map) {
    if (map.empty()) fold<false>(out, bytes, map);
    else fold<true>(out, bytes, map);
}

std::string folded(std::string_view bytes, const CharMap& map) {
    std::string out;
    // Enough for most texts but not a limit: a stray byte 0x80 grows to two bytes, and a map can
    // turn two-byte characters into three-byte ones.
    out.reserve(bytes.size());
    append_folded(out, bytes, map);
    return out;
}

std::string folded(const QString& text, const CharMap& map) {
    const QByteArray utf8 = text.toUtf8();
    return folded(std::string_view(utf8.constData(), std::size_t(utf8.size())), map);
}

// Expects the start of a whole character in folded text, as it reads all its bytes unchecked. For
// E2 82 AC the mask 0x0F leaves 2, the next byte makes 0x82 and the last 0x20AC.
std::uint32_t char_value(const unsigned char* p) {
    const int size = char_size(p[0]);
    if (size == 1) return p[0];
    std::uint32_t v = size == 7 ? 0 : std::uint32_t(p[0] & (0x7F >> size));
    for (int i = 1; i < size; ++i) v = (v << 6) | (p[i] & 0x3F);
    return v;
}

// Counts the bytes that are not continuations; folded text has exactly one of them per character.
std::size_t char_count(std::string_view folded_text) {
    std::size_t count = 0;
    for (const char c : folded_text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The added % signs let the keyword match anywhere in a text. A % or _ inside the keyword still
// acts as a wildcard, so a_b also finds axb.
Pattern Pattern::for_keyword(const QString& keyword, const CharMap& map) {
    QByteArray bytes = keyword.toUtf8();
    bytes.prepend('%');
    bytes.append('%');
    return compile(std::string_view(bytes.constData(), std::size_t(bytes.size())), map);
}

// Splits at % into segments and each segment at _ into runs that remember their character offset.
// %ab_c%d gives one segment of 4 characters with runs ab at 0 and c at 3, and a second with d;
// min_chars_ is 5 and only the end is anchored.
Pattern Pattern::compile(std::string_view pattern_bytes, const CharMap& map) {
    // % and _ are ASCII, which no map renumbers.
    const std::string p = folded(pattern_bytes, map);
    Pattern pattern;
    pattern.anchored_start_ = p.empty() || p.front() != '%';
    pattern.anchored_end_ = p.empty() || p.back() != '%';
    Segment segment;
    bool in_run = false;
    auto close_segment = [&] {
        // Neighbouring or outer % signs leave nothing between them, and such empty segments are
        // dropped.
        if (segment.chars > 0) {
            std::size_t longest = 0;
            for (std::size_t r = 0; r < segment.runs.size(); ++r) {
                // The longest run becomes the anchor that find_segment() searches for, as it is
                // likely to occur least often. On a tie the first stays, and a segment of _ alone
                // has no anchor.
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

// Also true for a pattern without segments, such as % or the empty one.
bool Pattern::wildcards_only() const {
    for (const Segment& segment : segments_)
        if (!segment.runs.empty()) return false;
    return true;
}

// Tests the segment at exactly pos, which must be a character boundary, and returns the byte
// position after it or npos. `done` counts the characters passed so far, so the loop before each
// run steps over just the _ gap in front of it.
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
        // A character cut off at the end of the text can carry q past n, so this is tested before
        // n - q is formed.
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

// Finds the leftmost place at or after `from` and returns its end, with its beginning in *start if
// asked for. It searches for the anchor run, steps back over the characters before it and checks
// the whole segment there. For __ab in xxxab the anchor is at 3, so the segment starts at 1.
std::size_t Pattern::find_segment(std::size_t i, std::string_view text, std::size_t from, std::size_t* start) const {
    const Segment& segment = segments_[i];
    // With no literal to look for, the segment fits at `from` if enough characters remain.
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
        std::size_t b = a;
        bool room = true;
        for (std::uint32_t k = 0; k < anchor.first_char; ++k) {
            // The segment may not begin before `from`, since those bytes belong to the segment
            // before it.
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
        // One byte further is enough: a run begins with a lead or ASCII byte, so a hit in folded
        // text always lies on a character boundary.
        search_from = a + 1;
    }
}

// Places segments from index `from` on, each as far left as it goes. That needs no backtracking,
// because an earlier end leaves the most room for the rest.
bool Pattern::matches_from(std::size_t from, std::string_view text, std::size_t pos) const {
    const std::size_t count = segments_.size();
    const std::size_t free_end = anchored_end_ && count > 0 ? count - 1 : count;
    for (std::size_t i = from; i < free_end; ++i) {
        pos = find_segment(i, text, pos);
        if (pos == std::string_view::npos) return false;
    }
    if (!anchored_end_ || from >= count) return true;
    // The last segment must end where the text ends.
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    // The last segment has a fixed number of characters, so only one start is possible: that many
    // characters back from the end. Reaching pos first means it would overlap the segment before:
    // %ab%b doesn't match ab.
    std::size_t b = text.size();
    for (std::uint32_t k = 0; k < segments_.back().chars; ++k) {
        if (b <= pos) return false;
        b = previous_char(t, b);
    }
    return match_segment_at(count - 1, text, b) == text.size();
}

// Expects text folded with the map the pattern was compiled with. A pattern that begins with % has
// no fixed start, and all its segments are searched for.
bool Pattern::matches(std::string_view folded_text) const {
    if (!anchored_start_) return matches_from(0, folded_text, 0);
    // Only the empty pattern is anchored and has no segments; it matches the empty text alone.
    if (segments_.empty()) return folded_text.empty();
    const std::size_t end = match_segment_at(0, folded_text, 0);
    if (end == std::string_view::npos) return false;
    // Without wildcards at either end the one segment has to cover the whole text. matches_from()
    // would find no segment left to place and accept abc for the pattern ab.
    if (segments_.size() == 1 && anchored_end_) return end == folded_text.size();
    return matches_from(1, folded_text, end);
}

// Compiles the pattern and folds the text on each call; to test many texts against one pattern,
// keep a Pattern instead.
bool sql_like(std::string_view pattern_bytes, std::string_view text_bytes) {
    return Pattern::compile(pattern_bytes).matches(folded(text_bytes));
}

}  // namespace veskar::like
