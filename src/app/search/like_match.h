#pragma once

// SQLite's LIKE outside SQLite: the same answer for every text and pattern, without SQLite's limit
// on the pattern's length.
//
// Texts are first put into "folded" form: the characters SQLite's LIKE reads from the UTF-8 bytes
// (it decodes leniently: a lead byte takes every continuation byte that follows, invalid values
// read as U+FFFD, a lone continuation byte is a character of its own), cut at the first NUL (where
// LIKE stops reading), written again as UTF-8 with ASCII capitals lowered (LIKE folds ASCII only).
// In that form equal characters are equal byte strings and every character starts with a byte
// outside 0x80..0xBF, so a byte search finds characters and nothing else.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::like {

// A renumbering of characters that gives the most frequent characters of a catalogue above U+07FF
// (Chinese ones, mostly) the two-byte codes of characters it hardly uses (U+0080..U+07FF), so that
// its folded text takes a byte less per such character. Characters are swapped in pairs: the
// renumbering is one-to-one, and equal characters stay equal byte strings. Texts and patterns must
// be folded with the same map. The empty map renumbers nothing.
class CharMap {
public:
    // Counts the characters of sample UTF-8 text; build() makes the map from the counts so far.
    void count(std::string_view bytes);
    CharMap build() const;
    bool empty() const { return table_.empty(); }
    std::uint32_t operator()(std::uint32_t c) const { return c < table_.size() ? table_[c] : c; }
    // The renumbering as kept in the index file, and back (empty, or one entry per BMP character).
    const std::vector<std::uint16_t>& table() const { return table_; }
    static CharMap from_table(std::vector<std::uint16_t> table) {
        CharMap map;
        map.table_ = std::move(table);
        return map;
    }

private:
    std::vector<std::uint32_t> counts_;  // per BMP character, while counting
    std::vector<std::uint16_t> table_;   // per BMP character, once built
};

// Appends the folded form of UTF-8 bytes (or of any bytes SQLite may hold as text).
void append_folded(std::string& out, std::string_view bytes, const CharMap& map = CharMap());
std::string folded(std::string_view bytes, const CharMap& map = CharMap());
std::string folded(const QString& text, const CharMap& map = CharMap());

// Bytes of the folded character starting with lead (1..7).
inline int char_size(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 7;
}

// The character value of the folded character at p (of char_size(*p) bytes).
std::uint32_t char_value(const unsigned char* p);

// Number of characters of folded text.
std::size_t char_count(std::string_view folded_text);

// A LIKE pattern taken apart: the texts between its % signs ("segments"), each a fixed number of
// characters where every _ stands for any one character.
class Pattern {
public:
    // A run of literal characters inside a segment.
    struct Run {
        std::string bytes;         // folded
        std::uint32_t first_char;  // offset in characters from the segment's start
        std::uint32_t chars;
    };
    struct Segment {
        std::vector<Run> runs;     // in order; the characters between them are _
        std::uint32_t chars = 0;   // length in characters, _ included
        int anchor = -1;           // the longest run: what a search looks for first
    };

    // The pattern "%" + keyword + "%", as the keyword search binds it.
    static Pattern for_keyword(const QString& keyword, const CharMap& map = CharMap());
    // Any LIKE pattern, given as the bytes SQLite would receive.
    static Pattern compile(std::string_view pattern_bytes, const CharMap& map = CharMap());

    // Lets each segment's search look first for its rarest run (by an estimate of how many texts
    // hold it) instead of its longest.
    template <typename Estimate>
    void choose_anchors(Estimate estimate) {
        for (Segment& segment : segments_) {
            std::uint64_t best = UINT64_MAX;
            for (std::size_t r = 0; r < segment.runs.size(); ++r) {
                const std::uint64_t value = estimate(segment.runs[r].bytes);
                if (value < best || (value == best && segment.runs[r].bytes.size() >
                                                          segment.runs[std::size_t(segment.anchor)].bytes.size())) {
                    best = value;
                    segment.anchor = int(r);
                }
            }
        }
    }

    bool matches(std::string_view folded_text) const;

    // Segment i matched at byte position pos of text (a character boundary): the end position, or
    // npos when it does not match there.
    std::size_t match_segment_at(std::size_t i, std::string_view text, std::size_t pos) const;
    // Leftmost match of segment i starting at or after from: its end position (and start), or npos.
    std::size_t find_segment(std::size_t i, std::string_view text, std::size_t from,
                             std::size_t* start = nullptr) const;
    // Segments from..last matched in text from byte position pos on, honouring an anchored end.
    bool matches_from(std::size_t from, std::string_view text, std::size_t pos) const;

    const std::vector<Segment>& segments() const { return segments_; }
    bool anchored_start() const { return anchored_start_; }
    bool anchored_end() const { return anchored_end_; }
    // Characters a text needs at least to match.
    std::uint32_t min_chars() const { return min_chars_; }
    // True when the pattern has no literal character (only % and _).
    bool wildcards_only() const;
    // True when it matches every text ("%", "%%", ...).
    bool matches_everything() const { return segments_.empty() && !anchored_start_ && !anchored_end_; }

private:
    std::vector<Segment> segments_;
    bool anchored_start_ = false;
    bool anchored_end_ = false;
    std::uint32_t min_chars_ = 0;
};

// LIKE itself: text LIKE pattern, both given as the bytes SQLite holds.
bool sql_like(std::string_view pattern_bytes, std::string_view text_bytes);

}  // namespace veskar::like
