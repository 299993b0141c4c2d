#include "app/repositories/file_index_repository.h"

#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QSet>

namespace veskar {
namespace {

constexpr const char* DIRECTORY_QUERY =
    "SELECT d.id, d.path, d.created_at, d.last_scan_at, d.last_scan_status, d.last_scan_duration_ms, "
    "d.last_scan_message, COUNT(f.id) AS file_count, MAX(f.indexed_at) AS last_indexed_at "
    "FROM indexed_directories d LEFT JOIN indexed_files f ON f.directory_id = d.id ";

constexpr const char* GROUP_BY =
    " GROUP BY d.id, d.path, d.created_at, d.last_scan_at, d.last_scan_status, d.last_scan_duration_ms, "
    "d.last_scan_message";

std::optional<QString> start_bound(const std::optional<QString>& date) {
    if (!date || date->isEmpty()) return std::nullopt;
    return *date + QStringLiteral(" 00:00:00");
}

std::optional<QString> end_bound(const std::optional<QString>& date) {
    if (!date || date->isEmpty()) return std::nullopt;
    return *date + QStringLiteral(" 23:59:59");
}

// The keyword is deliberately not escaped: % and _ act as LIKE wildcards.
QString like_pattern(const QString& keyword) { return QLatin1Char('%') + keyword + QLatin1Char('%'); }

}  // namespace

std::int64_t FileIndexRepository::ensure_directory(const QString& path) {
    db::RollbackOnFailure guard(conn);
    {
        auto select = conn.query("SELECT id FROM indexed_directories WHERE path = ?1");
        select->bind(1, path);
        if (select->step()) return select->int64(0);
    }
    {
        auto insert = conn.query(
            "INSERT INTO indexed_directories (path, created_at, last_scan_status) VALUES (?1, ?2, 'never_scanned')");
        insert->bind_all(path, utc_now_text());
        insert->run();
    }
    const std::int64_t id = conn.last_insert_rowid();
    conn.commit();
    return id;
}

QList<ManagedDirectory> FileIndexRepository::list_directories() {
    static const std::string sql = std::string(DIRECTORY_QUERY) + GROUP_BY + " ORDER BY d.path";
    auto select = conn.query(sql);
    QList<ManagedDirectory> directories;
    while (select->step()) directories.append(_to_managed_directory(*select));
    return directories;
}

std::optional<ManagedDirectory> FileIndexRepository::get_directory_by_id(std::int64_t id) {
    static const std::string sql = std::string(DIRECTORY_QUERY) + "WHERE d.id = ?1" + GROUP_BY;
    auto select = conn.query(sql);
    select->bind(1, id);
    if (!select->step()) return std::nullopt;
    return _to_managed_directory(*select);
}

void FileIndexRepository::update_scan_result(std::int64_t directory_id, const QString& status,
                                             std::int64_t duration_ms, const std::optional<QString>& message) {
    db::RollbackOnFailure guard(conn);
    {
        auto update = conn.query(
            "UPDATE indexed_directories SET last_scan_at = ?1, last_scan_status = ?2, last_scan_duration_ms = ?3, "
            "last_scan_message = ?4 WHERE id = ?5");
        update->bind_all(utc_now_text(), status, duration_ms, message, directory_id);
        update->run();
    }
    conn.commit();
}

void FileIndexRepository::delete_directory(std::int64_t id) {
    db::RollbackOnFailure guard(conn);
    {
        auto remove = conn.query("DELETE FROM indexed_directories WHERE id = ?1");
        remove->bind(1, id);
        remove->run();
    }
    conn.commit();
}

void FileIndexRepository::delete_files_for_directory(std::int64_t id) {
    db::RollbackOnFailure guard(conn);
    {
        auto remove = conn.query("DELETE FROM indexed_files WHERE directory_id = ?1");
        remove->bind(1, id);
        remove->run();
    }
    conn.commit();
}

void FileIndexRepository::delete_file_by_path(const QString& path) {
    db::RollbackOnFailure guard(conn);
    {
        auto remove = conn.query("DELETE FROM indexed_files WHERE file_path = ?1");
        remove->bind(1, path);
        remove->run();
    }
    conn.commit();
}

std::int64_t FileIndexRepository::delete_files_by_paths(const QStringList& paths) {
    if (paths.isEmpty()) return 0;
    db::RollbackOnFailure guard(conn);
    QSet<QString> seen;
    std::int64_t deleted = 0;
    {
        auto remove = conn.query("DELETE FROM indexed_files WHERE file_path = ?1");
        for (const QString& path : paths) {
            if (seen.contains(path)) continue;
            seen.insert(path);
            remove->bind(1, path);
            remove->run();
            deleted += conn.changes();
            remove->reset();
        }
    }
    conn.commit();
    return deleted;
}

std::optional<IndexedFile> FileIndexRepository::get_file_by_path(const QString& path) {
    auto select = conn.query("SELECT * FROM indexed_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return std::nullopt;
    return _to_indexed_file(*select);
}

QString FileIndexRepository::classify_file_change(const QString& path, std::int64_t size_bytes,
                                                  const QString& modified_at) {
    auto select = conn.query("SELECT size_bytes, modified_at FROM indexed_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return QStringLiteral("added");
    if (select->int64(0) != size_bytes || select->text(1) != modified_at) return QStringLiteral("updated");
    return QStringLiteral("unchanged");
}

std::int64_t FileIndexRepository::upsert_file(std::int64_t directory_id, const QString& path, std::int64_t size_bytes,
                                              const QString& modified_at) {
    {
        auto upsert = conn.query(
            "INSERT INTO indexed_files (directory_id, file_name, file_path, file_ext, size_bytes, modified_at, "
            "indexed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
            "ON CONFLICT(file_path) DO UPDATE SET directory_id = excluded.directory_id, "
            "file_name = excluded.file_name, file_ext = excluded.file_ext, size_bytes = excluded.size_bytes, "
            "modified_at = excluded.modified_at, indexed_at = excluded.indexed_at");
        upsert->bind_all(directory_id, file_name_of(path), path, file_extension(path), size_bytes, modified_at,
                         utc_now_text());
        upsert->run();
    }
    auto select = conn.query("SELECT id FROM indexed_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) throw Failure(QStringLiteral("文件索引写入失败：%1").arg(path));
    return select->int64(0);
}

void FileIndexRepository::replace_content_index(std::int64_t file_id, const QString& path,
                                                const ContentEntries& entries) {
    {
        auto remove = conn.query("DELETE FROM file_content_index WHERE file_id = ?1");
        remove->bind(1, file_id);
        remove->run();
    }
    const QString now = utc_now_text();
    auto insert = conn.query(
        "INSERT INTO file_content_index (file_id, file_path, source_label, content_text, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const ContentEntry& entry : entries) {
        const QString text = stored_content_text(entry.text);
        if (text.isEmpty()) continue;
        insert->bind_all(file_id, path, entry.label, text, now);
        insert->run();
        insert->reset();
    }
}

QList<IndexedFile> FileIndexRepository::search_files(const QString& keyword, const std::optional<QString>& start_date,
                                                     const std::optional<QString>& end_date) {
    const QString trimmed = trim_white_space(keyword);
    auto select = conn.query(
        "SELECT * FROM indexed_files "
        "WHERE (?1 IS NULL OR file_name LIKE ?1 OR file_path LIKE ?1) "
        "AND (?2 IS NULL OR modified_at >= ?2) AND (?3 IS NULL OR modified_at <= ?3) "
        "ORDER BY modified_at DESC, file_name ASC");
    select->bind(1, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(like_pattern(trimmed)));
    select->bind(2, start_bound(start_date));
    select->bind(3, end_bound(end_date));
    QList<IndexedFile> files;
    while (select->step()) files.append(_to_indexed_file(*select));
    return files;
}

QList<FileSearchResult> FileIndexRepository::search_file_matches(const QString& keyword,
                                                                 const std::optional<QString>& start_date,
                                                                 const std::optional<QString>& end_date) {
    const QString trimmed = trim_white_space(keyword);
    QList<FileSearchResult> results;
    if (trimmed.isEmpty()) {
        const QList<IndexedFile> files = search_files(QString(), start_date, end_date);
        results.reserve(files.size());
        for (const IndexedFile& file : files)
            results.append(FileSearchResult{file, QStringLiteral("最近修改"), 50});
        return results;
    }
    auto select = conn.query(
        "SELECT f.*, "
        "CASE WHEN f.file_name LIKE ?1 THEN 10 "
        "WHEN EXISTS (SELECT 1 FROM file_content_index c WHERE c.file_id = f.id AND c.content_text LIKE ?1) THEN 20 "
        "ELSE 30 END AS match_rank, "
        "(SELECT c.source_label FROM file_content_index c WHERE c.file_id = f.id AND c.content_text LIKE ?1 "
        "ORDER BY c.id LIMIT 1) AS content_source "
        "FROM indexed_files f "
        "WHERE (f.file_name LIKE ?1 OR f.file_path LIKE ?1 "
        "OR EXISTS (SELECT 1 FROM file_content_index c WHERE c.file_id = f.id AND c.content_text LIKE ?1)) "
        "AND (?2 IS NULL OR f.modified_at >= ?2) AND (?3 IS NULL OR f.modified_at <= ?3) "
        "ORDER BY match_rank ASC, f.modified_at DESC, f.file_name ASC");
    select->bind(1, like_pattern(trimmed));
    select->bind(2, start_bound(start_date));
    select->bind(3, end_bound(end_date));
    while (select->step()) results.append(_to_search_result(*select, trimmed));
    return results;
}

std::optional<QString> FileIndexRepository::latest_opened_at(const QString& path) {
    auto select = conn.query("SELECT opened_at FROM recent_opened_files WHERE file_path = ?1");
    select->bind(1, path);
    if (!select->step()) return std::nullopt;
    return select->text(0);
}

IndexedFile FileIndexRepository::_to_indexed_file(const db::Statement& row) {
    return IndexedFile{row.int64("id"),          row.int64("directory_id"), row.text("file_name"),
                       row.text("file_path"),     row.text("file_ext"),      row.int64("size_bytes"),
                       row.text("modified_at"),   row.text("indexed_at")};
}

ManagedDirectory FileIndexRepository::_to_managed_directory(const db::Statement& row) {
    return ManagedDirectory{row.int64("id"),
                            row.text("path"),
                            row.text("created_at"),
                            row.int64("file_count"),
                            row.optional_text("last_indexed_at"),
                            row.optional_text("last_scan_at"),
                            row.optional_text("last_scan_status"),
                            row.optional_int64("last_scan_duration_ms"),
                            row.optional_text("last_scan_message")};
}

FileSearchResult FileIndexRepository::_to_search_result(const db::Statement& row, const QString& keyword) {
    const std::int64_t rank = row.int64("match_rank");
    QString summary;
    if (rank == 10) summary = QStringLiteral("文件名命中：%1").arg(keyword);
    else if (rank == 20)
        summary = QStringLiteral("内容命中：%1，位置：%2").arg(keyword, row.optional_text("content_source").value_or(QString()));
    else summary = QStringLiteral("路径命中：%1").arg(keyword);
    return FileSearchResult{_to_indexed_file(row), summary, rank};
}

}  // namespace veskar
