#pragma once

// Which texts contain a character, or a pair of adjacent characters: the filter in front of the
// exact check of every search. Texts are numbered ("slots") in the order they are added, so every
// list stays sorted by appending; a slot whose text is gone stays in the lists until the index is
// rebuilt, and the search skips it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace veskar::search {

class IndexFileWriter;
class IndexFileReader;

inline constexpr std::uint32_t NONE = UINT32_MAX;

// Ascending slots: varint gaps while sparse, a bitmap once that is smaller.
class PostingList {
public:
    void append(std::uint32_t slot);
    std::uint32_t count() const { return count_; }
    std::uint32_t last() const { return last_; }
    bool contains_last(std::uint32_t slot) const { return count_ > 0 && last_ == slot; }

    // All slots, ascending.
    void decode(std::vector<std::uint32_t>& out) const;
    // Keeps the candidates (ascending) that are in the list.
    void intersect(std::vector<std::uint32_t>& candidates) const;
    std::size_t memory() const { return bytes_.capacity() + bits_.capacity() * 8; }
    void shrink() {
        bytes_.shrink_to_fit();
        bits_.shrink_to_fit();
    }

    // The list's head and data for the index file; a list read back points into the file's map
    // until it is appended to.
    void save_head(IndexFileWriter& out, std::uint64_t offset) const;
    std::size_t data_bytes() const { return dense_ ? bits().size() * 8 : bytes().size(); }
    bool dense() const { return dense_; }
    void save_data(IndexFileWriter& out) const;
    // The head from the file; its data (`data_bytes()` of them, 8-aligned when dense) at blob + offset.
    void restore(IndexFileReader& in, const unsigned char* blob, std::size_t blob_bytes);

private:
    void to_bitmap();
    std::span<const std::uint8_t> bytes() const {
        return mapped_ ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped_), mapped_units_)
                       : std::span<const std::uint8_t>(bytes_);
    }
    std::span<const std::uint64_t> bits() const {
        return mapped_ ? std::span<const std::uint64_t>(static_cast<const std::uint64_t*>(mapped_), mapped_units_)
                       : std::span<const std::uint64_t>(bits_);
    }
    // Copies mapped data to the list's own, before a change.
    void own();

    std::uint32_t count_ = 0;
    std::uint32_t last_ = 0;
    std::vector<std::uint8_t> bytes_;   // every slot after the first as a varint gap
    std::vector<std::uint64_t> bits_;   // once dense
    std::uint32_t first_ = 0;
    bool dense_ = false;
    const void* mapped_ = nullptr;  // the data in the index file's map, while unchanged
    std::uint32_t mapped_units_ = 0;
};

// u64 -> u32 open-addressing map for the pairs and rare characters.
class KeyMap {
public:
    std::uint32_t find(std::uint64_t key) const;
    // The value for key, inserting make() when absent.
    template <typename Make>
    std::uint32_t find_or_insert(std::uint64_t key, Make make) {
        if ((size_ + 1) * 2 > keys_.size()) grow();
        std::size_t i = slot_of(key);
        while (values_[i] != NONE) {
            if (keys_[i] == key) return values_[i];
            i = (i + 1) & (keys_.size() - 1);
        }
        keys_[i] = key;
        values_[i] = make();
        ++size_;
        return values_[i];
    }
    std::size_t size() const { return size_; }
    std::size_t memory() const { return keys_.capacity() * 8 + values_.capacity() * 4; }
    void save(IndexFileWriter& out) const;
    void restore(IndexFileReader& in);
    bool values_within(std::size_t count) const;

private:
    std::size_t slot_of(std::uint64_t key) const {
        return std::size_t((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    void grow();

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t size_ = 0;
    int shift_ = 64;
};

// Posting lists per character and per pair of adjacent characters of folded texts.
class GramIndex {
public:
    GramIndex();
    // Adds the characters and pairs of a folded text to slot (slots come in ascending order; one
    // slot may add several texts, pairs do not span two of them). The additions are collected and
    // put into the lists by flush(), list after list: appending to a thousand scattered lists per
    // text would cost a cache miss each.
    void add(std::uint32_t slot, std::string_view folded_text);
    // Puts the collected additions into the lists. Lookups see the lists as of the last flush.
    void flush();
    // Entries added but not yet in the lists.
    std::size_t pending() const { return pending_.size(); }

    const PostingList* single(std::uint32_t c) const;
    const PostingList* pair(std::uint32_t a, std::uint32_t b) const;
    std::size_t memory() const;
    std::size_t list_count() const { return lists_.size(); }
    // Gives back what growing the lists reserved beyond their length (after a bulk load).
    void shrink();

    // The lists for the index file (flushed first), and back: the lists' data stays in the map.
    void save(IndexFileWriter& out);
    void restore(IndexFileReader& in);

private:
    std::uint32_t single_id(std::uint32_t c);
    std::uint32_t pair_id(std::uint32_t a, std::uint32_t b);
    std::uint32_t new_list();

    std::vector<PostingList> lists_;
    std::vector<std::uint32_t> last_slot_;     // per list: the slot it was last given
    static constexpr std::size_t FLUSH_AT = std::size_t(1) << 21;  // pending entries that make a batch
    std::vector<std::uint64_t> pending_;       // (list id << 32 | slot), in slot order
    std::vector<std::uint32_t> bmp_singles_;   // U+0000..U+FFFF -> list id
    std::vector<std::uint32_t> ascii_pairs_;   // both characters below 0x80 -> list id
    KeyMap other_singles_;
    KeyMap other_pairs_;
};

}  // namespace veskar::search
