#pragma once

// Change events of folder trees: inotify on Linux, ReadDirectoryChangesW on Windows. Events reach
// the handler on the thread that created the watcher, through that thread's event loop; nothing is
// polled, so a quiet tree costs nothing but the system's watch records.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

namespace veskar::platform {

struct FolderEvent {
    enum class Kind {
        // An entry was created, written, touched or moved in from outside the tree: look at it again.
        Changed,
        // An entry (a file, or a folder with everything below it) left the tree.
        Removed,
        // An entry moved within a tree, the system naming both ends: old_path to path.
        Moved,
        // Events of the tree were lost (the system's queue overflowed): the tree must be rescanned.
        Lost,
        // The system's limit on watches was reached: part of the tree is not followed, rescan it.
        LimitReached,
        // The watched root itself is gone (deleted, unmounted, its disk unplugged).
        RootGone,
    };
    Kind kind = Kind::Changed;
    QString root;  // the watched root the event belongs to
    QString path;
    QString old_path;
    bool is_folder = false;
};

class FolderWatcher {
public:
    using Handler = std::function<void(const QList<FolderEvent>& events)>;

    explicit FolderWatcher(Handler handler);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Follows root and every folder below it; false when the root cannot be watched at all (it is
    // missing, or the system refuses). A limit reached part-way is reported as LimitReached.
    bool watch(const QString& root);
    void unwatch(const QString& root);
    QStringList roots() const;
    // How many folders are followed (one system watch each on Linux, one per root on Windows).
    std::size_t watched_folders() const;

    // At most this many folders are followed in all (0: as many as the system allows); a lower
    // budget than the system's, for trying what happens at the limit.
    void set_folder_budget(std::size_t folders);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the folder lies on a network file system, where change events do not arrive from other
// machines (NFS, SMB/CIFS and the like; a remote drive on Windows).
bool is_network_folder(const QString& path);

}  // namespace veskar::platform
