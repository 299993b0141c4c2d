// The catalogue following the disk: a library brought up to date with its folder, and the changes
// a folder watch reports applied in batches. Folders are walked and text is extracted before the
// catalogue is taken, so that the window's searches wait at most for one batch's writes.

#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "app/search/search_index.h"
#include "app/services/content_extraction.h"
#include "app/services/indexing_service.h"
#include "app/utils/background.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"
#include "app/utils/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <unordered_map>

namespace veskar {
namespace {

const QString LOGGER = QStringLiteral("disk_follower");

bool is_below(const QString& path, const QString& folder) {
    const QString sep = QDir::separator();
    return path.startsWith(folder.endsWith(sep) ? folder : folder + sep);
}

std::optional<platform::FileStat> regular_file(const QString& path) {
    try {
        platform::FileStat stat = platform::stat_file(path);
        if (stat.is_regular_file) return stat;
    } catch (const Failure&) {
        // Gone or unreadable meanwhile: nothing to catalogue.
    }
    return std::nullopt;
}

// A file's text read ahead, valid while its size and time stay as they were.
struct Prepared {
    std::int64_t size = 0;
    QString modified_at;
    background::Task<ContentEntries> entries;
    ContentEntries result;  // once taken from the task
};

}  // namespace

IndexingService::DiskSync& IndexingService::DiskSync::operator+=(const DiskSync& other) {
    added += other.added;
    updated += other.updated;
    removed += other.removed;
    moved += other.moved;
    return *this;
}

QString IndexingService::DiskSync::text() const {
    return QStringLiteral("新增 %1 个，更新 %2 个，移除 %3 个，改名 %4 个").arg(added).arg(updated).arg(removed).arg(moved);
}

std::optional<IndexingService::DiskSync> IndexingService::catch_up_directory(std::int64_t directory_id) {
    std::optional<ManagedDirectory> directory;
    {
        const db::Connection::Use use(repository.conn);
        directory = repository.get_directory_by_id(directory_id);
    }
    if (!directory) throw Refusal(QStringLiteral("目录不存在，无法扫描。"));
    // A folder whose disk is away is not empty: its rows wait for it.
    if (!QFileInfo(directory->path).isDir()) return std::nullopt;

    struct Listed {
        std::int64_t size = 0;
        QString modified_at;
    };
    QHash<QString, Listed> listed;
    QStringList unlistable;
    platform::WalkVisitor visitor;
    visitor.on_file = [&](const QString& path) {
        if (!settings::is_supported_file(path)) return;
        if (const auto stat = regular_file(path)) listed.insert(path, Listed{stat->size, stat->modified_local});
    };
    visitor.on_unlistable_folder = [&](const QString& shown_path, const QString&) { unlistable.append(shown_path); };
    platform::walk_files(directory->path, visitor);

    QHash<QString, FileIndexRepository::StoredFile> stored;
    {
        const db::Connection::Use use(repository.conn);
        stored = repository.stored_files_under(directory->path);
    }
    QList<DiskChange> changes;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        const auto known = stored.constFind(it.key());
        // Only what changed since the catalogue saw it is read again.
        if (known == stored.cend() || known->size_bytes != it->size || known->modified_at != it->modified_at)
            changes.append(DiskChange{DiskChange::Kind::Look, it.key(), {}});
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (listed.contains(it.key())) continue;
        // What lies in a folder that could not be listed may well still be there.
        const bool unknown = std::any_of(unlistable.cbegin(), unlistable.cend(),
                                         [&](const QString& folder) { return is_below(it.key(), folder); });
        if (!unknown) changes.append(DiskChange{DiskChange::Kind::Gone, it.key(), {}});
    }
    DiskSync sync;
    constexpr qsizetype BATCH = 500;
    for (qsizetype at = 0; at < changes.size(); at += BATCH)
        sync += apply_disk_changes(changes.mid(at, BATCH), QStringLiteral("已与磁盘同步"));
    logging::log(logging::Level::Info, LOGGER,
                 QStringLiteral("Caught up with %1: %2 added, %3 updated, %4 removed")
                     .arg(directory->path).arg(sync.added).arg(sync.updated).arg(sync.removed));
    return sync;
}

IndexingService::DiskSync IndexingService::apply_disk_changes(const QList<DiskChange>& changes, const QString& note) {
    // Ahead, without the catalogue: folders that arrived are walked into their files, and the
    // files' text is extracted on worker threads.
    QList<DiskChange> expanded;
    std::unordered_map<QString, Prepared> prepared;
    const auto prepare = [&](const QString& path) {
        if (!settings::is_supported_file(path) || prepared.count(path)) return;
        const auto stat = regular_file(path);
        if (!stat) return;
        Prepared item{stat->size, stat->modified_local, {}, {}};
        if (extraction::has_extractor(path))
            item.entries = background::Pool::shared().run([this, path, size = stat->size] {
                return _extract_content_entries(path, size);
            });
        prepared.emplace(path, std::move(item));
    };
    // Files of a folder moved within a library: their rows move with it, and need reading again
    // only when they differ from what is stored.
    QSet<QString> moved_along;
    const auto expand_folder = [&](const QString& folder, bool moved) {
        platform::walk_files(folder, [&](const QString& file) {
            if (!settings::is_supported_file(file)) return;
            if (moved) moved_along.insert(file);
            expanded.append(DiskChange{DiskChange::Kind::Look, file, {}});
            prepare(file);
        });
    };
    for (const DiskChange& change : changes) {
        const QFileInfo info(change.path);
        const bool folder = change.kind != DiskChange::Kind::Gone && info.isDir() && !info.isSymLink();
        if (change.kind == DiskChange::Kind::Look && folder) {
            expand_folder(change.path, false);
            continue;
        }
        expanded.append(change);
        if (change.kind == DiskChange::Kind::Moved && folder) expand_folder(change.path, true);
        else if (change.kind != DiskChange::Kind::Gone) prepare(change.path);
    }

    const db::Connection::Use use(repository.conn);
    QElapsedTimer started_perf;
    started_perf.start();
    const QString started_at = utc_now_text();
    const QList<ManagedDirectory> libraries = repository.list_directories();
    // The deepest library holding a path receives it, as a scan of that folder would.
    const auto library_of = [&](const QString& path) -> const ManagedDirectory* {
        const ManagedDirectory* best = nullptr;
        for (const ManagedDirectory& library : libraries)
            if (is_below(path, library.path) && (!best || library.path.size() > best->path.size())) best = &library;
        return best;
    };
    QHash<std::int64_t, DiskSync> received;
    DiskSync total;
    const auto count = [&](const ManagedDirectory* library, std::int64_t DiskSync::*field, std::int64_t n = 1) {
        if (!library || n == 0) return;
        received[library->id].*field += n;
        total.*field += n;
    };

    db::SingleCommit one(repository.conn);
    const SearchIndex::Batch following(repository.search_index());

    const auto remove_tree = [&](const QString& path) {
        QStringList gone = repository.stored_files_under(path).keys();
        if (repository.stored_file(path)) gone.append(path);
        count(library_of(path), &DiskSync::removed, repository.delete_files_by_paths(gone));
    };
    QHash<QString, std::pair<std::int64_t, QString>> written;
    const auto look_at_file = [&](const QString& path) {
        const ManagedDirectory* library = library_of(path);
        if (!library || !settings::is_supported_file(path)) return;
        const auto stat = regular_file(path);
        // Gone since the event: its departure comes as an event of its own.
        if (!stat) return;
        // Read again even when size and time look the same: times are kept to the second, and a
        // save within the second of the last one must not be missed.
        const std::optional<FileIndexRepository::StoredFile> stored = repository.stored_file(path);
        if (stored && moved_along.contains(path) && stored->size_bytes == stat->size &&
            stored->modified_at == stat->modified_local)
            return;
        // Several events of one file in a batch: written once unless it changed in between.
        const auto before = written.constFind(path);
        if (before != written.cend() && before->first == stat->size && before->second == stat->modified_local) return;
        written.insert(path, {stat->size, stat->modified_local});
        ContentEntries entries;
        auto ahead = prepared.find(path);
        if (ahead != prepared.end() && ahead->second.size == stat->size &&
            ahead->second.modified_at == stat->modified_local) {
            Prepared& ready = ahead->second;
            if (ready.entries.valid()) ready.result = ready.entries.get();
            entries = ready.result;
        } else {
            entries = _extract_content_entries(path, stat->size);
        }
        const std::optional<IndexedFile> row = stored ? repository.get_file_by_path(path) : std::nullopt;
        repository.write_scanned_file(row ? row->directory_id : library->id, path, stat->size, stat->modified_local,
                                      stored, entries);
        count(library, stored ? &DiskSync::updated : &DiskSync::added);
    };

    for (const DiskChange& change : expanded) {
        switch (change.kind) {
        case DiskChange::Kind::Gone:
            written.clear();  // what comes back after it is written again
            remove_tree(change.path);
            break;
        case DiskChange::Kind::Look:
            look_at_file(change.path);
            break;
        case DiskChange::Kind::Moved: {
            written.clear();
            const ManagedDirectory* library = library_of(change.path);
            const QFileInfo info(change.path);
            // The rows below the old name move with their ids (and their openings); what changed
            // on the way is then looked at like any arrival.
            QStringList olds;
            if (library && info.isDir()) olds = repository.stored_files_under(change.old_path).keys();
            else if (library && info.exists() && settings::is_supported_file(change.path)) olds.append(change.old_path);
            for (const QString& old : std::as_const(olds)) {
                const QString now = change.path + old.mid(change.old_path.size());
                if (repository.move_file(old, now, library->id)) count(library, &DiskSync::moved);
            }
            remove_tree(change.old_path);
            if (!info.isDir()) look_at_file(change.path);
            break;
        }
        }
    }

    // What each library received goes to its scan history and the log, in the same commit.
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        const auto library = std::find_if(libraries.cbegin(), libraries.cend(),
                                          [&](const ManagedDirectory& d) { return d.id == it.key(); });
        if (library == libraries.cend() || !it->any()) continue;
        logging::log(logging::Level::Info, LOGGER,
                     QStringLiteral("Applied changes on disk to %1: %2 added, %3 updated, %4 removed, %5 moved")
                         .arg(library->path).arg(it->added).arg(it->updated).arg(it->removed).arg(it->moved));
        _write_scan_result(library->id, library->path, started_at, started_perf, QStringLiteral("success"), it->added,
                           it->updated, QStringLiteral("%1：%2").arg(note, it->text()), std::nullopt);
    }
    one.commit();
    return total;
}

}  // namespace veskar
