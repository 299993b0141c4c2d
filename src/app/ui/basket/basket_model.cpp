/*
 * Keeps the basket's folders and copies as ordered lists, with lookup tables for each copy's
 * folder and source and each folder's count. These have to change together, so every add or
 * removal updates all of them. A folder must be added before copies can go into it. The add,
 * remove and set methods return what changed, and invariant_violation rebuilds the derived tables
 * from the lists to compare them.
 */
#include "app/ui/basket/basket_model.h"

namespace veskar::ui {

int BasketModel::total_count() const {
    int total = 0;
    for (const QString& folder : folders_) total += folder_file_counts_.value(folder, 0);
    return total;
}

bool BasketModel::add_folder(const QString& folder) {
    // An empty name is refused because an empty active_folder_ means that no folder is active.
    if (folder.isEmpty() || folders_.contains(folder)) return false;
    folders_.append(folder);
    // The zero entry matters: invariant_violation expects a count for each listed folder, even one
    // without copies.
    folder_file_counts_.insert(folder, 0);
    if (active_folder_.isEmpty()) active_folder_ = folder;
    return true;
}

bool BasketModel::add_copy(const QString& folder, const QString& target, const QString& source) {
    // A target may be listed once in the whole basket, a source once per folder. The same source
    // can therefore sit in two folders under two targets.
    if (!folders_.contains(folder) || file_folder_by_target_.contains(target) || contains_source(folder, source))
        return false;
    paths_.append(target);
    source_keys_.insert({folder, source});
    source_by_target_.insert(target, source);
    file_folder_by_target_.insert(target, folder);
    folder_file_counts_[folder] += 1;
    return true;
}

bool BasketModel::remove_copy(const QString& target) {
    const auto folder_entry = file_folder_by_target_.constFind(target);
    if (folder_entry == file_folder_by_target_.cend()) return false;
    // Folder and source are copied out before the removals below, which invalidate the iterator
    // and drop the entry the source is read from.
    const QString folder = *folder_entry;
    const QString source = source_by_target_.value(target);
    file_folder_by_target_.remove(target);
    source_by_target_.remove(target);
    source_keys_.remove({folder, source});
    paths_.removeOne(target);
    if (auto count = folder_file_counts_.find(folder); count != folder_file_counts_.end() && *count > 0) *count -= 1;
    return true;
}

// Unlisted names are skipped and not counted. If the active folder goes, none takes its place
// until set_active_folder is called or add_folder finds the field empty.
int BasketModel::remove_folders(const QSet<QString>& folders) {
    int removed = 0;
    for (const QString& folder : folders) {
        if (!folders_.removeOne(folder)) continue;
        ++removed;
        folder_file_counts_.remove(folder);
        expanded_folders_.remove(folder);
        if (active_folder_ == folder) active_folder_.clear();
    }
    if (removed == 0) return 0;
    QStringList kept;
    kept.reserve(paths_.size());
    // One pass builds the list of remaining copies in their old order, instead of searching paths_
    // again for each removed copy.
    for (const QString& target : std::as_const(paths_)) {
        const QString folder = file_folder_by_target_.value(target);
        if (!folders.contains(folder)) {
            kept.append(target);
            continue;
        }
        // The key needs the source, so it has to go before the source entry does.
        source_keys_.remove({folder, source_by_target_.value(target)});
        source_by_target_.remove(target);
        file_folder_by_target_.remove(target);
    }
    paths_ = kept;
    return removed;
}

void BasketModel::clear() { *this = BasketModel(); }

QStringList BasketModel::files_for_folder(const QString& folder) const {
    QStringList files;
    for (const QString& target : paths_)
        if (file_folder_by_target_.value(target) == folder) files.append(target);
    return files;
}

bool BasketModel::set_expanded(const QString& folder, bool expanded) {
    // Collapsing returns true only if the folder was expanded.
    if (!expanded) return expanded_folders_.remove(folder);
    if (!folders_.contains(folder) || expanded_folders_.contains(folder)) return false;
    expanded_folders_.insert(folder);
    return true;
}

bool BasketModel::set_active_folder(const QString& folder) {
    if (!folders_.contains(folder) || active_folder_ == folder) return false;
    active_folder_ = folder;
    return true;
}

bool BasketModel::reset_unlisted_active_folder() {
    if (active_folder_.isEmpty() || folders_.contains(active_folder_)) return false;
    active_folder_.clear();
    return true;
}

QString BasketModel::invariant_violation() const {
    if (QSet<QString>(folders_.cbegin(), folders_.cend()).size() != folders_.size())
        return QStringLiteral("a folder is listed twice");
    if (QSet<QString>(paths_.cbegin(), paths_.cend()).size() != paths_.size())
        return QStringLiteral("a copy is listed twice");
    if (file_folder_by_target_.size() != paths_.size() || source_by_target_.size() != paths_.size())
        return QStringLiteral("copy entries do not match the list of copies");
    QSet<BasketKey> keys;
    QHash<QString, int> counts;
    for (const QString& target : paths_) {
        if (!file_folder_by_target_.contains(target) || !source_by_target_.contains(target))
            return QStringLiteral("copy without entries: ") + target;
        const QString folder = file_folder_by_target_.value(target);
        if (!folders_.contains(folder)) return QStringLiteral("copy in an unlisted folder: ") + target;
        const BasketKey key{folder, source_by_target_.value(target)};
        if (keys.contains(key)) return QStringLiteral("source copied twice into one folder: ") + key.second;
        keys.insert(key);
        counts[folder] += 1;
    }
    // A key left behind by a removed copy would make add_copy refuse that source for the folder.
    if (keys != source_keys_) return QStringLiteral("keys do not match the listed copies");
    if (folder_file_counts_.size() != folders_.size()) return QStringLiteral("counts do not match the folders");
    // The default of -1 tells a missing count from a zero one: a folder without copies and without
    // an entry gives -1 against 0 and is reported.
    for (const QString& folder : folders_)
        if (folder_file_counts_.value(folder, -1) != counts.value(folder, 0))
            return QStringLiteral("wrong count for ") + folder;
    if (!active_folder_.isEmpty() && !folders_.contains(active_folder_))
        return QStringLiteral("default target not listed");
    for (const QString& folder : expanded_folders_)
        if (!folders_.contains(folder)) return QStringLiteral("expanded folder not listed: ") + folder;
    return {};
}

}  // namespace veskar::ui
