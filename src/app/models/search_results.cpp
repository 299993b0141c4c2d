#include "app/models/search_results.h"

#include "app/utils/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_set>

namespace veskar {
namespace detail {

// A sort entry: numeric keys that order like the full keys (three for most orders; the query's
// order keys its time in three and its name in two), the slot, and the texts behind the keys for
// the rare ties the numbers cannot break.
struct SortEntry {
    std::uint64_t key[5] = {0, 0, 0, 0, 0};
    std::uint32_t slot = 0;
    std::uint32_t tie = 0;  // final tie-break (the query position, or the id's order)
};

}  // namespace detail

namespace {

constexpr std::uint32_t NO_POSITION = UINT32_MAX;

// The first four UTF-16 units of a text as a number that orders like the text's code points.
std::uint64_t text_prefix_key(const QString& text, qsizetype from = 0) {
    std::uint64_t key = 0;
    for (qsizetype i = from; i < from + 4; ++i) {
        std::uint32_t rank = 0;
        if (i < text.size()) {
            const char16_t unit = text.at(i).unicode();
            if (unit >= 0xD800 && unit <= 0xDFFF) rank = unit + 0x2000u;
            else if (unit >= 0xE000) rank = unit - 0x800u;
            else rank = unit;
        }
        key = (key << 16) | rank;
    }
    return key;
}

}  // namespace

qsizetype path_prefix_length(const QString& path) {
    qsizetype cut = path.size();
#ifdef Q_OS_WIN
    while (cut > 0 && path.at(cut - 1) != QLatin1Char('/') && path.at(cut - 1) != QLatin1Char('\\')) --cut;
#else
    while (cut > 0 && path.at(cut - 1) != QLatin1Char('/')) --cut;
#endif
    return cut;
}

IndexedFile CatalogueTable::indexed_file(std::uint32_t slot) const {
    const CatalogueFile& f = files[slot];
    return IndexedFile{f.id,      f.directory_id, f.file_name,     prefixes[f.prefix] + f.tail,
                       exts[f.ext], f.size_bytes,  f.modified_at, f.indexed_at};
}

CatalogueOrders::CatalogueOrders(std::shared_ptr<const CatalogueTable> table) : table_(std::move(table)) {}

const std::vector<std::uint32_t>& CatalogueOrders::order(CatalogueOrder which) {
    build(which);
    return orders_[int(which)];
}

const std::vector<std::uint64_t>& CatalogueOrders::group_starts(CatalogueOrder which) {
    build(which);
    return groups_[int(which)];
}

std::uint32_t CatalogueOrders::query_position(std::uint32_t slot) {
    build(CatalogueOrder::Query);
    return slot < query_position_.size() ? query_position_[slot] : NO_POSITION;
}


namespace {

using detail::SortEntry;

// Keys of a text: its first eight UTF-16 units.
void text_keys(const QString& text, std::uint64_t& a, std::uint64_t& b) {
    a = text_prefix_key(text);
    b = text_prefix_key(text, 4);
}

// Keys of a text: its first 8 × n UTF-16 units, a byte each, for texts that are mostly ASCII (the
// stored times). Packing stops at the first unit that needs more than a byte, which gets 0xFF: two
// texts with different keys then order as the keys do; equal keys leave the texts to be compared.
// True when the keys hold the whole text.
bool byte_keys(const QString& text, std::uint64_t* keys, int n) {
    const qsizetype units = qsizetype(8) * n;
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    bool stopped = false;
    for (qsizetype i = 0; i < units; ++i) {
        std::uint64_t byte = 0;
        if (!stopped && i < text.size()) {
            const char16_t unit = data[i];
            byte = unit < 0xFF ? unit : 0xFF;
            stopped = unit >= 0xFF;
        }
        keys[i / 8] = (keys[i / 8] << 8) | byte;
    }
    return !stopped && text.size() <= units;
}

// Doubles in an order-preserving unsigned form (ascending).
std::uint64_t double_key(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x8000000000000000ULL) ? ~bits : bits | 0x8000000000000000ULL;
}

}  // namespace

CatalogueOrders::~CatalogueOrders() = default;

void CatalogueOrders::build(CatalogueOrder which) {
    const int w = int(which);
    if (built_[w]) return;
    if (which != CatalogueOrder::Query) build(CatalogueOrder::Query);
    const std::vector<CatalogueFile>& files = table_->files;
    const std::uint32_t slots = std::uint32_t(files.size());
    std::vector<std::uint32_t>& out = orders_[w];
    std::vector<std::uint64_t>& groups = groups_[w];
    // The query order's entries are kept for the first order built after it, which reuses their memory.
    std::vector<SortEntry>& entries = entries_;
    entries.clear();

    if (which == CatalogueOrder::Query) {
        // modified_at descending, file_name ascending, both as text; then the id. The times'
        // keys cover a whole "YYYY-MM-DD HH:MM:SS": files written together share all but the last
        // digits, and a key of fewer units would leave most pairs to the texts.
        // When the keys hold a whole time (every unit a byte, 24 units at most), equal keys and
        // lengths mean equal times, and a longer time with equal keys is the greater: `tie` keeps
        // the length then, INEXACT otherwise.
        constexpr std::uint32_t INEXACT = UINT32_MAX;
        for (std::uint32_t s = 0; s < slots; ++s) {
            if (!files[s].alive) continue;
            SortEntry e;
            e.tie = byte_keys(files[s].modified_at, e.key, 3) ? std::uint32_t(files[s].modified_at.size()) : INEXACT;
            for (int k = 0; k < 3; ++k) e.key[k] = ~e.key[k];
            text_keys(files[s].file_name, e.key[3], e.key[4]);
            e.slot = s;
            entries.push_back(e);
        }
        std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
            for (int k = 0; k < 3; ++k)
                if (a.key[k] != b.key[k]) return a.key[k] < b.key[k];
            const CatalogueFile& fa = files[a.slot];
            const CatalogueFile& fb = files[b.slot];
            if (a.tie != INEXACT && b.tie != INEXACT) {
                if (a.tie != b.tie) return a.tie > b.tie;
            } else if (const int c = compare_code_points(fa.modified_at, fb.modified_at)) {
                return c > 0;
            }
            if (a.key[3] != b.key[3]) return a.key[3] < b.key[3];
            if (a.key[4] != b.key[4]) return a.key[4] < b.key[4];
            if (const int c = compare_code_points(fa.file_name, fb.file_name)) return c < 0;
            return fa.id < fb.id;
        });
        out.reserve(entries.size());
        for (const SortEntry& e : entries) out.push_back(e.slot);
        query_position_.assign(slots, NO_POSITION);
        for (std::uint32_t i = 0; i < out.size(); ++i) query_position_[out[i]] = i;
        built_[w] = true;
        return;
    }

    const std::vector<std::uint32_t>& query = orders_[int(CatalogueOrder::Query)];
    const bool by_name = which == CatalogueOrder::RecentByName || which == CatalogueOrder::Name || which == CatalogueOrder::Type;
    // The order of the extension texts, as a number per extension.
    std::vector<std::uint32_t> ext_rank;
    if (which == CatalogueOrder::Type) {
        std::vector<std::uint32_t> exts(table_->exts.size());
        for (std::uint32_t e = 0; e < exts.size(); ++e) exts[e] = e;
        std::sort(exts.begin(), exts.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compare_code_points(table_->exts[a], table_->exts[b]) < 0;
        });
        ext_rank.assign(exts.size(), 0);
        for (std::uint32_t r = 0; r < exts.size(); ++r)
            ext_rank[exts[r]] = r > 0 && table_->exts[exts[r]] == table_->exts[exts[r - 1]] ? ext_rank[exts[r - 1]] : r;
    }
    std::vector<QString> lowered;
    if (by_name) lowered.resize(slots);
    // Neighbours in the query's order mostly share their time: each run of one time is converted once.
    const QString* last_time = nullptr;
    std::uint64_t last_time_key = 0;
    const auto time_key = [&](const QString& time) {
        if (!last_time || *last_time != time) {
            last_time = &time;
            last_time_key = ~double_key(local_time_seconds(time));
        }
        return last_time_key;
    };
    entries.reserve(query.size());
    for (std::uint32_t position = 0; position < query.size(); ++position) {
        const std::uint32_t s = query[position];
        const CatalogueFile& file = files[s];
        SortEntry e;
        e.slot = s;
        e.tie = position;
        if (by_name) lowered[s] = file.file_name.toLower();
        switch (which) {
        case CatalogueOrder::Recent: e.key[0] = time_key(file.modified_at); break;
        case CatalogueOrder::RecentByName:
            e.key[0] = time_key(file.modified_at);
            text_keys(lowered[s], e.key[1], e.key[2]);
            break;
        case CatalogueOrder::Name: text_keys(lowered[s], e.key[0], e.key[1]); break;
        case CatalogueOrder::Type:
            e.key[0] = ext_rank[file.ext];
            text_keys(lowered[s], e.key[1], e.key[2]);
            break;
        case CatalogueOrder::Size: e.key[0] = ~(std::uint64_t(file.size_bytes) ^ 0x8000000000000000ULL); break;
        case CatalogueOrder::Query: break;
        }
        entries.push_back(e);
    }
    // The primary comparison (what a group shares): the numeric keys, then the lowered names.
    const auto primary = [&](const SortEntry& a, const SortEntry& b) -> int {
        for (int k = 0; k < 3; ++k)
            if (a.key[k] != b.key[k]) return a.key[k] < b.key[k] ? -1 : 1;
        return by_name ? compare_code_points(lowered[a.slot], lowered[b.slot]) : 0;
    };
    const auto before = [&](const SortEntry& a, const SortEntry& b) {
        if (const int c = primary(a, b)) return c < 0;
        return a.tie < b.tie;
    };
    // The times order most catalogues as the query already did.
    if (!std::is_sorted(entries.begin(), entries.end(), before)) std::sort(entries.begin(), entries.end(), before);
    out.reserve(entries.size());
    for (const SortEntry& e : entries) out.push_back(e.slot);
    groups.assign((entries.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (i == 0 || primary(entries[i - 1], entries[i]) != 0) groups[i / 64] |= std::uint64_t(1) << (i % 64);
    // The query order's entries served this build; the next would build from scratch anyway.
    entries = std::vector<SortEntry>();
    built_[w] = true;
}

namespace {

// Which files of a table have one of a set of paths, found through the table's folder numbers
// without building the files' paths.
class PathLookup {
public:
    PathLookup(const CatalogueTable& table, const QSet<QString>& paths) : table_(table), tails_of_(table.prefixes.size()) {
        // The tails of the paths by folder number, as views into the paths themselves: no copies,
        // and consecutive paths of one folder (the usual case) look the folder up once.
        QStringView last_prefix;
        std::uint32_t last_id = NO_POSITION;
        for (const QString& path : paths) {
            const qsizetype cut = path_prefix_length(path);
            const QStringView prefix = QStringView(path).left(cut);
            if (last_id == NO_POSITION || prefix != last_prefix) {
                const auto found = table.prefix_ids.constFind(prefix.toString());
                last_prefix = prefix;
                last_id = found == table.prefix_ids.constEnd() ? NO_POSITION - 1 : found.value();
            }
            if (last_id >= tails_of_.size()) continue;  // a folder no file of the table is in
            if (!tails_of_[last_id]) tails_of_[last_id] = std::make_unique<Tails>();
            const QStringView tail = QStringView(path).mid(cut);
            tails_of_[last_id]->texts.insert(tail);
            tails_of_[last_id]->hashes |= std::uint64_t(1) << (CatalogueTable::tail_hash(tail) % 64);
            any_ = true;
        }
    }
    bool any() const { return any_; }
    // The file's record is read only when the packed hash lets it through.
    bool has_path(std::uint32_t slot) const {
        const Tails* tails = tails_of_[table_.prefix_of[slot]].get();
        return tails && tails->may_contain(table_.tail_hash_of[slot]) &&
               tails->texts.count(QStringView(table_.files[slot].tail));
    }

private:
    struct Tails {
        std::unordered_set<QStringView, TextViewHash> texts;
        std::uint64_t hashes = 0;  // bit (hash % 64) of each: most files fail this test alone
        bool may_contain(std::uint32_t hash) const { return hashes >> (hash % 64) & 1; }
    };
    const CatalogueTable& table_;
    std::vector<std::unique_ptr<Tails>> tails_of_;
    bool any_ = false;
};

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

std::vector<std::uint8_t> hits_with_paths(const CatalogueTable& table, const std::vector<SearchHit>& hits,
                                          const QSet<QString>& paths) {
    std::vector<std::uint8_t> flags(hits.size(), 0);
    if (paths.isEmpty()) return flags;
    const PathLookup lookup(table, paths);
    if (!lookup.any()) return flags;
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

QString match_summary(std::int64_t rank, const QString& keyword, const QString& source_label) {
    if (rank == 10) return QStringLiteral("文件名命中：%1").arg(keyword);
    if (rank == 20) return QStringLiteral("内容命中：%1，位置：%2").arg(keyword, source_label);
    if (rank == 30) return QStringLiteral("路径命中：%1").arg(keyword);
    return QStringLiteral("最近修改");
}

SearchResultList::SearchResultList(const QList<FileSearchResult>& results) : records_(results) {}

SearchResultList::SearchResultList(std::shared_ptr<const CatalogueTable> table, std::shared_ptr<CatalogueOrders> orders,
                                   QString keyword, std::vector<SearchHit> hits)
    : table_(std::move(table)),
      orders_(std::move(orders)),
      keyword_(std::move(keyword)),
      hits_(std::make_shared<const std::vector<SearchHit>>(std::move(hits))) {}

const std::vector<SearchHit>& SearchResultList::hits() const {
    static const std::vector<SearchHit> none;
    return hits_ ? *hits_ : none;
}

qsizetype SearchResultList::size() const { return table_ ? qsizetype(hits_->size()) : records_.size(); }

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
    return match_summary(hit.rank, keyword_, hit.rank == 20 ? table_->labels[hit.label] : QString());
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

SearchResultList SearchResultList::with_hits(std::vector<SearchHit> hits) const {
    return SearchResultList(table_, orders_, keyword_, std::move(hits));
}

SearchResultList SearchResultList::with_hits_kept_in_order(std::vector<SearchHit> hits) const {
    SearchResultList list(table_, orders_, keyword_, std::move(hits));
    list.in_query_order_ = in_query_order_;
    return list;
}

}  // namespace veskar
