#pragma once

// Search results that cost nothing per hit until a row is looked at. A search over a large
// catalogue may return every file; copying a hundred thousand records on each keystroke would
// take longer than the search itself. A SearchResultList therefore keeps a shared, read-only
// table of the catalogue's files (the one the search ran on) and, per hit, the file's place in it
// with its rank and the label of its first matching content row. A FileSearchResult is built
// when a row is asked for.
//
// A list can also simply hold FileSearchResult records (results built elsewhere, tests).

#include "app/models/entities.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace veskar {

// Length of a path's folder part (up to and with its last separator): how the table shares the
// folder part of paths.
qsizetype path_prefix_length(const QString& path);

// One file of the catalogue as the search keeps it.
struct CatalogueFile {
    std::int64_t id = 0;
    std::int64_t directory_id = 0;
    std::int64_t size_bytes = 0;
    QString file_name;
    QString tail;  // the path after its folder prefix (normally the same text as file_name)
    QString modified_at;
    QString indexed_at;
    std::uint32_t prefix = 0;  // into CatalogueTable::prefixes
    std::uint32_t ext = 0;     // into CatalogueTable::exts
    bool alive = false;
};

// The files of the catalogue by slot. Never changed once a result list holds it: the index copies
// it before its next change.
// Hashes a text view as QHash does, for standard containers keyed by views into kept texts.
struct TextViewHash {
    std::size_t operator()(QStringView view) const noexcept { return qHash(view); }
};

struct CatalogueTable {
    std::vector<CatalogueFile> files;
    // The folder and type numbers of files again, packed: filters and lookups over many hits read
    // these rather than a whole record per hit.
    std::vector<std::uint32_t> prefix_of;
    std::vector<std::uint32_t> ext_of;
    std::vector<std::uint32_t> tail_hash_of;  // tail_hash() of each file's tail

    static std::uint32_t tail_hash(QStringView tail) { return std::uint32_t(qHash(tail)); }
    std::vector<QString> prefixes;  // folder part of paths, separator included
    QHash<QString, std::uint32_t> prefix_ids;
    std::vector<QString> exts;      // file_ext texts
    QHash<QString, std::uint32_t> ext_ids;
    std::vector<QString> labels;    // content source labels
    QHash<QString, std::uint32_t> label_ids;

    QString path(std::uint32_t slot) const { return prefixes[files[slot].prefix] + files[slot].tail; }
    IndexedFile indexed_file(std::uint32_t slot) const;
};

// Orders of a table's live files that the window sorts by, built the first time they are asked for.
enum class CatalogueOrder {
    Query,          // modified_at descending, then file_name ascending (binary), then id
    Recent,         // modification time newest first, then Query
    RecentByName,   // modification time newest first, then lower-cased name, then Query
    Name,           // lower-cased name, then Query (groups: equal lower-cased names)
    Type,           // file_ext, then lower-cased name, then Query (groups: equal pairs)
    Size,           // size largest first, then Query (groups: equal sizes)
};

namespace detail {
struct SortEntry;
}

class CatalogueOrders {
public:
    explicit CatalogueOrders(std::shared_ptr<const CatalogueTable> table);
    ~CatalogueOrders();
    CatalogueOrders(const CatalogueOrders&) = delete;
    CatalogueOrders& operator=(const CatalogueOrders&) = delete;
    const CatalogueTable* table() const { return table_.get(); }

    // Live slots in the order.
    const std::vector<std::uint32_t>& order(CatalogueOrder which);
    // One bit per position of order(which): set where a group of equal primary keys begins.
    const std::vector<std::uint64_t>& group_starts(CatalogueOrder which);
    // Position of a slot in the Query order (UINT32_MAX for dead slots).
    std::uint32_t query_position(std::uint32_t slot);

private:
    void build(CatalogueOrder which);

    std::shared_ptr<const CatalogueTable> table_;
    std::vector<std::uint32_t> orders_[6];
    std::vector<std::uint64_t> groups_[6];
    bool built_[6] = {};
    std::vector<std::uint32_t> query_position_;
    // The sort entries of the last build, kept for the next: a list the size of the catalogue is
    // far cheaper to reuse than to fault in again.
    std::vector<detail::SortEntry> entries_;
};

// One hit: the file's slot, its rank and, for content hits, the label's id.
struct SearchHit {
    std::uint32_t slot = 0;
    std::uint8_t rank = 0;
    std::uint32_t label = 0;
};

class SearchResultList {
public:
    SearchResultList() = default;
    // A list of ready-made records.
    SearchResultList(const QList<FileSearchResult>& results);  // NOLINT: a list converts freely
    // Hits over a table, keyword as the summaries quote it.
    SearchResultList(std::shared_ptr<const CatalogueTable> table, std::shared_ptr<CatalogueOrders> orders,
                     QString keyword, std::vector<SearchHit> hits);

    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return size() == 0; }

    FileSearchResult at(qsizetype i) const;
    FileSearchResult operator[](qsizetype i) const { return at(i); }
    FileSearchResult first() const { return at(0); }
    FileSearchResult last() const { return at(size() - 1); }
    IndexedFile file_at(qsizetype i) const;
    QString path_at(qsizetype i) const;
    std::int64_t rank_at(qsizetype i) const;
    QString summary_at(qsizetype i) const;
    // Every row as a record (costly for large lists).
    QList<FileSearchResult> to_list() const;
    // Rows whose path is one of paths, ascending.
    QList<int> rows_with_paths(const QSet<QString>& paths) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FileSearchResult;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = FileSearchResult;
        const_iterator(const SearchResultList* list, qsizetype i) : list_(list), i_(i) {}
        FileSearchResult operator*() const { return list_->at(i_); }
        const_iterator& operator++() { ++i_; return *this; }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }
        bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

    private:
        const SearchResultList* list_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Hits over a table (empty for a list of records).
    bool is_indexed() const { return table_ != nullptr; }
    const CatalogueTable* table() const { return table_.get(); }
    const std::shared_ptr<const CatalogueTable>& shared_table() const { return table_; }
    CatalogueOrders* orders() const { return orders_.get(); }
    const std::vector<SearchHit>& hits() const;
    const QString& keyword() const { return keyword_; }
    const QList<FileSearchResult>& records() const { return records_; }
    // The same table with other hits (a filtered or re-ordered list).
    SearchResultList with_hits(std::vector<SearchHit> hits) const;
    // The same table with some of its hits, in the order they had here (a filtered list).
    SearchResultList with_hits_kept_in_order(std::vector<SearchHit> hits) const;
    // True when the hits are known to come in the search's own order: rank, then the query's order
    // of the catalogue (set by the search, kept by filtering). A sort can then skip checking it.
    bool in_query_order() const { return in_query_order_; }
    SearchResultList& mark_in_query_order() {
        in_query_order_ = true;
        return *this;
    }

private:
    std::shared_ptr<const CatalogueTable> table_;
    std::shared_ptr<CatalogueOrders> orders_;
    QString keyword_;
    std::shared_ptr<const std::vector<SearchHit>> hits_;
    QList<FileSearchResult> records_;
    bool in_query_order_ = false;
};

// For each hit, whether its file's path is one of paths, found through the table's folder prefixes
// without building the hits' paths.
std::vector<std::uint8_t> hits_with_paths(const CatalogueTable& table, const std::vector<SearchHit>& hits,
                                          const QSet<QString>& paths);
// For each slot of the table, whether it holds a live file whose path is one of paths.
std::vector<std::uint8_t> slots_with_paths(const CatalogueTable& table, const QSet<QString>& paths);

// The summary text of a hit of the given rank.
QString match_summary(std::int64_t rank, const QString& keyword, const QString& source_label);

}  // namespace veskar
