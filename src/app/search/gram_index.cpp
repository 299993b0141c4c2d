/*
 * Keeps, for each character and each pair of adjacent characters, the ascending slots of the texts
 * that contain it. add() turns a text into entries of list id and slot in a pending batch; flush()
 * sorts the batch by list and appends it to the posting lists, so a lookup sees a text only once
 * it is flushed. A posting list is either gap-coded bytes or a bitmap. Lists restored from an
 * index file read their data in place and copy it when first appended to. Slots have to arrive in
 * ascending order, because the gaps and the check for repeats both build on the last slot.
 */
#include "app/search/gram_index.h"

#include "app/search/index_file.h"
#include "app/search/like_match.h"

#include <algorithm>
#include <bit>

namespace veskar::search {

// ---------------------------------------------------------------------------------------------
// PostingList

void PostingList::own() {
    // Mapped data belongs to the index file's blob, so it is copied into the list's own vector
    // before a change. Afterwards mapped_ is null and later calls return at once.
    if (!mapped_) return;
    if (dense_) {
        const std::span<const std::uint64_t> data = bits();
        bits_.assign(data.begin(), data.end());
    } else {
        const std::span<const std::uint8_t> data = bytes();
        bytes_.assign(data.begin(), data.end());
    }
    mapped_ = nullptr;
    mapped_units_ = 0;
}

// The slot must be greater than last_: a smaller one would wrap the unsigned gap, and an equal one
// would be counted twice.
void PostingList::append(std::uint32_t slot) {
    own();
    if (count_ == 0) {
        // The first slot lives in first_ alone and adds no byte, so a list of one slot has no data
        // at all.
        first_ = last_ = slot;
        count_ = 1;
        return;
    }
    if (dense_) {
        const std::size_t word = slot / 64;
        // Growing by at least a quarter keeps repeated appends cheap. The extra words are zero and
        // so hold no slots.
        if (word >= bits_.size()) bits_.resize(std::max(word + 1, bits_.size() + bits_.size() / 4));
        bits_[word] |= std::uint64_t(1) << (slot % 64);
    } else {
        // The gap goes out seven bits at a time, lowest first, with the top bit set on all but the
        // last byte. A gap of 300 becomes 0xAC, 0x02.
        std::uint32_t gap = slot - last_;
        while (gap >= 0x80) {
            bytes_.push_back(std::uint8_t(gap | 0x80));
            gap >>= 7;
        }
        bytes_.push_back(std::uint8_t(gap));
        // A bitmap up to this slot takes about slot / 8 bytes, so the list changes form once its
        // gaps cost 64 bytes more than that. With consecutive slots from 0, each gap is one byte
        // and the change comes at slot 74, where 74 > 9 + 64.
        if (bytes_.size() > std::size_t(slot / 8) + 64) to_bitmap();
    }
    last_ = slot;
    ++count_;
}

void PostingList::to_bitmap() {
    std::vector<std::uint32_t> slots;
    decode(slots);
    bits_.assign(std::size_t(last_) / 64 + 1, 0);
    for (const std::uint32_t s : slots) bits_[s / 64] |= std::uint64_t(1) << (s % 64);
    bytes_ = std::vector<std::uint8_t>();
    dense_ = true;
}

void PostingList::decode(std::vector<std::uint32_t>& out) const {
    out.clear();
    if (count_ == 0) return;
    out.reserve(count_);
    if (dense_) {
        const std::span<const std::uint64_t> words = bits();
        for (std::size_t w = 0; w < words.size(); ++w) {
            std::uint64_t word = words[w];
            while (word) {
                out.push_back(std::uint32_t(w * 64 + std::size_t(std::countr_zero(word))));
                // Clears the lowest set bit, so the slots of a word come out in ascending order
                // and the loop runs once per slot.
                word &= word - 1;
            }
        }
        return;
    }
    std::uint32_t slot = first_;
    out.push_back(slot);
    std::uint32_t gap = 0;
    int shift = 0;
    for (const std::uint8_t b : bytes()) {
        gap |= std::uint32_t(b & 0x7F) << shift;
        if (b & 0x80) {
            shift += 7;
            continue;
        }
        slot += gap;
        out.push_back(slot);
        gap = 0;
        shift = 0;
    }
}

// Narrows the candidates in place to those also in this list. The write position never passes the
// read position, so no candidate is overwritten before it is read. The gap-coded branch needs the
// candidates in ascending order.
void PostingList::intersect(std::vector<std::uint32_t>& candidates) const {
    std::size_t kept = 0;
    if (count_ == 0) {
        candidates.clear();
        return;
    }
    if (dense_) {
        const std::span<const std::uint64_t> words = bits();
        for (const std::uint32_t s : candidates) {
            const std::size_t word = s / 64;
            if (word < words.size() && (words[word] >> (s % 64) & 1)) candidates[kept++] = s;
        }
        candidates.resize(kept);
        return;
    }
    // Merge: walk the list once.
    std::size_t c = 0;
    std::uint32_t slot = first_;
    // With the list {3, 10} and candidates {3, 7, 10}, slot 3 is kept, 7 is skipped on the way to
    // 10, and 10 is kept.
    auto advance_candidates = [&](std::uint32_t value) {
        while (c < candidates.size() && candidates[c] < value) ++c;
        if (c < candidates.size() && candidates[c] == value) candidates[kept++] = candidates[c++];
    };
    advance_candidates(slot);
    std::uint32_t gap = 0;
    int shift = 0;
    for (const std::uint8_t b : bytes()) {
        // Once the candidates run out, the rest of the list can't add a match and is left
        // undecoded.
        if (c >= candidates.size()) break;
        gap |= std::uint32_t(b & 0x7F) << shift;
        if (b & 0x80) {
            shift += 7;
            continue;
        }
        slot += gap;
        advance_candidates(slot);
        gap = 0;
        shift = 0;
    }
    candidates.resize(kept);
}

void PostingList::save_head(IndexFileWriter& out, std::uint64_t offset) const {
    out.u32(count_);
    out.u32(first_);
    out.u32(last_);
    out.u32(dense_ ? 1 : 0);
    out.u64(data_bytes());
    out.u64(offset);
}

void PostingList::save_data(IndexFileWriter& out) const {
    if (dense_) out.bytes(bits().data(), bits().size() * 8);
    else out.bytes(bytes().data(), bytes().size());
}

void PostingList::restore(IndexFileReader& in, const unsigned char* blob, std::size_t blob_bytes) {
    *this = PostingList();
    count_ = in.u32();
    first_ = in.u32();
    last_ = in.u32();
    const std::uint32_t dense = in.u32();
    const std::uint64_t size = in.u64();
    const std::uint64_t offset = in.u64();
    // Testing offset first keeps blob_bytes - offset from wrapping, and comparing size with that
    // difference avoids a sum that could overflow. A bitmap is read as 64-bit words, so its size
    // and offset must be multiples of 8.
    if (dense > 1 || offset > blob_bytes || size > blob_bytes - offset || (dense && (size % 8 || offset % 8)))
        throw DamagedIndexFile("posting list out of bounds");
    dense_ = dense == 1;
    mapped_units_ = std::uint32_t(dense_ ? size / 8 : size);
    // Only a pointer into the blob is kept, so the blob must outlive the list or last until own()
    // has copied the data.
    mapped_ = size ? blob + offset : nullptr;
}

// ---------------------------------------------------------------------------------------------
// KeyMap

std::uint32_t KeyMap::find(std::uint64_t key) const {
    if (keys_.empty()) return NONE;
    std::size_t i = slot_of(key);
    // A free entry is marked by the value NONE, not by its key, so 0 is a usable key. The probe
    // stops only at a match or a free entry, so the table must never be full.
    while (values_[i] != NONE) {
        if (keys_[i] == key) return values_[i];
        i = (i + 1) & (keys_.size() - 1);
    }
    return NONE;
}

void KeyMap::grow() {
    const std::size_t capacity = keys_.empty() ? 1024 : keys_.size() * 2;
    std::vector<std::uint64_t> old_keys(capacity, 0);
    std::vector<std::uint32_t> old_values(capacity, NONE);
    // After the swaps the old_ vectors really hold the old entries, and the members are the
    // larger, empty table. Each entry is placed afresh because its position depends on the table's
    // size.
    old_keys.swap(keys_);
    old_values.swap(values_);
    shift_ = 64 - std::countr_zero(capacity);
    for (std::size_t j = 0; j < old_keys.size(); ++j) {
        if (old_values[j] == NONE) continue;
        std::size_t i = slot_of(old_keys[j]);
        while (values_[i] != NONE) i = (i + 1) & (keys_.size() - 1);
        keys_[i] = old_keys[j];
        values_[i] = old_values[j];
    }
}

bool KeyMap::values_within(std::size_t count) const {
    return std::all_of(values_.begin(), values_.end(), [count](std::uint32_t v) { return v == NONE || v < count; });
}

void KeyMap::save(IndexFileWriter& out) const {
    out.u64(size_);
    out.u32(std::uint32_t(shift_));
    out.array(keys_);
    out.array(values_);
}

void KeyMap::restore(IndexFileReader& in) {
    size_ = std::size_t(in.u64());
    shift_ = int(in.u32());
    keys_ = in.array<std::uint64_t>();
    values_ = in.array<std::uint32_t>();
    // Probing wraps with size - 1 as a mask, which needs a power of two, and shift_ must fit that
    // size: 1024 keys go with 64 - 10 = 54.
    const bool shaped = keys_.empty() ? shift_ == 64 && size_ == 0
                                      : std::has_single_bit(keys_.size()) && shift_ == 64 - std::countr_zero(keys_.size());
    if (!shaped || keys_.size() != values_.size() || size_ * 2 > keys_.size()) throw DamagedIndexFile("key map damaged");
}

// ---------------------------------------------------------------------------------------------
// GramIndex

GramIndex::GramIndex() : bmp_singles_(0x10000, NONE), ascii_pairs_(128 * 128, NONE) {}

std::uint32_t GramIndex::new_list() {
    // lists_ and last_slot_ grow together, since a list's id indexes both.
    lists_.emplace_back();
    last_slot_.push_back(NONE);
    return std::uint32_t(lists_.size() - 1);
}

std::uint32_t GramIndex::single_id(std::uint32_t c) {
    if (c < 0x10000) {
        std::uint32_t& id = bmp_singles_[c];
        if (id == NONE) id = new_list();
        return id;
    }
    return other_singles_.find_or_insert(c, [this] { return new_list(); });
}

std::uint32_t GramIndex::pair_id(std::uint32_t a, std::uint32_t b) {
    // Two ASCII characters index a flat table: 'a' then 'b' gives 97 * 128 + 98 = 12514. If either
    // is outside ASCII, the pair goes to the hash map under a key with a in the upper half and b
    // in the lower.
    if (a < 0x80 && b < 0x80) {
        std::uint32_t& id = ascii_pairs_[a * 128 + b];
        if (id == NONE) id = new_list();
        return id;
    }
    return other_pairs_.find_or_insert((std::uint64_t(a) << 32) | b, [this] { return new_list(); });
}

// Each text must come in a single call with a slot above all earlier ones. "abab" leaves four
// entries, for a, b, ab and ba; the second ab finds its last slot already equal to this one. An
// empty text leaves none.
void GramIndex::add(std::uint32_t slot, std::string_view text) {
    // Room for a whole batch at once (and the text that crosses the mark): growing by doubling
    // copies it over and over, each time into fresh pages.
    if (pending_.capacity() < FLUSH_AT) pending_.reserve(FLUSH_AT + (std::size_t(1) << 16));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::uint32_t previous = NONE;
    while (p < end) {
        const int size = like::char_size(*p);
        const std::uint32_t c = size == 1 ? *p : like::char_value(p);
        p += size;
        // The small array of last slots answers "seen in this text already" for most characters
        // without touching the lists themselves.
        const std::uint32_t single = single_id(c);
        if (last_slot_[single] != slot) {
            last_slot_[single] = slot;
            pending_.push_back((std::uint64_t(single) << 32) | slot);
        }
        if (previous != NONE) {
            const std::uint32_t both = pair_id(previous, c);
            if (last_slot_[both] != slot) {
                last_slot_[both] = slot;
                pending_.push_back((std::uint64_t(both) << 32) | slot);
            }
        }
        previous = c;
    }
    if (pending_.size() >= FLUSH_AT) flush();
}

void GramIndex::flush() {
    if (pending_.empty()) return;
    // A stable sort by list id (two radix passes over the id's halves) keeps each list's slots in
    // the order they came, which is ascending.
    std::vector<std::uint64_t> sorted(pending_.size());
    // The lower half of the id is sorted first, then the upper. Ids 3 and 65537 come out of the
    // first pass as 65537, 3, because their lower halves are 3 and 1, and the second pass puts 3
    // first.
    for (int pass = 0; pass < 2; ++pass) {
        const int shift = 32 + 16 * pass;
        std::vector<std::size_t> count(65537, 0);
        // Counting one place higher makes the running sums the start position of each value, which
        // then moves on as entries are placed.
        for (const std::uint64_t entry : pending_) ++count[((entry >> shift) & 0xFFFF) + 1];
        for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
        for (const std::uint64_t entry : pending_) sorted[count[(entry >> shift) & 0xFFFF]++] = entry;
        pending_.swap(sorted);
    }
    for (const std::uint64_t entry : pending_) lists_[std::size_t(entry >> 32)].append(std::uint32_t(entry));
    pending_.clear();
    // The usual reserve is kept for the next batch; only room swollen far beyond it is given back.
    if (pending_.capacity() > 4 * FLUSH_AT) pending_.shrink_to_fit();
}

// Null means that no text added so far has the character. The pointer is good only until another
// list is created, as lists_ may then move.
const PostingList* GramIndex::single(std::uint32_t c) const {
    const std::uint32_t id = c < 0x10000 ? bmp_singles_[c] : other_singles_.find(c);
    return id == NONE ? nullptr : &lists_[id];
}

const PostingList* GramIndex::pair(std::uint32_t a, std::uint32_t b) const {
    const std::uint32_t id = a < 0x80 && b < 0x80 ? ascii_pairs_[a * 128 + b]
                                                  : other_pairs_.find((std::uint64_t(a) << 32) | b);
    return id == NONE ? nullptr : &lists_[id];
}

void GramIndex::shrink() {
    // Flushing first lets the pending entries reach their lists before spare room is trimmed. The
    // batch's own memory goes too, and add() reserves it again when needed.
    flush();
    for (PostingList& list : lists_) list.shrink();
    std::vector<std::uint64_t>().swap(pending_);
}

std::size_t GramIndex::memory() const {
    std::size_t total = lists_.capacity() * sizeof(PostingList) + last_slot_.capacity() * 4 +
                        pending_.capacity() * 8 + bmp_singles_.capacity() * 4 +
                        ascii_pairs_.capacity() * 4 + other_singles_.memory() + other_pairs_.memory();
    for (const PostingList& list : lists_) total += list.memory();
    return total;
}

}  // namespace veskar::search

namespace veskar::search {

void GramIndex::save(IndexFileWriter& out) {
    flush();
    // The lists' data first, each dense one 8-aligned so that it is read in place, then their heads.
    std::vector<std::uint64_t> offsets;
    offsets.reserve(lists_.size());
    std::uint64_t offset = 0;
    for (const PostingList& list : lists_) {
        // These offsets must match the padding written below. If 5 bytes precede a dense list, its
        // offset is rounded up to 8 and the writing loop puts out 3 zeros.
        if (list.dense()) offset = (offset + 7) / 8 * 8;
        offsets.push_back(offset);
        offset += list.data_bytes();
    }
    // The running offset has ended as the blob's full length, padding included, which restore()
    // reads before the blob.
    out.u64(offset);
    out.align();
    const std::uint64_t blob_start = out.position();
    static constexpr char zeros[8] = {};
    for (const PostingList& list : lists_) {
        const std::uint64_t at = out.position() - blob_start;
        if (list.dense() && at % 8) out.bytes(zeros, 8 - at % 8);
        list.save_data(out);
    }
    out.u64(lists_.size());
    for (std::size_t i = 0; i < lists_.size(); ++i) lists_[i].save_head(out, offsets[i]);
    out.array(bmp_singles_);
    out.array(ascii_pairs_);
    other_singles_.save(out);
    other_pairs_.save(out);
}

void GramIndex::restore(IndexFileReader& in) {
    const std::size_t blob_bytes = in.count(1);
    const unsigned char* blob = in.in_place<unsigned char>(blob_bytes);
    // 32 is the size of one head from save_head(): four 32-bit and two 64-bit numbers.
    const std::size_t count = in.count(32);
    lists_.assign(count, PostingList());
    for (PostingList& list : lists_) list.restore(in, blob, blob_bytes);
    last_slot_.assign(count, NONE);
    // The last slots are not in the file but follow from the lists, so that add() can go on after
    // a restore with higher slots.
    for (std::size_t i = 0; i < count; ++i)
        if (lists_[i].count() > 0) last_slot_[i] = lists_[i].last();
    pending_.clear();
    bmp_singles_ = in.array<std::uint32_t>();
    ascii_pairs_ = in.array<std::uint32_t>();
    // Lookups index these two tables by character without a bounds check, so their sizes must be
    // exact.
    if (bmp_singles_.size() != 0x10000 || ascii_pairs_.size() != 128 * 128) throw DamagedIndexFile("gram tables damaged");
    other_singles_.restore(in);
    other_pairs_.restore(in);
    // Ids index lists_ directly, so each must be NONE or below the number of lists. A throw here
    // comes after the members were replaced, so the object must not be used after it.
    const auto valid = [count = lists_.size()](std::uint32_t id) { return id == NONE || id < count; };
    for (const std::uint32_t id : bmp_singles_)
        if (!valid(id)) throw DamagedIndexFile("gram id out of range");
    for (const std::uint32_t id : ascii_pairs_)
        if (!valid(id)) throw DamagedIndexFile("gram id out of range");
    if (!other_singles_.values_within(lists_.size()) || !other_pairs_.values_within(lists_.size()))
        throw DamagedIndexFile("gram id out of range");
}

}  // namespace veskar::search
