/*
 * Holds a set of paths as the paths themselves, as a flag per slot of one catalogue table, or
 * both. Paths are built from flags on first need, and flags from paths when hits of another table
 * are asked about. An insertion or removal keeps only the paths, as the flags would disagree.
 */
#include "app/search/pinned_paths.h"

#include <algorithm>

namespace veskar {

PinnedPaths::PinnedPaths(QSet<QString> paths) : paths_(std::move(paths)) {}

PinnedPaths PinnedPaths::of_slots(std::shared_ptr<const CatalogueTable> table, std::vector<std::uint8_t> slot_flags) {
    PinnedPaths pinned;
    // Counted before the flags are moved away; size() answers from it until the paths are built.
    pinned.flagged_ = std::count(slot_flags.begin(), slot_flags.end(), std::uint8_t(1));
    pinned.table_ = std::move(table);
    pinned.slot_flags_ = std::move(slot_flags);
    pinned.paths_.reset();
    return pinned;
}

qsizetype PinnedPaths::size() const { return paths_ ? paths_->size() : flagged_; }

const QSet<QString>& PinnedPaths::paths() const {
    if (!paths_) {
        QSet<QString> paths;
        paths.reserve(flagged_);
        for (std::uint32_t slot = 0; slot < slot_flags_.size(); ++slot)
            if (slot_flags_[slot]) paths.insert(table_->path(slot));
        paths_ = std::move(paths);
    }
    return *paths_;
}

void PinnedPaths::forget_slots() {
    // Comes first because it may still need the table and flags dropped below.
    paths();
    table_.reset();
    slot_flags_ = {};
}

void PinnedPaths::insert(const QString& path) {
    forget_slots();
    paths_->insert(path);
}

bool PinnedPaths::remove(const QString& path) {
    if (!contains(path)) return false;
    forget_slots();
    return paths_->remove(path);
}

void PinnedPaths::clear() {
    table_.reset();
    slot_flags_ = {};
    // An empty set rather than a reset, after which size() would return the old flagged_.
    paths_ = QSet<QString>();
}

std::vector<std::uint8_t> PinnedPaths::flags_of(const std::shared_ptr<const CatalogueTable>& table,
                                                const std::vector<SearchHit>& hits) const {
    std::vector<std::uint8_t> flags(hits.size(), 0);
    if (isEmpty() || !table) return flags;
    if (table_ != table) {
        // Looking the paths up costs the same for few hits as for all slots: flag every slot once.
        slot_flags_ = slots_with_paths(*table, paths());
        // Replaced only after paths() has run, which may read the previous table.
        table_ = table;
    }
    for (std::size_t i = 0; i < hits.size(); ++i) flags[i] = slot_flags_[hits[i].slot];
    return flags;
}

}  // namespace veskar
