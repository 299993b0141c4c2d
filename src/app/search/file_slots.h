#pragma once

// The catalogue's files as the search holds them: the shared table of their records (which result
// lists keep), and per slot what the matching reads: the folded name, the folded folder prefix and
// the path's tail, with the posting lists of the names. A deleted file's slot stays dead in place
// until the slots are compacted.

#include "app/search/catalogue_orders.h"
#include "app/search/catalogue_table.h"
#include "app/search/gram_index.h"
#include "app/search/like_match.h"

#include <QHash>
#include <QMultiHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::search {

class IndexFileWriter;
class IndexFileReader;

class FileSlots {
public:
    // Matching data of a file slot (the metadata is in the table).
    struct FileText {
        std::uint32_t name_offset = 0, name_bytes = 0, name_chars = 0;
        std::uint32_t tail_offset = 0, tail_bytes = 0;  // the path's tail, when it differs from the name
        std::uint32_t content = NONE;                   // its content slot
        bool tail_is_name = true;
    };
    struct Prefix {
        std::string folded;
        std::uint32_t chars = 0;
        std::vector<std::uint32_t> files;  // slots, dead or moved ones included until compacted
        std::uint32_t live = 0;
    };
    // Per slot, the rank a search starts from: 0 for a live file, DEAD_SLOT for a dead one.
    static constexpr std::uint8_t DEAD_SLOT = 0xFF;

    FileSlots() : table_(std::make_shared<CatalogueTable>()) {}

    const CatalogueTable& table() const { return *table_; }
    const std::shared_ptr<CatalogueTable>& shared_table() const { return table_; }
    // The orders of the current table, built when first asked for.
    const std::shared_ptr<CatalogueOrders>& orders();
    // The table to change; a copy when a result list still reads it. `order_changes` when a key of
    // the orders changes (they are dropped then).
    CatalogueTable& writable_table(bool order_changes);

    std::uint32_t size() const { return std::uint32_t(text_.size()); }
    std::uint32_t live() const { return live_; }
    const FileText& text(std::uint32_t slot) const { return text_[slot]; }
    std::string_view name_text(std::uint32_t slot) const;
    std::string_view tail_text(std::uint32_t slot) const;
    const std::vector<Prefix>& prefixes() const { return prefixes_; }
    const std::vector<std::uint32_t>& irregular() const { return irregular_; }
    const std::vector<std::uint8_t>& unranked() const { return unranked_; }
    const GramIndex& name_grams() const { return name_grams_; }

    std::uint32_t slot_of_id(std::int64_t id) const {
        ensure_lookups();
        return slot_by_id_.value(id, NONE);
    }
    std::uint32_t slot_of_path(const QString& path) const;
    void set_content(std::uint32_t slot, std::uint32_t content) { text_[slot].content = content; }

    // A new live slot for the file (its prefix and tail taken from path); names folded with map.
    std::uint32_t add(const CatalogueFile& file, const QString& path, const like::CharMap& map);
    // Makes the slot dead; returns the content slot it had (NONE without), which it no longer has.
    std::uint32_t kill(std::uint32_t slot);
    std::uint32_t intern_ext(const QString& ext);
    std::uint32_t intern_label(const QString& label);

    // Names not yet in the lists.
    std::int64_t unlisted_names() const { return std::int64_t(text_.size() - listed_); }
    template <typename Progress>
    void list_new(std::int64_t& done, std::int64_t total, const Progress& progress) {
        for (; listed_ < text_.size(); ++listed_, ++done) {
            name_grams_.add(listed_, name_text(listed_));
            if (progress && done % 4096 == 0) progress(done, total);
        }
    }
    void flush_lists() { name_grams_.flush(); }
    void flush_lists_over(std::size_t pending) {
        if (name_grams_.pending() >= pending) name_grams_.flush();
    }
    void shrink_lists() { name_grams_.shrink(); }

    // True when dead slots outnumber the live ones by enough to build the slots again.
    bool worth_compacting() const;
    // Builds the live slots again, in their order; `moved(content, slot)` for each that has a content.
    void compact(const like::CharMap& map, const std::function<void(std::uint32_t content, std::uint32_t slot)>& moved);

    // The slots for the index file (names all listed), and back.
    void save(IndexFileWriter& out);
    void restore(IndexFileReader& in);

    // Memory of the name lists (names included), and of the records and per-slot data, in bytes.
    std::size_t list_memory() const { return name_grams_.memory() + names_.capacity(); }
    std::size_t file_memory() const;

private:
    // Empties everything kept per slot (not the table, which the caller replaces first).
    void clear();
    // The id of `text` in one of the table's interned lists, appended when new (`added` says so).
    std::uint32_t intern(std::vector<QString> CatalogueTable::*texts, QHash<QString, std::uint32_t> CatalogueTable::*ids,
                         const QString& text, bool& added);
    std::uint32_t intern_prefix(const QString& prefix, const like::CharMap& map);

    std::shared_ptr<CatalogueTable> table_;
    std::shared_ptr<CatalogueOrders> orders_;
    std::vector<std::uint32_t> saved_query_order_;  // read from the index file, for the next orders_
    std::vector<FileText> text_;
    std::string names_;  // folded names (and irregular tails)
    std::vector<Prefix> prefixes_;
    std::vector<std::uint32_t> irregular_;  // slots whose path tail differs from the name
    // The lookups by id and by path. Slots read from the index file build them when first asked
    // (a search needs neither); every use of the slots is serialized by the index.
    void ensure_lookups() const;
    mutable bool lookups_built_ = true;
    mutable QHash<std::int64_t, std::uint32_t> slot_by_id_;
    mutable QMultiHash<std::size_t, std::uint32_t> slots_by_path_hash_;
    std::uint32_t live_ = 0;
    std::vector<std::uint8_t> unranked_;
    GramIndex name_grams_;
    std::uint32_t listed_ = 0;  // slots below are in name_grams_
};

}  // namespace veskar::search
