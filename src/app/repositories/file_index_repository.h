#pragma once

// Library directories, catalogued files and their extracted content: all the SQL for them.

#include "app/db/sqlite.h"
#include "app/models/entities.h"
#include "app/search/result_list.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace veskar {

class SearchIndex;

class FileIndexRepository {
public:
    explicit FileIndexRepository(db::Connection& conn);
    ~FileIndexRepository();

    db::Connection& conn;

    std::int64_t ensure_directory(const QString& path);
    QList<ManagedDirectory> list_directories();
    std::optional<ManagedDirectory> get_directory_by_id(std::int64_t id);
    void update_scan_result(std::int64_t directory_id, const QString& status, std::int64_t duration_ms,
                            const std::optional<QString>& message = std::nullopt);
    void delete_directory(std::int64_t id);
    void delete_files_for_directory(std::int64_t id);
    void delete_file_by_path(const QString& path);
    std::int64_t delete_files_by_paths(const QStringList& paths);
    std::optional<IndexedFile> get_file_by_path(const QString& path);
    // "added", "updated" or "unchanged".
    QString classify_file_change(const QString& path, std::int64_t size_bytes, const QString& modified_at);
    std::int64_t upsert_file(std::int64_t directory_id, const QString& path, std::int64_t size_bytes,
                             const QString& modified_at);
    void replace_content_index(std::int64_t file_id, const QString& path, const ContentEntries& entries);

    QList<IndexedFile> search_files(const QString& keyword = QString(), const std::optional<QString>& start_date = {},
                                    const std::optional<QString>& end_date = {});
    QList<FileSearchResult> search_file_matches(const QString& keyword = QString(),
                                                const std::optional<QString>& start_date = {},
                                                const std::optional<QString>& end_date = {});

    std::optional<QString> latest_opened_at(const QString& path);

    // What the catalogue holds for every path below a folder, read in one query: what a scan
    // needs to classify its files (classify_file_change's answer) and to write them.
    using StoredFile = veskar::StoredFile;
    QHash<QString, StoredFile> stored_files_under(const QString& folder);
    // A scan's write of one file: the rows upsert_file followed by replace_content_index leave,
    // with fewer statements when the caller knows the path's stored row (from
    // stored_files_under). No commit.
    std::int64_t write_scanned_file(std::int64_t directory_id, const QString& path, std::int64_t size_bytes,
                                    const QString& modified_at, const std::optional<StoredFile>& stored,
                                    const ContentEntries& entries);
    // The stored row of one path, as stored_files_under gives it.
    std::optional<StoredFile> stored_file(const QString& path);
    // A file renamed or moved on disk keeps its row (its id and content) under the new path, and
    // its openings follow it. A row already at the new path gives way. Returns the row's id, or 0
    // when the old path is not catalogued. No commit.
    std::int64_t move_file(const QString& old_path, const QString& new_path, std::int64_t directory_id);

    // The match search answered from memory: the same rows, ranks, summaries and order as
    // search_file_matches, kept as a list that builds its records only when they are read. The
    // catalogue is read into memory on first use (see prepare_search).
    SearchResultList match_files(const QString& keyword = QString(), const std::optional<QString>& start_date = {},
                                 const std::optional<QString>& end_date = {});
    // True when match_files answers without reading the catalogue first.
    bool search_ready();
    // Reads the catalogue into memory now, reporting (rows read, rows to read).
    void prepare_search(const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});
    SearchIndex& search_index() { return *search_index_; }

    static IndexedFile _to_indexed_file(const db::Statement& row);
    static ManagedDirectory _to_managed_directory(const db::Statement& row);
    static FileSearchResult _to_search_result(const db::Statement& row, const QString& keyword);

private:
    // Every write to the file tables goes through the methods above, which report it here.
    std::unique_ptr<SearchIndex> search_index_;
};

}  // namespace veskar
