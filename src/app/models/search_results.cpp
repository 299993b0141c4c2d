#include "app/models/search_results.h"

#include "app/utils/text.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace veskar {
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

// Two prefix keys with the text behind them for ties.
struct TextOrder {
    std::vector<std::uint64_t> first, second;
    std::vector<QString> texts;

    void fill(const std::vector<QString>& source) {
        texts = source;
        first.resize(texts.size());
        second.resize(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            first[i] = text_prefix_key(texts[i]);
            second[i] = text_prefix_key(texts[i], 4);
        }
    }
    int compare(std::uint32_t a, std::uint32_t b) const {
        if (first[a] != first[b]) return first[a] < first[b] ? -1 : 1;
        if (second[a] != second[b]) return second[a] < second[b] ? -1 : 1;
        return compare_code_points(texts[a], texts[b]);
    }
};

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

void CatalogueOrders::build(CatalogueOrder which) {
    const int w = int(which);
    if (built_[w]) return;
    if (which != CatalogueOrder::Query) build(CatalogueOrder::Query);
    const std::vector<CatalogueFile>& files = table_->files;
    const std::uint32_t slots = std::uint32_t(files.size());
    std::vector<std::uint32_t>& out = orders_[w];
    std::vector<std::uint64_t>& groups = groups_[w];

    if (which == CatalogueOrder::Query) {
        for (std::uint32_t s = 0; s < slots; ++s)
            if (files[s].alive) out.push_back(s);
        std::vector<QString> modified(slots), names(slots);
        for (std::uint32_t s : out) {
            modified[s] = files[s].modified_at;
            names[s] = files[s].file_name;
        }
        TextOrder by_modified, by_name;
        by_modified.fill(modified);
        by_name.fill(names);
        std::sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (const int c = by_modified.compare(a, b)) return c > 0;
            if (const int c = by_name.compare(a, b)) return c < 0;
            return files[a].id < files[b].id;
        });
        query_position_.assign(slots, NO_POSITION);
        for (std::uint32_t i = 0; i < out.size(); ++i) query_position_[out[i]] = i;
        built_[w] = true;
        return;
    }

    out = orders_[int(CatalogueOrder::Query)];
    const std::vector<std::uint32_t>& position = query_position_;
    std::vector<double> time;
    if (which == CatalogueOrder::Recent || which == CatalogueOrder::RecentByName) {
        time.assign(slots, 0.0);
        for (std::uint32_t s : out) time[s] = local_time_seconds(files[s].modified_at);
    }
    TextOrder lower_names;
    if (which == CatalogueOrder::RecentByName || which == CatalogueOrder::Name || which == CatalogueOrder::Type) {
        std::vector<QString> lowered(slots);
        for (std::uint32_t s : out) lowered[s] = files[s].file_name.toLower();
        lower_names.fill(lowered);
    }
    // Returns the comparison of the primary key (what groups share) of two slots.
    std::function<int(std::uint32_t, std::uint32_t)> primary;
    switch (which) {
    case CatalogueOrder::Recent:
        primary = [&](std::uint32_t a, std::uint32_t b) { return time[a] > time[b] ? -1 : time[a] < time[b] ? 1 : 0; };
        break;
    case CatalogueOrder::RecentByName:
        primary = [&](std::uint32_t a, std::uint32_t b) {
            if (time[a] != time[b]) return time[a] > time[b] ? -1 : 1;
            return lower_names.compare(a, b);
        };
        break;
    case CatalogueOrder::Name:
        primary = [&](std::uint32_t a, std::uint32_t b) { return lower_names.compare(a, b); };
        break;
    case CatalogueOrder::Type:
        primary = [&](std::uint32_t a, std::uint32_t b) {
            const CatalogueFile& fa = files[a];
            const CatalogueFile& fb = files[b];
            if (fa.ext != fb.ext)
                if (const int c = compare_code_points(table_->exts[fa.ext], table_->exts[fb.ext])) return c;
            return lower_names.compare(a, b);
        };
        break;
    case CatalogueOrder::Size:
        primary = [&](std::uint32_t a, std::uint32_t b) {
            const std::int64_t sa = files[a].size_bytes, sb = files[b].size_bytes;
            return sa > sb ? -1 : sa < sb ? 1 : 0;
        };
        break;
    case CatalogueOrder::Query: break;
    }
    std::sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (const int c = primary(a, b)) return c < 0;
        return position[a] < position[b];
    });
    groups.assign((out.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i == 0 || primary(out[i - 1], out[i]) != 0) groups[i / 64] |= std::uint64_t(1) << (i % 64);
    built_[w] = true;
}

std::vector<std::uint8_t> hits_with_paths(const CatalogueTable& table, const std::vector<SearchHit>& hits,
                                          const QSet<QString>& paths) {
    std::vector<std::uint8_t> flags(hits.size(), 0);
    if (paths.isEmpty()) return flags;
    QHash<std::uint32_t, QSet<QString>> tails_by_prefix;
    for (const QString& path : paths) {
        const qsizetype cut = path_prefix_length(path);
        const auto prefix = table.prefix_ids.constFind(path.left(cut));
        if (prefix != table.prefix_ids.constEnd()) tails_by_prefix[prefix.value()].insert(path.mid(cut));
    }
    if (tails_by_prefix.isEmpty()) return flags;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const CatalogueFile& file = table.files[hits[i].slot];
        const auto tails = tails_by_prefix.constFind(file.prefix);
        if (tails != tails_by_prefix.constEnd() && tails->contains(file.tail)) flags[i] = 1;
    }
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

}  // namespace veskar
