/*
 * Gives access to the rows of a search list and finds which files of a table have one of a set of
 * paths. A list is in one of two states, told apart by table_: with a table, a row leads to a hit,
 * the hit to a slot, and the table supplies the file; without one, rows come straight from
 * records_. The path search splits each wanted path into folder and tail, turns the folder into
 * the table's number for it, and then tests slots by number, hash bit and text, in that order.
 */
#include "app/search/result_list.h"

#include "app/search/ranks.h"

#include <memory>
#include <unordered_set>

namespace veskar {
namespace {

// No folder looked up yet. One less than this stands for a folder that was looked up and is not in
// the table.
constexpr std::uint32_t NO_POSITION = UINT32_MAX;

// Which files of a table have one of a set of paths, found through the table's folder numbers
// without building the files' paths.
class PathLookup {
public:
    // Keeps a reference to the table and views into the strings of paths, so both must outlive the
    // lookup and stay unchanged while it is used.
    PathLookup(const CatalogueTable& table, const QSet<QString>& paths) : table_(table), tails_of_(table.prefixes.size()) {
        // The tails of the paths by folder number, as views into the paths themselves: no copies,
        // and consecutive paths of one folder (the usual case) look the folder up once.
        QStringView last_prefix;
        std::uint32_t last_id = NO_POSITION;
        for (const QString& path : paths) {
            // A path can match only if it is cut here at the same place as the table's own
            // prefixes and tails.
            const qsizetype cut = path_prefix_length(path);
            const QStringView prefix = QStringView(path).left(cut);
            if (last_id == NO_POSITION || prefix != last_prefix) {
                const auto found = table.prefix_ids.constFind(prefix.toString());
                last_prefix = prefix;
                // A miss is remembered as well, so further paths of the same unknown folder skip
                // the hash lookup; the value fails the size test below.
                last_id = found == table.prefix_ids.constEnd() ? NO_POSITION - 1 : found.value();
            }
            if (last_id >= tails_of_.size()) continue;  // a folder no file of the table is in
            if (!tails_of_[last_id]) tails_of_[last_id] = std::make_unique<Tails>();
            const QStringView tail = QStringView(path).mid(cut);
            tails_of_[last_id]->texts.insert(tail);
            // A tail hash of 130 sets bit 130 % 64 = 2.
            tails_of_[last_id]->hashes |= std::uint64_t(1) << (CatalogueTable::tail_hash(tail) % 64);
            any_ = true;
        }
    }
    // True once some path lies in a folder the table knows; it does not mean that a file matches.
    bool any() const { return any_; }
    // The file's record is read only when the packed hash lets it through.
    bool has_path(std::uint32_t slot) const {
        // Null for a folder with none of the paths, so such slots are settled by one pointer test.
        const Tails* tails = tails_of_[table_.prefix_of[slot]].get();
        return tails && tails->may_contain(table_.tail_hash_of[slot]) &&
               tails->texts.count(QStringView(table_.files[slot].tail));
    }

private:
    struct Tails {
        std::unordered_set<QStringView, TextViewHash> texts;
        std::uint64_t hashes = 0;  // bit (hash % 64) of each: most files fail this test alone
        // Two hashes can share a bit, so a set bit only means "perhaps" and the text set decides;
        // a clear bit is a certain no.
        bool may_contain(std::uint32_t hash) const { return hashes >> (hash % 64) & 1; }
    };
    const CatalogueTable& table_;
    std::vector<std::unique_ptr<Tails>> tails_of_;
    bool any_ = false;
};

// The result is indexed by slot, and dead slots stay 0 even if their path matches.
std::vector<std::uint8_t> flag_slots(const CatalogueTable& table, const PathLookup& lookup) {
    std::vector<std::uint8_t> listed(table.files.size(), 0);
    if (!lookup.any()) return listed;
    for (std::uint32_t slot = 0; slot < table.prefix_of.size(); ++slot)
        listed[slot] = lookup.has_path(slot) && table.files[slot].alive ? 1 : 0;
    return listed;
}

}  // namespace

std::vector<std::uint8_t> slots_with_paths(const CatalogueTable& table, const QSet<QString>& paths) {
    if (paths.isEmpty()) return std::vector<std::uint8_t>(table.files.size(), 0);
    return flag_slots(table, PathLookup(table, paths));
}

// The result is indexed by position in hits, not by slot.
std::vector<std::uint8_t> hits_with_paths(const CatalogueTable& table, const std::vector<SearchHit>& hits,
                                          const QSet<QString>& paths) {
    std::vector<std::uint8_t> flags(hits.size(), 0);
    if (paths.isEmpty()) return flags;
    const PathLookup lookup(table, paths);
    if (!lookup.any()) return flags;
    // With 100000 files, 12499 hits are tested one by one (99992 < 100000), while 12500 take the
    // pass over the slots.
    if (hits.size() * 8 < table.files.size()) {
        // Few hits: test each.
        for (std::size_t i = 0; i < hits.size(); ++i) flags[i] = lookup.has_path(hits[i].slot) ? 1 : 0;
        return flags;
    }
    // Many hits: the slots with one of the paths in one pass in slot order (far cheaper than in
    // the hits' order), then a byte per hit.
    const std::vector<std::uint8_t> listed = flag_slots(table, lookup);
    for (std::size_t i = 0; i < hits.size(); ++i) flags[i] = listed[hits[i].slot];
    return flags;
}

SearchResultList::SearchResultList(const QList<FileSearchResult>& results) : records_(results) {}

// The hits are moved into a shared constant vector, so copying the list does not copy them.
SearchResultList::SearchResultList(std::shared_ptr<const CatalogueTable> table, std::shared_ptr<CatalogueOrders> orders,
                                   QString keyword, std::vector<SearchHit> hits)
    : table_(std::move(table)),
      orders_(std::move(orders)),
      keyword_(std::move(keyword)),
      hits_(std::make_shared<const std::vector<SearchHit>>(std::move(hits))) {}

// The shared empty vector gives a list of records something to return by reference.
const std::vector<SearchHit>& SearchResultList::hits() const {
    static const std::vector<SearchHit> none;
    return hits_ ? *hits_ : none;
}

qsizetype SearchResultList::size() const { return table_ ? qsizetype(hits_->size()) : records_.size(); }

// Builds a new record on each call; i must be within 0 and size() - 1, as the hits are indexed
// unchecked.
FileSearchResult SearchResultList::at(qsizetype i) const {
    if (!table_) return records_.at(i);
    const SearchHit& hit = (*hits_)[std::size_t(i)];
    return FileSearchResult{table_->indexed_file(hit.slot), summary_at(i), hit.rank};
}

IndexedFile SearchResultList::file_at(qsizetype i) const {
    if (!table_) return records_.at(i).file;
    return table_->indexed_file((*hits_)[std::size_t(i)].slot);
}

QString SearchResultList::path_at(qsizetype i) const {
    if (!table_) return records_.at(i).file.file_path;
    return table_->path((*hits_)[std::size_t(i)].slot);
}

std::int64_t SearchResultList::rank_at(qsizetype i) const {
    if (!table_) return records_.at(i).match_rank;
    return (*hits_)[std::size_t(i)].rank;
}

QString SearchResultList::summary_at(qsizetype i) const {
    if (!table_) return records_.at(i).match_summary;
    const SearchHit& hit = (*hits_)[std::size_t(i)];
    // The label id is looked up for content hits only; other hits may carry 0, which is an index
    // like any other.
    return match_summary(hit.rank, keyword_, hit.rank == RANK_CONTENT ? table_->labels[hit.label] : QString());
}

QList<FileSearchResult> SearchResultList::to_list() const {
    if (!table_) return records_;
    QList<FileSearchResult> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) list.append(at(i));
    return list;
}

QList<int> SearchResultList::rows_with_paths(const QSet<QString>& paths) const {
    QList<int> rows;
    if (!table_) {
        for (qsizetype i = 0; i < records_.size(); ++i)
            if (paths.contains(records_.at(i).file.file_path)) rows.append(int(i));
        return rows;
    }
    const std::vector<std::uint8_t> flags = hits_with_paths(*table_, *hits_, paths);
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) rows.append(int(i));
    return rows;
}

// Meant for an indexed list: without a table the rows would still be read from records_. The new
// list starts without the query-order mark, since the hits may come in any order.
SearchResultList SearchResultList::with_hits(std::vector<SearchHit> hits) const {
    return SearchResultList(table_, orders_, keyword_, std::move(hits));
}

// The caller must only leave hits out, never move them, because the query-order mark is copied
// unchecked.
SearchResultList SearchResultList::with_hits_kept_in_order(std::vector<SearchHit> hits) const {
    SearchResultList list(table_, orders_, keyword_, std::move(hits));
    list.in_query_order_ = in_query_order_;
    return list;
}

}  // namespace veskar
