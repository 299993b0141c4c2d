#include "app/search/catalogue_orders.h"

#include "app/utils/text.h"

#include <algorithm>
#include <cstring>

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

void CatalogueOrders::adopt_query_order(std::vector<std::uint32_t> order) {
    const int w = int(CatalogueOrder::Query);
    orders_[w] = std::move(order);
    query_position_.assign(table_->files.size(), NO_POSITION);
    for (std::uint32_t i = 0; i < orders_[w].size(); ++i) query_position_[orders_[w][i]] = i;
    built_[w] = true;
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

}  // namespace veskar
