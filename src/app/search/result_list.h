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
#include "app/search/catalogue_orders.h"
#include "app/search/catalogue_table.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace veskar {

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

}  // namespace veskar
