#pragma once

// Library directories, catalogued files and their extracted content: all the SQL for them.

#include "app/db/sqlite.h"
#include "app/models/entities.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veskar {

class FileIndexRepository {
public:
    explicit FileIndexRepository(db::Connection& conn) : conn(conn) {}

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

    static IndexedFile _to_indexed_file(const db::Statement& row);
    static ManagedDirectory _to_managed_directory(const db::Statement& row);
    static FileSearchResult _to_search_result(const db::Statement& row, const QString& keyword);
};

}  // namespace veskar
