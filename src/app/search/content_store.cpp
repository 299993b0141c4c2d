/*
 * Packs folded row text into 16 MiB chunks and keeps the records of rows and contents beside it.
 * Text comes in through store_row between open_content and close_content, and is listed at once by
 * append_row or later by row number. Dropping a content moves its bytes from the live to the dead
 * count; compact() copies the live text into new chunks and empties the lists. save() and
 * restore() pass all this through the index file; restored chunks point into the file's map, and
 * new rows go to own chunks.
 */
#include "app/search/content_store.h"

#include "app/search/index_file.h"
#include "app/search/like_match.h"

#include <algorithm>
#include <cstring>

namespace veskar::search {
namespace {

constexpr std::uint32_t CHUNK_BYTES = 16u << 20;

}  // namespace

std::uint32_t ContentStore::open_content(std::uint32_t file_slot) {
    const std::uint32_t slot = std::uint32_t(contents_.size());
    contents_.push_back(Content{file_slot, std::uint32_t(rows_.size()), 0, true});
    return slot;
}

void ContentStore::close_content(std::uint32_t content_slot) {
    Content& content = contents_[content_slot];
    // All rows stored since open_content count as this content's, so no other content may be
    // opened in between.
    content.row_count = std::uint32_t(rows_.size()) - content.first_row;
}

char* ContentStore::room_for(std::size_t bytes) {
    // A restored last chunk is not owned and cannot be written, so the next row starts an own one.
    // Nothing is reserved here: the caller copies its text and then advances chunk_used_.
    if (!last_chunk_owned_ || chunk_used_ + bytes > CHUNK_BYTES) {
        owned_.push_back(std::make_unique<char[]>(std::max<std::size_t>(CHUNK_BYTES, bytes)));
        chunks_.push_back(owned_.back().get());
        chunk_used_ = 0;
        last_chunk_owned_ = true;
    }
    return owned_.back().get() + chunk_used_;
}

void ContentStore::store_row(std::uint32_t content_slot, std::uint32_t label, std::string_view folded) {
    std::memcpy(room_for(folded.size()), folded.data(), folded.size());
    Row row;
    row.chunk = std::uint32_t(chunks_.size() - 1);
    row.offset = chunk_used_;
    row.bytes = std::uint32_t(folded.size());
    row.chars = std::uint32_t(like::char_count(folded));
    row.label = label;
    row.content = content_slot;
    // A 20 MiB row gets a chunk of its own size and chunk_used_ stops at 16 MiB, so the next
    // non-empty row opens another chunk.
    chunk_used_ = folded.size() > CHUNK_BYTES ? CHUNK_BYTES : chunk_used_ + row.bytes;
    rows_.push_back(row);
    live_text_ += row.bytes;
}

void ContentStore::append_row(std::uint32_t content_slot, std::uint32_t label, std::string_view folded) {
    store_row(content_slot, label, folded);
    grams_.add(std::uint32_t(rows_.size() - 1), folded);
    // Every stored row counts as listed from here, so the earlier rows must already be in the
    // lists.
    listed_rows_ = std::uint32_t(rows_.size());
}

void ContentStore::drop(std::uint32_t content_slot) {
    Content& content = contents_[content_slot];
    // Expects a live content; a second drop would move its bytes from live to dead again.
    content.alive = false;
    for (std::uint32_t r = 0; r < content.row_count; ++r) {
        live_text_ -= rows_[content.first_row + r].bytes;
        dead_text_ += rows_[content.first_row + r].bytes;
    }
}

void ContentStore::flush_lists() {
    grams_.flush();
    listed_text_ = live_text_ + dead_text_;
}

void ContentStore::flush_lists_over(std::size_t pending) {
    if (grams_.pending() >= pending) grams_.flush();
}

std::size_t ContentStore::unlisted_bytes() const {
    return listed_rows_ < rows_.size() ? live_text_ + dead_text_ - listed_text_ : 0;
}

void ContentStore::reserve_rows(std::size_t rows) {
    rows_.reserve(rows);
    chunks_.reserve(1 << 16);
    owned_.reserve(1 << 16);
}

void ContentStore::compact() {
    // The old chunks stay alive in these locals until the end, because the live rows are copied
    // out of them.
    const std::vector<const char*> old_chunks = std::move(chunks_);
    const std::vector<std::unique_ptr<char[]>> old_owned = std::move(owned_);
    const std::vector<Row> old_rows = std::move(rows_);
    const std::vector<Content> old_contents = std::move(contents_);
    chunks_.clear();
    owned_.clear();
    chunk_used_ = 0;
    last_chunk_owned_ = false;
    rows_.clear();
    contents_.clear();
    grams_ = GramIndex();
    listed_rows_ = 0;
    live_text_ = dead_text_ = listed_text_ = 0;
    for (const Content& old : old_contents) {
        if (!old.alive) continue;
        const std::uint32_t content_slot = std::uint32_t(contents_.size());
        Content content = old;
        // Live contents close up: after a live one of 3 rows and a dead one of 2, first_row goes
        // from 5 to 3.
        content.first_row = std::uint32_t(rows_.size());
        for (std::uint32_t r = 0; r < old.row_count; ++r) {
            Row row = old_rows[old.first_row + r];
            const std::string_view text(old_chunks[row.chunk] + row.offset, row.bytes);
            std::memcpy(room_for(text.size()), text.data(), text.size());
            row.chunk = std::uint32_t(chunks_.size() - 1);
            row.offset = chunk_used_;
            row.content = content_slot;
            chunk_used_ = text.size() > CHUNK_BYTES ? CHUNK_BYTES : chunk_used_ + row.bytes;
            rows_.push_back(row);
            live_text_ += row.bytes;
        }
        contents_.push_back(content);
    }
}

void ContentStore::save(IndexFileWriter& out) {
    flush_lists();
    // Each chunk up to the end of its last row; rows keep their chunk and offset.
    std::vector<std::uint64_t> used(chunks_.size(), 0);
    // A chunk whose rows end at bytes 100 and 250 is saved as 250 bytes.
    for (const Row& row : rows_) used[row.chunk] = std::max<std::uint64_t>(used[row.chunk], std::uint64_t(row.offset) + row.bytes);
    out.array(used);
    for (std::size_t c = 0; c < chunks_.size(); ++c) out.bytes(chunks_[c], std::size_t(used[c]));
    out.array(rows_);
    out.u64(contents_.size());
    for (const Content& content : contents_) {
        out.u32(content.file);
        out.u32(content.first_row);
        out.u32(content.row_count);
        out.u32(content.alive ? 1 : 0);
    }
    out.u64(live_text_);
    out.u64(dead_text_);
    grams_.save(out);
}

void ContentStore::restore(IndexFileReader& in, std::uint32_t file_slots) {
    *this = ContentStore();
    const std::vector<std::uint64_t> used = in.array<std::uint64_t>();
    std::vector<std::size_t> chunk_bytes;
    for (const std::uint64_t bytes : used) {
        // No text is copied, so the reader's memory must outlive this store's use of it.
        chunks_.push_back(reinterpret_cast<const char*>(in.take(std::size_t(bytes))));
        chunk_bytes.push_back(std::size_t(bytes));
    }
    rows_ = in.array<Row>();
    const std::size_t count = in.count(16);
    contents_.resize(count);
    for (Content& content : contents_) {
        content.file = in.u32();
        content.first_row = in.u32();
        content.row_count = in.u32();
        const std::uint32_t alive = in.u32();
        // first_row is checked before it is subtracted, so the difference cannot wrap: with 10
        // rows, first_row 8 allows a row_count of at most 2. A dead content may name a file slot
        // that is out of range.
        if (alive > 1 || content.first_row > rows_.size() || content.row_count > rows_.size() - content.first_row ||
            (alive && content.file >= file_slots))
            throw DamagedIndexFile("content out of range");
        content.alive = alive == 1;
    }
    for (const Row& row : rows_)
        if (row.chunk >= chunks_.size() || row.offset > chunk_bytes[row.chunk] ||
            row.bytes > chunk_bytes[row.chunk] - row.offset || row.content >= contents_.size())
            throw DamagedIndexFile("row out of range");
    live_text_ = std::size_t(in.u64());
    dead_text_ = std::size_t(in.u64());
    listed_rows_ = std::uint32_t(rows_.size());
    listed_text_ = live_text_ + dead_text_;
    grams_.restore(in);
}

std::size_t ContentStore::text_memory() const {
    // Own chunks count as 16 MiB each even when larger; text in the index file's map is not
    // counted.
    return owned_.size() * std::size_t(CHUNK_BYTES) + rows_.capacity() * sizeof(Row) +
           contents_.capacity() * sizeof(Content);
}

}  // namespace veskar::search
