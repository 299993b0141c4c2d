#pragma once

// The orders of a catalogue table's live files that the result list sorts by.

#include "app/search/catalogue_table.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace veskar {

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
    // Takes the Query order as built before for the same table (kept in the index file).
    void adopt_query_order(std::vector<std::uint32_t> order);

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

}  // namespace veskar
