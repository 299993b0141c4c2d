#pragma once

// What the basket holds in memory: its folders in the order they were created, the copies made
// into each folder from which source, how many copies each folder lists, which folders are shown
// expanded and which one is the default target. The window shows it and changes it only through
// these operations, which keep it consistent:
//
//  - every copy has a folder and a source entry, and its folder is listed;
//  - a source is copied into a given folder at most once while its copy is listed there (the
//    same source may be in several folders); the pairs (folder, source) of the listed copies are
//    exactly the de-duplication keys;
//  - a folder's count is the number of copies listed under it;
//  - the default target and every expanded folder are listed folders.
//
// Paths are compared as exact text; callers hand in paths in normal form. Nothing here touches the
// disk.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace veskar::ui {

// A de-duplication key: a basket folder and a source file copied into it. Kept as a pair, since
// "|" may occur in file names where the system allows it.
using BasketKey = std::pair<QString, QString>;

class BasketModel {
public:
    const QStringList& folders() const { return folders_; }
    const QHash<QString, int>& folder_file_counts() const { return folder_file_counts_; }
    const QStringList& paths() const { return paths_; }
    const QHash<QString, QString>& file_folder_by_target() const { return file_folder_by_target_; }
    const QHash<QString, QString>& source_by_target() const { return source_by_target_; }
    const QSet<BasketKey>& source_keys() const { return source_keys_; }
    const QSet<QString>& expanded_folders() const { return expanded_folders_; }
    const QString& active_folder() const { return active_folder_; }

    bool has_folder(const QString& folder) const { return folders_.contains(folder); }
    int file_count(const QString& folder) const { return folder_file_counts_.value(folder, 0); }
    // The sum of the folders' counts.
    int total_count() const;
    bool is_empty() const { return folders_.isEmpty(); }

    // Lists a new folder with a count of 0; it becomes the default target when there is none.
    // Returns false (and changes nothing) when the folder is already listed.
    bool add_folder(const QString& folder);

    // Whether a copy of source is listed under folder.
    bool contains_source(const QString& folder, const QString& source) const {
        return source_keys_.contains({folder, source});
    }
    // Lists a copy made into a listed folder. Refused (false, nothing changes) when the folder is not
    // listed, the target is already listed, or the source is already in that folder.
    bool add_copy(const QString& folder, const QString& target, const QString& source);
    // Takes one copy out of the list with its entries and key; false when it was not listed.
    bool remove_copy(const QString& target);
    // Takes folders out with their copies, counts and expansion marks; a folder that was the
    // default target leaves that role empty. Returns how many listed folders were taken out.
    int remove_folders(const QSet<QString>& folders);
    // Back to the state at start: nothing listed, no default target.
    void clear();

    // The copies listed under a folder, in the order they were made.
    QStringList files_for_folder(const QString& folder) const;
    QString folder_of(const QString& target) const { return file_folder_by_target_.value(target); }
    // The source of a copy, or empty text when none is recorded.
    QString source_of(const QString& target) const { return source_by_target_.value(target); }

    // Expansion marks only listed folders; false when nothing changed.
    bool set_expanded(const QString& folder, bool expanded);
    // Only a listed folder can become the default target; false when refused or unchanged.
    bool set_active_folder(const QString& folder);
    // Empties the default target when its folder is no longer listed; true when it did.
    bool reset_unlisted_active_folder();

    // Empty text when every rule above holds, else the first rule found broken (for tests).
    QString invariant_violation() const;

private:
    QStringList folders_;
    QHash<QString, int> folder_file_counts_;
    QStringList paths_;
    QHash<QString, QString> file_folder_by_target_;
    QHash<QString, QString> source_by_target_;
    QSet<BasketKey> source_keys_;
    QSet<QString> expanded_folders_;
    QString active_folder_;
};

}  // namespace veskar::ui
