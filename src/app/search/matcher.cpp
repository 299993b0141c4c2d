#include "app/search/matcher.h"

#include "app/search/ranks.h"
#include "app/utils/background.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace veskar::search {
namespace {

inline std::size_t previous_char(const std::string_view text, std::size_t p) {
    do --p;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80);
    return p;
}

// The part of a run from its character c on, as bytes.
std::string run_from(const like::Pattern::Run& run, std::uint32_t c) {
    std::size_t b = 0;
    for (std::uint32_t k = 0; k < c; ++k) b += std::size_t(like::char_size(static_cast<unsigned char>(run.bytes[b])));
    return run.bytes.substr(b);
}

// True when the first `chars` characters of segment i match text from pos to its very end.
bool segment_start_matches(const like::Pattern& pattern, std::size_t i, std::uint32_t chars, std::string_view text,
                           std::size_t pos) {
    const like::Pattern::Segment& segment = pattern.segments()[i];
    std::size_t q = pos;
    std::uint32_t done = 0;
    for (const like::Pattern::Run& run : segment.runs) {
        if (run.first_char >= chars) break;
        for (; done < run.first_char; ++done) {
            if (q >= text.size()) return false;
            q += std::size_t(like::char_size(static_cast<unsigned char>(text[q])));
        }
        // Only the run's characters below `chars` count.
        const std::uint32_t take = std::min(run.chars, chars - run.first_char);
        std::size_t bytes = 0;
        for (std::uint32_t k = 0; k < take; ++k)
            bytes += std::size_t(like::char_size(static_cast<unsigned char>(run.bytes[bytes])));
        if (q + bytes > text.size() || std::memcmp(text.data() + q, run.bytes.data(), bytes) != 0) return false;
        q += bytes;
        done += take;
    }
    for (; done < chars; ++done) {
        if (q >= text.size()) return false;
        q += std::size_t(like::char_size(static_cast<unsigned char>(text[q])));
    }
    return q == text.size();
}


}  // namespace

bool candidates(const GramIndex& grams, const std::vector<std::string>& runs, std::vector<std::uint32_t>& out) {
    std::vector<const PostingList*> lists;
    for (const std::string& run : runs) {
        const auto* p = reinterpret_cast<const unsigned char*>(run.data());
        const auto* end = p + run.size();
        std::uint32_t previous = NONE;
        std::size_t chars = 0;
        const PostingList* only = nullptr;
        while (p < end) {
            const int size = like::char_size(*p);
            const std::uint32_t c = like::char_value(p);
            p += size;
            if (chars == 0) only = grams.single(c);
            if (previous != NONE) {
                const PostingList* list = grams.pair(previous, c);
                if (!list) {
                    out.clear();
                    return true;
                }
                lists.push_back(list);
            }
            previous = c;
            ++chars;
        }
        if (chars == 1) {
            if (!only) {
                out.clear();
                return true;
            }
            lists.push_back(only);
        }
    }
    if (lists.empty()) return false;
    std::sort(lists.begin(), lists.end(), [](const PostingList* a, const PostingList* b) {
        return a->count() != b->count() ? a->count() < b->count() : a < b;
    });
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    lists.front()->decode(out);
    for (std::size_t i = 1; i < lists.size() && !out.empty(); ++i) {
        // A long list costs more to walk than checking the few candidates left.
        if (out.size() < 64 && lists[i]->count() > 256 * out.size()) break;
        lists[i]->intersect(out);
    }
    return true;
}

namespace {

std::vector<std::string> all_runs(const like::Pattern& pattern) {
    std::vector<std::string> runs;
    for (const like::Pattern::Segment& segment : pattern.segments())
        for (const like::Pattern::Run& run : segment.runs) runs.push_back(run.bytes);
    return runs;
}

// A keyword of one or two literal characters: a posting list answers it exactly.
bool answered_by_lists(const like::Pattern& pattern) {
    const auto& segments = pattern.segments();
    return !pattern.anchored_start() && !pattern.anchored_end() && segments.size() == 1 &&
           segments[0].runs.size() == 1 && segments[0].runs[0].chars == segments[0].chars && segments[0].chars <= 2;
}

}  // namespace

void Matcher::match_names(const like::Pattern& pattern, std::vector<std::uint8_t>& rank) const {
    const std::vector<CatalogueFile>& files = files_.table().files;
    if (pattern.matches_everything()) {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] == 0) rank[s] = RANK_NAME;
        return;
    }
    if (pattern.wildcards_only() && !pattern.anchored_start()) {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] == 0 && files_.text(s).name_chars >= pattern.min_chars()) rank[s] = RANK_NAME;
        return;
    }
    std::vector<std::uint32_t> found;
    const bool exact = answered_by_lists(pattern);
    if (!candidates(files_.name_grams(), all_runs(pattern), found)) {
        for (std::uint32_t s = 0; s < files.size(); ++s)
            if (rank[s] == 0 && pattern.matches(files_.name_text(s))) rank[s] = RANK_NAME;
        return;
    }
    if (exact) {
        for (const std::uint32_t s : found)
            if (rank[s] == 0) rank[s] = RANK_NAME;
        return;
    }
    const auto check = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (rank[found[i]] == 0 && pattern.matches(files_.name_text(found[i]))) rank[found[i]] = RANK_NAME;
    };
    // Many names to check: two threads, each writing the ranks of its own slots only.
    if (found.size() >= 4096 && QThread::idealThreadCount() >= 2) {
        const std::size_t middle = found.size() / 2;
        background::Task<void> other = background::Pool::shared().run([&] { check(middle, found.size()); });
        check(0, middle);
        other.wait();
        return;
    }
    check(0, found.size());
}

void Matcher::match_contents(const like::Pattern& pattern, std::vector<std::uint8_t>& rank,
                             std::vector<std::uint32_t>& label) const {
    const std::vector<ContentStore::Row>& rows = contents_.rows();
    if (pattern.matches_everything()) return;  // every name matched already
    if (pattern.wildcards_only() && !pattern.anchored_start()) {
        for (const ContentStore::Content& content : contents_.contents()) {
            if (!content.alive || rank[content.file] != 0) continue;
            for (std::uint32_t r = 0; r < content.row_count; ++r) {
                const ContentStore::Row& row = rows[content.first_row + r];
                if (row.chars >= pattern.min_chars()) {
                    rank[content.file] = RANK_CONTENT;
                    label[content.file] = row.label;
                    break;
                }
            }
        }
        return;
    }
    // Candidate rows come in id order, so the first row of a file that matches is the one the
    // query names; later rows of a file already found are skipped.
    const bool exact = answered_by_lists(pattern);
    const auto check = [&](std::uint32_t r) {
        const ContentStore::Row& row = rows[r];
        const ContentStore::Content& content = contents_.contents()[row.content];
        if (!content.alive || rank[content.file] != 0) return;
        if (exact || pattern.matches(contents_.row_text(row))) {
            rank[content.file] = RANK_CONTENT;
            label[content.file] = row.label;
        }
    };
    std::vector<std::uint32_t> found;
    if (!candidates(contents_.grams(), all_runs(pattern), found)) {
        for (std::uint32_t r = 0; r < rows.size(); ++r) check(r);
        return;
    }
    // Checking many candidates is split between two threads at a file boundary: each file's rows
    // are checked by one thread, which alone writes that file's rank and label.
    std::size_t middle = exact || found.size() < 2048 || QThread::idealThreadCount() < 2 ? found.size() : found.size() / 2;
    while (middle > 0 && middle < found.size() && rows[found[middle]].content == rows[found[middle - 1]].content) ++middle;
    if (middle < found.size()) {
        background::Task<void> other = background::Pool::shared().run([&] {
            for (std::size_t i = middle; i < found.size(); ++i) check(found[i]);
        });
        for (std::size_t i = 0; i < middle; ++i) check(found[i]);
        other.wait();
        return;
    }
    for (const std::uint32_t r : found) check(r);
}

void Matcher::match_paths(const like::Pattern& pattern, std::vector<std::uint8_t>& rank) const {
    if (pattern.matches_everything()) return;
    const std::vector<CatalogueFile>& files = files_.table().files;
    const std::vector<FileSlots::Prefix>& prefixes = files_.prefixes();
    const auto& segments = pattern.segments();
    const std::size_t count = segments.size();
    const std::size_t free_end = pattern.anchored_end() && count > 0 ? count - 1 : count;
    std::string buffer;

    if (pattern.anchored_start()) {
        // Never for a keyword; kept whole for any other pattern.
        for (std::uint32_t s = 0; s < files.size(); ++s) {
            if (rank[s] != 0) continue;
            buffer = prefixes[files[s].prefix].folded;
            buffer += files_.tail_text(s);
            if (pattern.matches(buffer)) rank[s] = RANK_PATH;
        }
        return;
    }

    // Each folder prefix once: how far the pattern gets inside it, and from where the rest may
    // continue into the file's own part of the path.
    struct Group {
        std::size_t next;       // first segment not matched inside the prefix
        std::uint32_t carry;    // characters of that segment that may lie in the prefix
        std::vector<std::uint32_t> prefixes;
    };
    std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> group_of;
    std::vector<Group> groups;
    std::vector<std::uint32_t> prefix_group(prefixes.size(), NONE);
    std::vector<std::uint32_t> tail_from(prefixes.size(), 0);
    for (std::uint32_t p = 0; p < prefixes.size(); ++p) {
        const FileSlots::Prefix& prefix = prefixes[p];
        if (prefix.live == 0) continue;
        const std::string_view x = prefix.folded;
        std::size_t pos = 0, i = 0;
        while (i < free_end) {
            const std::size_t end = pattern.find_segment(i, x, pos);
            if (end == std::string_view::npos) break;
            pos = end;
            ++i;
        }
        if (i == count) {
            for (const std::uint32_t s : prefix.files)
                if (rank[s] == 0) rank[s] = RANK_PATH;  // a live slot of a folder's list has that folder
            continue;
        }
        // The next segment can begin at most its length minus one characters before the prefix
        // ends (or anywhere in it for an anchored last segment).
        const std::uint32_t length = segments[i].chars;
        std::size_t t = x.size();
        std::uint32_t available = 0;
        for (; available < length && t > pos; ++available) t = previous_char(x, t);
        tail_from[p] = std::uint32_t(t);
        std::uint32_t carry = 0;
        for (std::uint32_t c = std::min(available, length > 0 ? length - 1 : 0); c > 0; --c) {
            std::size_t at = x.size();
            for (std::uint32_t k = 0; k < c; ++k) at = previous_char(x, at);
            if (segment_start_matches(pattern, i, c, x, at)) {
                carry = c;
                break;
            }
        }
        if (i == free_end) carry = length;  // anchored last segment: wholly checked per file
        const auto key = std::make_pair(i, carry);
        auto found = group_of.find(key);
        if (found == group_of.end()) {
            found = group_of.emplace(key, groups.size()).first;
            groups.push_back(Group{i, carry, {}});
        }
        groups[found->second].prefixes.push_back(p);
        prefix_group[p] = std::uint32_t(found->second);
    }

    const auto check = [&](std::uint32_t s, std::size_t next) {
        const std::uint32_t p = files_.table().prefix_of[s];
        buffer.assign(prefixes[p].folded, tail_from[p], std::string::npos);
        buffer += files_.tail_text(s);
        if (pattern.matches_from(next, buffer, 0)) rank[s] = RANK_PATH;
    };
    const auto check_folders = [&](std::size_t g) {
        for (const std::uint32_t p : groups[g].prefixes)
            for (const std::uint32_t s : prefixes[p].files)
                if (rank[s] == 0 && files_.text(s).tail_is_name) check(s, groups[g].next);
    };
    // Groups whose file parts need the same runs share one candidate list, read once.
    std::map<std::vector<std::string>, std::vector<std::size_t>> groups_by_runs;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        // Nothing of the pattern can lie in these folders' text: the whole pattern would have to
        // lie in the file's own part, which is its name, and the name search has answered that.
        if (group.next == 0 && group.carry == 0 && !pattern.anchored_end()) continue;
        // What must lie in the file's own part: every later segment, and the rest of this one
        // beyond what the prefix may hold.
        std::vector<std::string> runs;
        for (std::size_t j = group.next + 1; j < count; ++j)
            for (const like::Pattern::Run& run : segments[j].runs) runs.push_back(run.bytes);
        for (const like::Pattern::Run& run : segments[group.next].runs) {
            if (run.first_char >= group.carry) runs.push_back(run.bytes);
            else if (run.first_char + run.chars > group.carry) runs.push_back(run_from(run, group.carry - run.first_char));
        }
        if (runs.empty()) check_folders(g);
        else groups_by_runs[runs].push_back(g);
    }
    std::vector<std::uint8_t> wanted(groups.size(), 0);
    for (const auto& [runs, members] : groups_by_runs) {
        std::vector<std::uint32_t> found;
        std::size_t in_folders = 0;
        for (const std::size_t g : members)
            for (const std::uint32_t p : groups[g].prefixes) in_folders += prefixes[p].files.size();
        // Few files in these folders: reading them is cheaper than the candidates.
        if (in_folders == 0 || !candidates(files_.name_grams(), runs, found) || in_folders <= found.size()) {
            for (const std::size_t g : members) check_folders(g);
            continue;
        }
        for (const std::size_t g : members) wanted[g] = 1;
        for (const std::uint32_t s : found) {
            // Packed arrays first: most candidates lie in other folders.
            if (rank[s] != 0) continue;
            const std::uint32_t g = prefix_group[files_.table().prefix_of[s]];
            if (g == NONE || !wanted[g] || !files_.text(s).tail_is_name) continue;
            check(s, groups[g].next);
        }
        for (const std::size_t g : members) wanted[g] = 0;
    }
    // Paths whose file part is not the file's name: checked whole.
    for (const std::uint32_t s : files_.irregular()) {
        if (rank[s] != 0) continue;
        buffer = prefixes[files[s].prefix].folded;
        buffer += files_.tail_text(s);
        if (pattern.matches(buffer)) rank[s] = RANK_PATH;
    }
}

like::Pattern Matcher::compile(const QString& keyword, const like::CharMap& map) const {
    like::Pattern pattern = like::Pattern::for_keyword(keyword, map);
    // Searches look first for the run that the fewest rows hold.
    pattern.choose_anchors([this](const std::string& run) -> std::uint64_t {
        const auto* p = reinterpret_cast<const unsigned char*>(run.data());
        const auto* end = p + run.size();
        std::uint64_t estimate = UINT64_MAX;
        std::uint32_t previous = NONE;
        std::size_t chars = 0;
        while (p < end) {
            const std::uint32_t c = like::char_value(p);
            p += like::char_size(*p);
            if (previous != NONE) {
                const PostingList* list = contents_.grams().pair(previous, c);
                estimate = std::min<std::uint64_t>(estimate, list ? list->count() : 0);
            }
            previous = c;
            ++chars;
        }
        if (chars == 1) {
            const PostingList* list = contents_.grams().single(previous);
            estimate = list ? list->count() : 0;
        }
        return estimate;
    });
    return pattern;
}


}  // namespace veskar::search
