/*
 * Turns inotify records into lists of FolderEvent. inotify watches single folders, so add_tree
 * places one watch per folder, and the two hashes, which must change together, translate between
 * watch numbers and paths. When the descriptor becomes readable the notifier runs read_events,
 * which drains the queue, updates the hashes as folders come, go or move, and hands the batch to
 * the handler in one call at the end. Moves arrive as two records joined by a cookie; a first half
 * left alone at the end of a batch counts as a departure.
 */
#include "app/platform/folder_watch.h"

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <vector>

#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace veskar::platform {
namespace {

// What a followed folder reports: its entries' arrivals, departures and writes, and its own end.
// Reads alone (IN_ACCESS, IN_OPEN) are not asked for.
constexpr std::uint32_t FOLDER_MASK = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR |
                                      IN_EXCL_UNLINK;

// The slash test keeps siblings apart: for folder "/a/b", "/a/b/c" has a slash at index 4 and
// matches, while "/a/bc" has a "c" there and does not.
bool is_below_or_same(const QString& path, const QString& folder) {
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/'));
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

struct FolderWatcher::Impl {
    Handler handler;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    QHash<int, QString> folder_of_watch;
    QHash<QString, int> watch_of_folder;
    QStringList roots;
    std::size_t budget = 0;
    // A move's first half waits here for its second, by the system's cookie.
    struct MovedAway {
        QString path;
        bool is_folder = false;
    };
    QHash<std::uint32_t, MovedAway> moved_away;

    // The longest matching root wins: with roots "/a" and "/a/b", "/a/b/c" belongs to "/a/b". The
    // result is empty when no root holds the path.
    QString root_of(const QString& path) const {
        QString best;
        for (const QString& root : roots)
            if (is_below_or_same(path, root) && root.size() > best.size()) best = root;
        return best;
    }

    // Follows folder and every folder below it; false when the budget or the system's limit stopped it.
    bool add_tree(const QString& folder) {
        QStringList pending{folder};
        while (!pending.isEmpty()) {
            const QString next = pending.takeLast();
            if (watch_of_folder.contains(next)) continue;
            // With a budget of 2 and a root holding two folders, the root and one folder are
            // followed and the other folder returns false here; the watches already placed stay.
            if (budget && std::size_t(watch_of_folder.size()) >= budget) return false;
            const int wd = inotify_add_watch(fd, QFile::encodeName(next).constData(), FOLDER_MASK);
            if (wd < 0) {
                if (errno == ENOSPC) return false;
                continue;  // gone meanwhile, or not a folder any more, or not readable: nothing to follow
            }
            // A folder reached again by a new name (a hard-linked folder cannot exist; a bind mount
            // can) keeps its first name.
            if (folder_of_watch.contains(wd)) continue;
            folder_of_watch.insert(wd, next);
            watch_of_folder.insert(next, wd);
            // Listed after the watch is in place: a subfolder made before the listing is found
            // here, one made later arrives as IN_CREATE, and one seen both ways is skipped above.
            const QStringList children =
                QDir(next).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks | QDir::System);
            for (const QString& child : children) pending.append(joined(next, child));
        }
        return true;
    }

    // Removing a watch queues an IN_IGNORED record; its number is out of folder_of_watch by the
    // time it is read, so read_events passes over it.
    void drop_tree(const QString& folder) {
        for (auto it = watch_of_folder.begin(); it != watch_of_folder.end();) {
            if (is_below_or_same(it.key(), folder)) {
                inotify_rm_watch(fd, it.value());
                folder_of_watch.remove(it.value());
                it = watch_of_folder.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A folder moved within the tree keeps its watches; only their names change.
    void rename_tree(const QString& from, const QString& to) {
        // New entries are collected apart, because inserting into the hash being walked could
        // rehash it and break the iterator. Going from "/r/a" to "/r/b", "/r/a/x" keeps its tail
        // "/x" and becomes "/r/b/x"; the watch number stays, since inotify follows the folder and
        // not its name.
        QHash<QString, int> renamed;
        for (auto it = watch_of_folder.begin(); it != watch_of_folder.end();) {
            if (is_below_or_same(it.key(), from)) {
                const QString now = to + it.key().mid(from.size());
                renamed.insert(now, it.value());
                folder_of_watch.insert(it.value(), now);
                it = watch_of_folder.erase(it);
            } else {
                ++it;
            }
        }
        watch_of_folder.insert(renamed);
    }

    void read_events() {
        QList<FolderEvent> events;
        bool limit_reported = false;
        const auto limit_reached = [&](const QString& path) {
            if (limit_reported) return;
            limit_reported = true;
            events.append(FolderEvent{FolderEvent::Kind::LimitReached, root_of(path), path, {}, true});
        };
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue ends the loop with an error
            // instead of waiting.
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Advanced before the record is handled, so each continue below goes on to the
                // next one; the space for the name varies, so the step does too.
                at += ssize_t(sizeof(inotify_event) + event->len);
                // Tested before the lookup, because this record has watch number -1 and belongs to
                // no folder; every root is reported, since nothing tells where the lost records
                // came from.
                if (event->mask & IN_Q_OVERFLOW) {
                    for (const QString& root : roots) events.append(FolderEvent{FolderEvent::Kind::Lost, root, root, {}, true});
                    continue;
                }
                const auto folder = folder_of_watch.constFind(event->wd);
                if (folder == folder_of_watch.constEnd()) continue;
                // A copy, because drop_tree below removes the hash entry it comes from.
                const QString dir = *folder;
                const bool is_folder = event->mask & IN_ISDIR;
                if (event->mask & IN_IGNORED) {
                    watch_of_folder.remove(dir);
                    folder_of_watch.remove(event->wd);
                    continue;
                }
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    // Below a root the parent reports the departure; the root's own end is news.
                    if (roots.contains(dir)) {
                        drop_tree(dir);
                        events.append(FolderEvent{FolderEvent::Kind::RootGone, dir, dir, {}, true});
                    }
                    continue;
                }
                // No name means the record concerns the folder itself, not an entry in it.
                if (event->len == 0) continue;
                const QString path = joined(dir, QFile::decodeName(event->name));
                const QString root = root_of(path);
                if (event->mask & IN_MOVED_FROM) {
                    moved_away.insert(event->cookie, MovedAway{path, is_folder});
                } else if (event->mask & IN_MOVED_TO) {
                    const auto from = moved_away.constFind(event->cookie);
                    if (from != moved_away.constEnd()) {
                        // The hashes are renamed before later records are handled, so those get
                        // the new path.
                        if (is_folder) rename_tree(from->path, path);
                        events.append(FolderEvent{FolderEvent::Kind::Moved, root, path, from->path, is_folder});
                        moved_away.erase(from);
                    } else {
                        // No first half is known, so the folder is taken as an arrival and
                        // followed from here.
                        if (is_folder && !add_tree(path)) limit_reached(path);
                        events.append(FolderEvent{FolderEvent::Kind::Changed, root, path, {}, is_folder});
                    }
                } else if (event->mask & IN_DELETE) {
                    events.append(FolderEvent{FolderEvent::Kind::Removed, root, path, {}, is_folder});
                } else if (event->mask & IN_CREATE) {
                    if (is_folder && !add_tree(path)) limit_reached(path);
                    events.append(FolderEvent{FolderEvent::Kind::Changed, root, path, {}, is_folder});
                } else if (!is_folder) {
                    events.append(FolderEvent{FolderEvent::Kind::Changed, root, path, {}, false});
                }
            }
        }
        // A move whose other half did not come left the followed trees.
        for (auto it = moved_away.cbegin(); it != moved_away.cend(); ++it) {
            // The watches would otherwise stay with the folder at its new place and report it
            // under the old path.
            if (it->is_folder) drop_tree(it->path);
            events.append(FolderEvent{FolderEvent::Kind::Removed, root_of(it->path), it->path, {}, it->is_folder});
        }
        moved_away.clear();
        if (!events.isEmpty() && handler) handler(events);
    }
};

FolderWatcher::FolderWatcher(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl_->fd >= 0) {
        impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fd, QSocketNotifier::Read);
        QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                         [impl = impl_.get()] { impl->read_events(); });
    }
}

FolderWatcher::~FolderWatcher() {
    // The notifier goes before the descriptor it listens on is closed.
    impl_->notifier.reset();
    if (impl_->fd >= 0) ::close(impl_->fd);
}

bool FolderWatcher::watch(const QString& root) {
    if (impl_->fd < 0 || !QFileInfo(root).isDir()) return false;
    if (impl_->roots.contains(root)) return true;
    impl_->roots.append(root);
    if (!impl_->add_tree(root)) {
        // Not even the root got a watch, so it is taken off the list; otherwise the part already
        // followed is kept and LimitReached is reported.
        if (!impl_->watch_of_folder.contains(root)) {
            impl_->roots.removeAll(root);
            return false;
        }
        const QList<FolderEvent> limit{FolderEvent{FolderEvent::Kind::LimitReached, root, root, {}, true}};
        // Called directly, before watch() returns, and not through the event loop.
        if (impl_->handler) impl_->handler(limit);
    }
    return impl_->watch_of_folder.contains(root);
}

void FolderWatcher::unwatch(const QString& root) {
    if (!impl_->roots.removeAll(root)) return;
    impl_->drop_tree(root);
    // A library inside the one let go is still followed.
    for (const QString& other : std::as_const(impl_->roots))
        if (is_below_or_same(other, root)) impl_->add_tree(other);
}

QStringList FolderWatcher::roots() const { return impl_->roots; }

std::size_t FolderWatcher::watched_folders() const { return std::size_t(impl_->watch_of_folder.size()); }

// Applies to folders added from now on; watches beyond a lowered budget stay.
void FolderWatcher::set_folder_budget(std::size_t folders) { impl_->budget = folders; }

bool is_network_folder(const QString& path) {
    struct statfs info {};
    // A path that cannot be queried counts as local.
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x73757245UL:  // Coda
        return true;
    default:
        return false;
    }
}

}  // namespace veskar::platform

#endif
