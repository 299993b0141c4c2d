#pragma once

// Turns folders and single files on disk into catalogue rows, and is the window's single entry to
// the catalogue (removals, searches, last-opened lookups).

#include "app/models/entities.h"
#include "app/search/result_list.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veskar {

class FileIndexRepository;
class ScanHistoryRepository;

class IndexingService {
public:
    // (files indexed so far, path of the file just indexed); may throw to abort the scan.
    using ProgressCallback = std::function<void(std::int64_t indexed, const QString& path)>;

    IndexingService(FileIndexRepository& repository, ScanHistoryRepository& scan_history_repository)
        : repository(repository), scan_history_repository(scan_history_repository) {}

    FileIndexRepository& repository;
    ScanHistoryRepository& scan_history_repository;

    std::int64_t add_directory(const QString& path);
    QList<ManagedDirectory> list_directories();
    void remove_directory(std::int64_t directory_id);
    void remove_file(const QString& path);
    std::int64_t remove_files(const QStringList& paths);
    std::int64_t reindex_directory(std::int64_t directory_id);
    std::int64_t index_directory(const QString& path, bool clear_existing = false,
                                 std::optional<std::int64_t> directory_id = std::nullopt,
                                 const ProgressCallback& progress_callback = {});
    std::int64_t index_file(const QString& path, std::optional<std::int64_t> directory_id = std::nullopt);

    // Following the disk. What one catch-up or one batch of changes applied.
    struct DiskSync {
        std::int64_t added = 0;
        std::int64_t updated = 0;
        std::int64_t removed = 0;
        std::int64_t moved = 0;
        bool any() const { return added || updated || removed || moved; }
        DiskSync& operator+=(const DiskSync& other);
        // "新增 1 个，更新 2 个，移除 3 个，改名 0 个"
        QString text() const;
    };
    // Brings a library up to date with its folder: new files are added, files whose size or time
    // changed are read again (the rest are not), vanished files leave the catalogue. A folder that
    // is gone (its disk unplugged, its share unmounted) keeps its rows: nullopt.
    std::optional<DiskSync> catch_up_directory(std::int64_t directory_id);

    // A change seen on disk: look at a path again (a file, or a folder with everything below it),
    // a path gone with everything below it, or a path moved (old_path to path).
    struct DiskChange {
        enum class Kind { Look, Gone, Moved };
        Kind kind = Kind::Look;
        QString path;
        QString old_path;
    };
    // Applies changes inside library folders in one transaction, and records what each library
    // received in its scan history (its note begins with `note`). Paths outside every library are
    // passed over. Text is extracted before the catalogue is taken, so that searches go on meanwhile.
    DiskSync apply_disk_changes(const QList<DiskChange>& changes, const QString& note = QStringLiteral("磁盘变化"));

    QList<ScanHistoryRecord> list_scan_history(std::optional<std::int64_t> directory_id = std::nullopt,
                                               const std::optional<QString>& status = std::nullopt,
                                               std::int64_t limit = 50);
    std::optional<ScanHistoryRecord> get_scan_history_detail(std::int64_t history_id);

    QList<IndexedFile> search_files(const QString& keyword = QString(), const std::optional<QString>& start_date = {},
                                    const std::optional<QString>& end_date = {});
    QList<FileSearchResult> search_file_matches(const QString& keyword = QString(),
                                                const std::optional<QString>& start_date = {},
                                                const std::optional<QString>& end_date = {});
    std::optional<QString> latest_opened_at(const QString& path);

    // The search of the window and the command-line tool: the match search answered from memory
    // (the same answer as the repository's SQL query), as a list that builds a record only when
    // one is read. The first call reads the catalogue into memory; prepare_search does that ahead
    // with progress (rows read, rows to read), and search_ready tells whether it is needed.
    SearchResultList match_files(const QString& keyword = QString(), const std::optional<QString>& start_date = {},
                                 const std::optional<QString>& end_date = {});
    bool search_ready();
    void prepare_search(const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});

    void _index_one_file(std::int64_t directory_id, const QString& path, std::int64_t size, const QString& modified_at);
    // listed_size: the file's size when it was listed; a file growing meanwhile is read no further.
    ContentEntries _extract_content_entries(const QString& path, std::optional<std::int64_t> listed_size = std::nullopt);
    void _write_scan_result(std::optional<std::int64_t> directory_id, const QString& directory_path,
                            const QString& started_at, const QElapsedTimer& started_perf, const QString& status,
                            std::int64_t added_count, std::int64_t updated_count,
                            const std::optional<QString>& summary, const std::optional<QString>& excerpt);
    static QString _compact_message(const QString& message);
};

}  // namespace veskar
