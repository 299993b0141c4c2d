#pragma once

// The text of every content row in LIKE's folded form, packed into large chunks, with the posting
// lists of its characters and character pairs. Rows of one file are consecutive and form its
// content; a content replaced or deleted stays dead in place until the store is compacted.

#include "app/search/gram_index.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace veskar::search {

class IndexFileWriter;
class IndexFileReader;

class ContentStore {
public:
    struct Row {
        std::uint32_t chunk = 0, offset = 0, bytes = 0, chars = 0;
        std::uint32_t label = 0;    // into CatalogueTable::labels
        std::uint32_t content = 0;  // its content slot
    };
    struct Content {
        std::uint32_t file = NONE;  // file slot
        std::uint32_t first_row = 0, row_count = 0;
        bool alive = false;
    };

    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<Content>& contents() const { return contents_; }
    std::string_view row_text(const Row& row) const {
        return std::string_view(chunks_[row.chunk] + row.offset, row.bytes);
    }
    const GramIndex& grams() const { return grams_; }

    // A new content of the file slot; its rows are the ones stored until close_content.
    std::uint32_t open_content(std::uint32_t file_slot);
    void close_content(std::uint32_t content_slot);
    // The row's text and record, without its lists (list_new adds those).
    void store_row(std::uint32_t content_slot, std::uint32_t label, std::string_view folded);
    // The same, listed at once.
    void append_row(std::uint32_t content_slot, std::uint32_t label, std::string_view folded);
    // The content no longer counts (its text stays until compact()).
    void drop(std::uint32_t content_slot);
    void move_to(std::uint32_t content_slot, std::uint32_t file_slot) { contents_[content_slot].file = file_slot; }

    // Rows not yet in the lists.
    std::int64_t unlisted_rows() const { return std::int64_t(rows_.size() - listed_rows_); }
    // Adds them, counting each in `done`, reporting every 256 rows.
    template <typename Progress>
    void list_new(std::int64_t& done, std::int64_t total, const Progress& progress) {
        for (; listed_rows_ < rows_.size(); ++listed_rows_, ++done) {
            grams_.add(listed_rows_, row_text(rows_[listed_rows_]));
            if (progress && done % 256 == 0) progress(done, total);
        }
    }
    // Sorts the lists' last entries in (what a search needs).
    void flush_lists();
    // Sorts them in when many wait.
    void flush_lists_over(std::size_t pending);
    // Roughly the stored text not yet in the sorted lists, in bytes.
    std::size_t unlisted_bytes() const;

    // Reading the catalogue: a second thread lists row i as soon as it is stored (reserve_rows
    // keeps the rows from moving while it reads); mark_listed once it is done.
    void reserve_rows(std::size_t rows);
    bool rows_full() const { return rows_.size() == rows_.capacity(); }
    void list_row(std::uint32_t row) { grams_.add(row, row_text(rows_[row])); }
    void mark_listed() { listed_rows_ = std::uint32_t(rows_.size()); }
    void shrink_lists() { grams_.shrink(); }

    // True when dead text outweighs the live text by enough to copy the live text.
    bool worth_compacting() const { return dead_text_ > (std::size_t(64) << 20) && dead_text_ > live_text_; }
    // Keeps the live contents only, in their order, unlisted: the caller lists them again.
    void compact();

    // The store for the index file (lists complete), and back: the text and the lists' data stay
    // in the file's map.
    void save(IndexFileWriter& out);
    void restore(IndexFileReader& in, std::uint32_t file_slots);

    // Memory of the text and records, and of the lists, in bytes.
    std::size_t text_memory() const;
    std::size_t list_memory() const { return grams_.memory(); }

private:
    // Room for `bytes` at the end of the last chunk, in a new chunk when it has none.
    char* room_for(std::size_t bytes);

    std::vector<const char*> chunks_;              // own ones, or text in the index file's map
    std::vector<std::unique_ptr<char[]>> owned_;   // the chunks this store allocated
    std::uint32_t chunk_used_ = 0;                 // of the last chunk, when it is an own one
    bool last_chunk_owned_ = false;
    std::vector<Row> rows_;
    std::vector<Content> contents_;
    GramIndex grams_;               // over rows
    std::uint32_t listed_rows_ = 0;  // rows below are in grams_
    std::size_t live_text_ = 0, dead_text_ = 0;
    std::size_t listed_text_ = 0;  // live_text_ + dead_text_ when the lists last caught up
};

}  // namespace veskar::search
