/*
 * Filters and sorts search results, with pinned files first, for both kinds of list. Plain records
 * get a composite key each and a stable sort. An indexed list avoids building records: it walks an
 * order of the catalogue prepared in CatalogueOrders and picks out the slots that were hit,
 * falling back to a comparison sort when the hits do not come in the query's order. Both ways are
 * meant to give the same order, so a change to a sort choice has to be made in both. Pins are
 * applied last in the indexed way, but are the first field of the key in the other.
 */
#include "app/search/result_sorting.h"

#include "app/search/ranks.h"
#include "app/utils/text.h"

#include <algorithm>
#include <vector>

namespace veskar {
namespace {

// Composite sort key; the fields a choice does not use stay equal for every hit.
struct SortKey {
    // 0 for a pinned file, so that it sorts before the 1 of all others.
    int pinned = 1;
    std::int64_t number = 0;
    double time = 0.0;
    QString first_text;
    QString second_text;

    // The sequence of tests is the precedence of the fields. Everything ascends, so values wanted
    // largest or newest first are stored negated.
    bool operator<(const SortKey& other) const {
        if (pinned != other.pinned) return pinned < other.pinned;
        if (number != other.number) return number < other.number;
        if (time != other.time) return time < other.time;
        if (const int first = compare_code_points(first_text, other.first_text)) return first < 0;
        return compare_code_points(second_text, other.second_text) < 0;
    }
};

}  // namespace

const QStringList& SORT_OPTIONS() {
    static const QStringList options = {SORT_RECENT_MODIFIED, SORT_FILE_NAME, SORT_FILE_TYPE, SORT_FILE_SIZE,
                                        SORT_LAST_OPENED};
    return options;
}

double timestamp_value(const QString& text) { return local_time_seconds(text); }

// Extensions must be given in lower case, since only the file's side is lowered here.
QList<FileSearchResult> keep_extensions(const QList<FileSearchResult>& results, const QSet<QString>& extensions) {
    QList<FileSearchResult> kept;
    for (const FileSearchResult& result : results)
        if (extensions.contains(result.file.file_ext.toLower())) kept.append(result);
    return kept;
}

// Hits with equal keys keep the order they came in. Keys are worked out once per result, not in
// each comparison.
QList<FileSearchResult> apply_sort(const QList<FileSearchResult>& results, const QString& keyword,
                                   const QString& sort_choice, const QSet<QString>& pinned_paths,
                                   const LastOpenedLookup& last_opened) {
    const bool has_keyword = !trim_white_space(keyword).isEmpty();
    std::vector<SortKey> keys(static_cast<std::size_t>(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const IndexedFile& file = results.at(i).file;
        SortKey& key = keys[static_cast<std::size_t>(i)];
        key.pinned = pinned_paths.contains(file.file_path) ? 0 : 1;
        if (sort_choice == SORT_FILE_NAME) {
            key.first_text = file.file_name.toLower();
        } else if (sort_choice == SORT_FILE_TYPE) {
            key.first_text = file.file_ext;
            key.second_text = file.file_name.toLower();
        } else if (sort_choice == SORT_FILE_SIZE) {
            // Largest first: sizes 500 and 200 become -500 and -200, and -500 is the smaller.
            key.number = -file.size_bytes;
        } else if (sort_choice == SORT_LAST_OPENED) {
            const std::optional<QString> opened = last_opened ? last_opened(file.file_path) : std::nullopt;
            key.time = -timestamp_value(opened.value_or(QString()));
        } else if (has_keyword) {
            // With a keyword the rank decides first, then the newer time, then the name.
            key.number = results.at(i).match_rank;
            key.time = -timestamp_value(file.modified_at);
            key.first_text = file.file_name.toLower();
        } else {
            key.time = -timestamp_value(file.modified_at);
        }
    }
    std::vector<qsizetype> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<qsizetype>(i);
    // Sorts row numbers instead of records, so each record is copied just once, into its final
    // place.
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    QList<FileSearchResult> sorted;
    sorted.reserve(results.size());
    for (qsizetype index : order) sorted.append(results.at(index));
    return sorted;
}

namespace {

// Stands in the slot-to-hit table for a slot without a content hit.
constexpr std::uint32_t NO_HIT = UINT32_MAX;

// Stable: hits of the given flags first.
std::vector<SearchHit> flagged_first(const std::vector<SearchHit>& hits, const std::vector<std::uint8_t>& flags) {
    // Two passes keep the order inside both halves; flags must have one entry per hit, in the same
    // sequence.
    std::vector<SearchHit> out;
    out.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (flags[i]) out.push_back(hits[i]);
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (!flags[i]) out.push_back(hits[i]);
    return out;
}

// Group number of every slot in an order (slots with equal keys share one).
std::vector<std::uint32_t> group_numbers(CatalogueOrders& orders, CatalogueOrder which, std::size_t slots) {
    std::vector<std::uint32_t> numbers(slots, 0);
    const std::vector<std::uint32_t>& order = orders.order(which);
    const std::vector<std::uint64_t>& starts = orders.group_starts(which);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Position 70 is bit 6 of word 1. The first position is left out so that numbering begins
        // at 0 whether or not its bit is set.
        if (i > 0 && (starts[i / 64] >> (i % 64) & 1)) ++group;
        numbers[order[i]] = group;
    }
    return numbers;
}

}  // namespace

SearchResultList keep_extensions(const SearchResultList& results, const QSet<QString>& extensions) {
    if (!results.is_indexed()) return SearchResultList(keep_extensions(results.records(), extensions));
    const CatalogueTable& table = *results.table();
    // Each distinct extension is lowered and looked up once; the hits then need only a byte by
    // extension number.
    std::vector<std::uint8_t> kept_ext(table.exts.size());
    for (std::size_t e = 0; e < table.exts.size(); ++e) kept_ext[e] = extensions.contains(table.exts[e].toLower());
    std::vector<SearchHit> kept;
    for (const SearchHit& hit : results.hits())
        if (kept_ext[table.ext_of[hit.slot]]) kept.push_back(hit);
    // Filtering leaves the remaining hits in sequence, so the query-order mark stays true and a
    // later sort can skip its check.
    return results.with_hits_kept_in_order(std::move(kept));
}

SearchResultList apply_sort(const SearchResultList& results, const QString& keyword, const QString& sort_choice,
                            const PinnedPaths& pinned_paths, const QHash<QString, QString>& opened_times) {
    if (!results.is_indexed()) {
        return SearchResultList(apply_sort(results.records(), keyword, sort_choice, pinned_paths.paths(),
                                           [&opened_times](const QString& path) -> std::optional<QString> {
                                               const auto found = opened_times.constFind(path);
                                               if (found == opened_times.constEnd()) return std::nullopt;
                                               return found.value();
                                           }));
    }
    const std::vector<SearchHit>& hits = results.hits();
    const CatalogueTable& table = *results.table();
    // An indexed list must come with its orders, as the pointer is followed unchecked.
    CatalogueOrders& orders = *results.orders();
    const bool has_keyword = !trim_white_space(keyword).isEmpty();
    std::vector<SearchHit> sorted;
    sorted.reserve(hits.size());

    if (sort_choice == SORT_LAST_OPENED) {
        // Only the few remembered files have a time; every other hit keeps its place among the
        // hits of time 0.
        QSet<QString> opened_paths;
        for (auto it = opened_times.cbegin(); it != opened_times.cend(); ++it) opened_paths.insert(it.key());
        const std::vector<std::uint8_t> opened = hits_with_paths(table, hits, opened_paths);
        // Keys are negated times: times 300 and 500 give -300 and -500, so 500 leads. Negative
        // keys go before the unmoved hits and positive ones after them, while a key of zero stays
        // in the middle.
        std::vector<std::pair<double, std::size_t>> before, after;
        std::vector<std::uint8_t> moved(hits.size(), 0);
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (!opened[i]) continue;
            const double key = -timestamp_value(opened_times.value(table.path(hits[i].slot)));
            if (key < 0) before.emplace_back(key, i), moved[i] = 1;
            else if (key > 0) after.emplace_back(key, i), moved[i] = 1;
        }
        // Only the key is compared, so files opened at the same time stay in the order of the
        // hits.
        std::stable_sort(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::stable_sort(after.begin(), after.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : before) sorted.push_back(hits[entry.second]);
        for (std::size_t i = 0; i < hits.size(); ++i)
            if (!moved[i]) sorted.push_back(hits[i]);
        for (const auto& entry : after) sorted.push_back(hits[entry.second]);
    } else {
        // For the recent orders a keyword's rank comes before the order's key. For name, type and
        // size the key comes first, and rank_after_key lets rank decide only among equal keys.
        CatalogueOrder which = has_keyword ? CatalogueOrder::RecentByName : CatalogueOrder::Recent;
        bool rank_after_key = false;
        if (sort_choice == SORT_FILE_NAME) which = CatalogueOrder::Name, rank_after_key = true;
        else if (sort_choice == SORT_FILE_TYPE) which = CatalogueOrder::Type, rank_after_key = true;
        else if (sort_choice == SORT_FILE_SIZE) which = CatalogueOrder::Size, rank_after_key = true;

        // The orders break ties by the query's order; the hits must come in it for that to be the
        // order they came in, as a stable sort keeps it.
        bool query_ordered = true;
        // The comparison is strict, so a slot repeated at the same rank also counts as unordered.
        // That matters because the walk further down has room for one hit per slot. An empty list
        // or a single hit passes without a test.
        for (std::size_t i = 1; i < hits.size() && query_ordered && !results.in_query_order(); ++i) {
            const SearchHit& a = hits[i - 1];
            const SearchHit& b = hits[i];
            query_ordered = a.rank < b.rank ||
                            (a.rank == b.rank && orders.query_position(a.slot) < orders.query_position(b.slot));
        }
        // Every file of the catalogue with one rank and no content label (the empty keyword, a
        // keyword of wildcards only): the order itself is the answer.
        bool whole_catalogue = query_ordered && !hits.empty() && hits.size() == orders.order(which).size() &&
                               hits.front().rank != RANK_CONTENT;
        // One differing rank is enough to rule the shortcut out, since the copied order carries a
        // single rank for all hits.
        for (std::size_t i = 1; i < hits.size() && whole_catalogue; ++i) whole_catalogue = hits[i].rank == hits[0].rank;
        if (whole_catalogue) {
            const std::uint8_t rank = hits.front().rank;
            for (const std::uint32_t slot : orders.order(which)) sorted.push_back(SearchHit{slot, rank, 0});
        } else if (!query_ordered) {
            // Group numbers are compared instead of positions in the order: positions would break
            // ties by the query's order, while here equal keys must keep the order the hits came
            // in.
            const std::vector<std::uint32_t> group = group_numbers(orders, which, table.files.size());
            std::vector<std::size_t> index(hits.size());
            for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
            std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
                const SearchHit& x = hits[a];
                const SearchHit& y = hits[b];
                if (!rank_after_key && has_keyword && x.rank != y.rank) return x.rank < y.rank;
                if (group[x.slot] != group[y.slot]) return group[x.slot] < group[y.slot];
                // Calling the two equal leaves them to the stable sort, which keeps their incoming
                // sequence.
                return false;
            });
            for (const std::size_t i : index) sorted.push_back(hits[i]);
        } else {
            // Each slot's rank, one byte per slot so that the walk through the order stays in the
            // cache; a content hit's label is found through its index in the hits.
            thread_local std::vector<std::uint8_t> rank_of;
            thread_local std::vector<std::uint32_t> where;
            // These buffers outlive the call and only grow. Between calls on a thread every rank
            // is 0 and every index NO_HIT, which the loop at the end of this branch restores. A
            // rank of 0 means "not hit", so hits must have a rank above 0.
            if (rank_of.size() < table.files.size()) rank_of.resize(table.files.size(), 0);
            if (where.size() < table.files.size()) where.resize(table.files.size(), NO_HIT);
            for (std::size_t i = 0; i < hits.size(); ++i) {
                rank_of[hits[i].slot] = hits[i].rank;
                if (hits[i].rank == RANK_CONTENT) where[hits[i].slot] = std::uint32_t(i);
            }
            const auto hit_of = [&](std::uint32_t slot, std::uint8_t rank) {
                // The index is read for content hits only, the one rank for which it was filled
                // in.
                return SearchHit{slot, rank, rank == RANK_CONTENT ? hits[where[slot]].label : 0};
            };
            const std::vector<std::uint32_t>& order = orders.order(which);
            if (!rank_after_key) {
                // Ranks first (with a keyword), then the order's keys: each rank's hits go straight
                // to their own part of the answer.
                std::size_t next[3] = {0, 0, 0};
                if (has_keyword) {
                    // Counts each rank's hits, then turns the counts into starting places. With 3
                    // name, 4 content and 2 path hits, the starts become 0, 3 and 7; the last is
                    // computed first because it needs the counts that are then overwritten.
                    for (const SearchHit& hit : hits) ++next[hit.rank <= RANK_NAME ? 0 : hit.rank <= RANK_CONTENT ? 1 : 2];
                    next[2] = next[0] + next[1];
                    next[1] = next[0];
                    next[0] = 0;
                }
                // Places are written out of sequence, so all must exist beforehand; an unwritten
                // one keeps the default rank 0.
                sorted.resize(hits.size());
                std::size_t placed = 0;
                for (const std::uint32_t slot : order) {
                    const std::uint8_t rank = rank_of[slot];
                    if (rank == 0) continue;
                    // Without a keyword all hits share the first part, so rank has no say.
                    // Otherwise each part fills from its own start, and its hits keep the sequence
                    // of the order.
                    sorted[next[!has_keyword || rank <= RANK_NAME ? 0 : rank <= RANK_CONTENT ? 1 : 2]++] = hit_of(slot, rank);
                    ++placed;
                }
                // A hit outside the order (none from a search) leaves an empty place: drop those.
                if (placed != hits.size())
                    sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [](const SearchHit& h) { return h.rank == 0; }),
                                 sorted.end());
            } else {
                // The order's keys first; equal keys in the query's order, rank first.
                const std::vector<std::uint64_t>& starts = orders.group_starts(which);
                // Where the current group of equal keys begins in sorted, kept as an index because
                // iterators would not survive the vector growing.
                std::size_t group_begin = 0;
                const auto settle_group = [&] {
                    if (sorted.size() - group_begin < 2) return;
                    const auto by_rank = [](const SearchHit& a, const SearchHit& b) { return a.rank < b.rank; };
                    const auto first = sorted.begin() + std::ptrdiff_t(group_begin);
                    // The group arrives in the query's order of the catalogue, whatever the ranks.
                    // Ranks 20, 10, 20 become 10, 20, 20, and the two hits of rank 20 keep their
                    // sequence. A group already in rank order is left alone.
                    if (!std::is_sorted(first, sorted.end(), by_rank)) std::stable_sort(first, sorted.end(), by_rank);
                };
                for (std::size_t i = 0; i < order.size(); ++i) {
                    // The finished group has to be settled before the first hit of the next one is
                    // added.
                    if (starts[i / 64] >> (i % 64) & 1) {
                        settle_group();
                        group_begin = sorted.size();
                    }
                    const std::uint8_t rank = rank_of[order[i]];
                    if (rank != 0) sorted.push_back(hit_of(order[i], rank));
                }
                // No start bit follows the last group, so it is settled here.
                settle_group();
            }
            // Clears only the slots this call touched, which costs time by hits and not by
            // catalogue size. Leftover entries would show up as hits in the next sort on this
            // thread.
            for (const SearchHit& hit : hits) {
                rank_of[hit.slot] = 0;
                if (hit.rank == RANK_CONTENT) where[hit.slot] = NO_HIT;
            }
        }
    }
    // Asked for the sorted hits, so that the flags line up with them and not with the incoming
    // sequence.
    const std::vector<std::uint8_t> pinned = pinned_paths.flags_of(results.shared_table(), sorted);
    // Without a pinned hit the second copy is saved. Either way the new list does not carry the
    // query-order mark, as the hits have been rearranged.
    if (std::find(pinned.begin(), pinned.end(), std::uint8_t(1)) == pinned.end()) return results.with_hits(std::move(sorted));
    return results.with_hits(flagged_first(sorted, pinned));
}

// Returns -1 when there are no rows, and the first row when no focus is given. With 10 results, a
// focus of 12 becomes 9 and one of -3 becomes 0.
int normalized_focus_row(std::optional<int> focus_row, int result_count) {
    if (result_count <= 0) return -1;
    if (!focus_row) return 0;
    return std::clamp(*focus_row, 0, result_count - 1);
}

}  // namespace veskar
