/*
 * Follows each root with a RootWatch: one folder handle, one overlapped ReadDirectoryChangesW at a
 * time, and one thread that turns the records into FolderEvents. That thread does not call the
 * handler; its deliver callback queues the batch on the context object, so the handler runs on the
 * thread that created the watcher, through that thread's event loop. Stopping sets an event, joins
 * the thread and then closes the handles, and the threads must end before the context is
 * destroyed.
 */
#include "app/platform/folder_watch.h"

#ifdef Q_OS_WIN

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace veskar::platform {
namespace {

constexpr DWORD CHANGE_FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// One root's watch: the whole tree below it through one handle (the system follows subfolders
// itself), read on a thread of its own that hands what it read to the watcher's thread.
class RootWatch {
public:
    using Deliver = std::function<void(QList<FolderEvent>)>;

    RootWatch(QString root, Deliver deliver) : root_(std::move(root)), deliver_(std::move(deliver)) {}
    ~RootWatch() { stop(); }
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;

    bool start() {
        const std::wstring name = QDir::toNativeSeparators(root_).toStdWString();
        // Delete sharing lets others rename or delete the root while it is followed. The backup
        // flag is needed to open a folder, and the overlapped flag lets run() wait for changes and
        // for stop_ at once.
        folder_ = CreateFileW(name.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (folder_ == INVALID_HANDLE_VALUE) return false;
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    // Can be called again, or after a failed start, because closed handles are reset. The join
    // comes first, since run() uses both handles to its end. It must not be called from the root's
    // own thread, which would then wait for itself.
    void stop() {
        if (thread_.joinable()) {
            SetEvent(stop_);
            thread_.join();
        }
        if (stop_) CloseHandle(stop_);
        stop_ = nullptr;
        if (folder_ != INVALID_HANDLE_VALUE) CloseHandle(folder_);
        folder_ = INVALID_HANDLE_VALUE;
    }

private:
    QString full_path(const FILE_NOTIFY_INFORMATION& info) const {
        // The length is in bytes and the name has no closing null: 18 bytes are 9 characters.
        const QString name = QString::fromWCharArray(info.FileName, int(info.FileNameLength / sizeof(wchar_t)));
        return QDir::toNativeSeparators(root_ + QLatin1Char('\\') + name);
    }

    void run() {
        // DWORD-aligned, and at most 64 KB: larger buffers fail on network shares.
        std::vector<DWORD> buffer(64 * 1024 / sizeof(DWORD));
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        QString renamed_from;
        for (;;) {
            ResetEvent(overlapped.hEvent);
            if (!ReadDirectoryChangesW(folder_, buffer.data(), DWORD(buffer.size() * sizeof(DWORD)), TRUE, CHANGE_FILTER,
                                       nullptr, &overlapped, nullptr)) {
                deliver_({FolderEvent{FolderEvent::Kind::RootGone, root_, root_, {}, true}});
                break;
            }
            const HANDLE waits[2] = {overlapped.hEvent, stop_};
            const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0) {
                // The system may write to buffer and overlapped until the cancelled read has
                // ended; both are locals of this function, so it waits for that end before
                // leaving.
                CancelIoEx(folder_, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(folder_, &overlapped, &ignored, TRUE);
                break;
            }
            DWORD got = 0;
            if (!GetOverlappedResult(folder_, &overlapped, &got, FALSE)) {
                const DWORD error = GetLastError();
                if (error == ERROR_NOTIFY_ENUM_DIR) {
                    deliver_({FolderEvent{FolderEvent::Kind::Lost, root_, root_, {}, true}});
                    continue;
                }
                // The folder went away with its volume (unplugged, unmounted, deleted).
                deliver_({FolderEvent{FolderEvent::Kind::RootGone, root_, root_, {}, true}});
                break;
            }
            if (got == 0) {
                // More changed than the buffer holds: the system kept none of them.
                deliver_({FolderEvent{FolderEvent::Kind::Lost, root_, root_, {}, true}});
                continue;
            }
            QList<FolderEvent> events;
            const auto* bytes = reinterpret_cast<const char*>(buffer.data());
            // Records are chained by NextEntryOffset, counted from the current record, with 0 on
            // the last; offsets of 48 and then 40 lead to bytes 48 and 88.
            for (DWORD at = 0;;) {
                const auto& info = *reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + at);
                const QString path = full_path(info);
                switch (info.Action) {
                case FILE_ACTION_ADDED:
                    // The record does not tell files from folders, so the disk is asked; an entry
                    // gone by now counts as a file.
                    events.append(FolderEvent{FolderEvent::Kind::Changed, root_, path, {}, QFileInfo(path).isDir()});
                    break;
                case FILE_ACTION_MODIFIED:
                    // A folder is "modified" whenever an entry in it changes; the entry reports itself.
                    if (!QFileInfo(path).isDir())
                        events.append(FolderEvent{FolderEvent::Kind::Changed, root_, path, {}, false});
                    break;
                case FILE_ACTION_REMOVED:
                    // The entry is gone, so whether it was a folder cannot be looked up and
                    // is_folder stays false.
                    events.append(FolderEvent{FolderEvent::Kind::Removed, root_, path, {}, false});
                    break;
                case FILE_ACTION_RENAMED_OLD_NAME:
                    renamed_from = path;
                    break;
                case FILE_ACTION_RENAMED_NEW_NAME:
                    // A new name without an old one is taken as an arrival from outside the tree.
                    if (renamed_from.isEmpty())
                        events.append(FolderEvent{FolderEvent::Kind::Changed, root_, path, {}, QFileInfo(path).isDir()});
                    else
                        events.append(FolderEvent{FolderEvent::Kind::Moved, root_, path, renamed_from, QFileInfo(path).isDir()});
                    renamed_from.clear();
                    break;
                default:
                    break;
                }
                if (info.NextEntryOffset == 0) break;
                at += info.NextEntryOffset;
            }
            // An old name whose new one falls outside the tree: the entry left it.
            if (!renamed_from.isEmpty()) {
                events.append(FolderEvent{FolderEvent::Kind::Removed, root_, renamed_from, {}, false});
                renamed_from.clear();
            }
            if (!events.isEmpty()) deliver_(std::move(events));
        }
        CloseHandle(overlapped.hEvent);
    }

    QString root_;
    Deliver deliver_;
    HANDLE folder_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    std::thread thread_;
};

}  // namespace

struct FolderWatcher::Impl {
    Handler handler;
    // Lives on the watcher's thread: the root threads' events are delivered through its queue.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QHash<QString, std::shared_ptr<RootWatch>> watches;
    QStringList roots;
    // Counts roots here, since one handle covers a whole tree.
    std::size_t budget = 0;
};

FolderWatcher::FolderWatcher(Handler handler) : impl_(std::make_unique<Impl>()) { impl_->handler = std::move(handler); }

FolderWatcher::~FolderWatcher() {
    // The threads end before the context their deliveries go to.
    impl_->watches.clear();
}

bool FolderWatcher::watch(const QString& root) {
    if (!QFileInfo(root).isDir()) return false;
    if (impl_->roots.contains(root)) return true;
    // With a budget of 1 and one root followed, a second root gets LimitReached, by a direct call
    // to the handler, and is not added.
    if (impl_->budget && std::size_t(impl_->watches.size()) >= impl_->budget) {
        if (impl_->handler) impl_->handler({FolderEvent{FolderEvent::Kind::LimitReached, root, root, {}, true}});
        return false;
    }
    QPointer<QObject> context(impl_->context.get());
    // Stays valid for the callbacks: the watcher cannot be copied, and its destructor ends the
    // threads before Impl goes.
    Impl* impl = impl_.get();
    // Runs on the root's thread; the list is moved into a queued call, and calls still queued when
    // context is destroyed are dropped.
    auto watch = std::make_shared<RootWatch>(root, [context, impl](QList<FolderEvent> events) {
        if (!context) return;
        QMetaObject::invokeMethod(
            context.data(), [impl, events = std::move(events)] {
                if (impl->handler) impl->handler(events);
            },
            Qt::QueuedConnection);
    });
    if (!watch->start()) return false;
    impl_->watches.insert(root, std::move(watch));
    impl_->roots.append(root);
    return true;
}

void FolderWatcher::unwatch(const QString& root) {
    impl_->roots.removeAll(root);
    // Destroys the RootWatch, so this waits until the root's thread has ended.
    impl_->watches.remove(root);
}

QStringList FolderWatcher::roots() const { return impl_->roots; }

std::size_t FolderWatcher::watched_folders() const { return std::size_t(impl_->watches.size()); }

void FolderWatcher::set_folder_budget(std::size_t folders) { impl_->budget = folders; }

bool is_network_folder(const QString& path) {
    // A share written "//server/share" becomes "\\server\share" here and is caught by its prefix.
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.startsWith(QLatin1String("\\\\"))) return true;
    // GetDriveTypeW wants the drive's root with its backslash, such as "Z:\", which is three
    // characters; a mapped share answers DRIVE_REMOTE.
    const std::wstring drive = native.left(3).toStdWString();
    return GetDriveTypeW(drive.c_str()) == DRIVE_REMOTE;
}

}  // namespace veskar::platform

#endif
