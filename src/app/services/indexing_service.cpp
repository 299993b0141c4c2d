#include "app/services/indexing_service.h"

#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "app/repositories/scan_history_repository.h"
#include "app/services/content_extraction.h"
#include "app/utils/errors.h"
#include "app/utils/text.h"

#include <QFileInfo>

namespace veskar {
namespace {

bool is_directory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

std::optional<std::int64_t> nonzero(std::optional<std::int64_t> id) {
    if (id && *id != 0) return id;
    return std::nullopt;
}

QString parent_folder(const QString& normal_path) {
    const QString name = file_name_of(normal_path);
    QString parent = normal_path.left(normal_path.size() - name.size());
    if (parent.isEmpty()) return QStringLiteral(".");
    return platform::normalize_path(parent);
}

}  // namespace

std::int64_t IndexingService::add_directory(const QString& path) {
    const QString normal = platform::normalize_path(path);
    if (!is_directory(normal)) throw Refusal(QStringLiteral("目录不存在，无法建立索引。"));
    return repository.ensure_directory(normal);
}

QList<ManagedDirectory> IndexingService::list_directories() { return repository.list_directories(); }

void IndexingService::remove_directory(std::int64_t directory_id) {
    if (!repository.get_directory_by_id(directory_id)) throw Refusal(QStringLiteral("目录不存在，无法删除。"));
    repository.delete_directory(directory_id);
}

void IndexingService::remove_file(const QString& path) { repository.delete_file_by_path(path); }

std::int64_t IndexingService::remove_files(const QStringList& paths) { return repository.delete_files_by_paths(paths); }

std::int64_t IndexingService::reindex_directory(std::int64_t directory_id) {
    const std::optional<ManagedDirectory> directory = repository.get_directory_by_id(directory_id);
    if (!directory) throw Refusal(QStringLiteral("目录不存在，无法重新索引。"));
    return index_directory(directory->path, true, directory_id);
}

std::int64_t IndexingService::index_directory(const QString& path, bool clear_existing,
                                              std::optional<std::int64_t> directory_id,
                                              const ProgressCallback& progress_callback) {
    QElapsedTimer started_perf;
    started_perf.start();
    const QString started_at = utc_now_text();
    const QString directory_path = platform::normalize_path(path);
    std::optional<std::int64_t> resolved = nonzero(directory_id);
    std::int64_t indexed = 0;
    std::int64_t added = 0;
    std::int64_t updated = 0;
    try {
        if (!is_directory(directory_path)) throw Refusal(QStringLiteral("目录不存在，无法扫描。"));
        if (!nonzero(directory_id)) resolved = repository.ensure_directory(directory_path);
        if (clear_existing) repository.delete_files_for_directory(*resolved);

        platform::walk_files(directory_path, [&](const QString& file_path) {
            if (!settings::is_supported_file(file_path)) return;
            const platform::FileStat stat = platform::stat_file(file_path);
            if (!stat.is_regular_file) return;
            const QString change = repository.classify_file_change(file_path, stat.size, stat.modified_local);
            if (change == QLatin1String("added")) ++added;
            else if (change == QLatin1String("updated")) ++updated;
            _index_one_file(*resolved, file_path, stat.size, stat.modified_local);
            ++indexed;
            if (progress_callback && indexed % 25 == 0) progress_callback(indexed, file_path);
        });

        repository.conn.commit();
        _write_scan_result(resolved, directory_path, started_at, started_perf, QStringLiteral("success"), added,
                           updated, std::nullopt, std::nullopt);
        return indexed;
    } catch (const std::exception& error) {
        if (resolved) {
            const QString message = _compact_message(failure_message(error));
            try {
                _write_scan_result(resolved, directory_path, started_at, started_perf, QStringLiteral("failure"),
                                   added, updated, message, message);
            } catch (const std::exception&) {
                // The scan's own failure is the one the caller needs to see.
            }
        }
        throw;
    }
}

std::int64_t IndexingService::index_file(const QString& path, std::optional<std::int64_t> directory_id) {
    const QString normal = platform::normalize_path(path);
    const platform::FileStat stat = [&] {
        try {
            return platform::stat_file(normal);
        } catch (const Failure&) {
            return platform::FileStat{};
        }
    }();
    if (normal.isEmpty() || !stat.is_regular_file) throw Refusal(QStringLiteral("文件不存在，无法加入索引。"));
    if (!settings::is_supported_file(normal)) throw Refusal(QStringLiteral("暂不支持该文件格式。"));
    const std::int64_t id = nonzero(directory_id) ? *directory_id : repository.ensure_directory(parent_folder(normal));
    _index_one_file(id, normal, stat.size, stat.modified_local);
    repository.conn.commit();
    return 1;
}

QList<ScanHistoryRecord> IndexingService::list_scan_history(std::optional<std::int64_t> directory_id,
                                                            const std::optional<QString>& status, std::int64_t limit) {
    return scan_history_repository.list_history(directory_id, status, limit);
}

std::optional<ScanHistoryRecord> IndexingService::get_scan_history_detail(std::int64_t history_id) {
    return scan_history_repository.get_history_by_id(history_id);
}

QList<IndexedFile> IndexingService::search_files(const QString& keyword, const std::optional<QString>& start_date,
                                                 const std::optional<QString>& end_date) {
    return repository.search_files(keyword, start_date, end_date);
}

QList<FileSearchResult> IndexingService::search_file_matches(const QString& keyword,
                                                             const std::optional<QString>& start_date,
                                                             const std::optional<QString>& end_date) {
    return repository.match_files(keyword, start_date, end_date).to_list();
}

SearchResultList IndexingService::match_files(const QString& keyword, const std::optional<QString>& start_date,
                                              const std::optional<QString>& end_date) {
    return repository.match_files(keyword, start_date, end_date);
}

bool IndexingService::search_ready() { return repository.search_ready(); }

void IndexingService::prepare_search(const std::function<void(std::int64_t, std::int64_t)>& progress) {
    repository.prepare_search(progress);
}

std::optional<QString> IndexingService::latest_opened_at(const QString& path) { return repository.latest_opened_at(path); }

QHash<QString, QString> IndexingService::latest_opened_times() { return repository.latest_opened_times(); }

void IndexingService::_index_one_file(std::int64_t directory_id, const QString& path, std::int64_t size,
                                      const QString& modified_at) {
    const std::int64_t file_id = repository.upsert_file(directory_id, path, size, modified_at);
    repository.replace_content_index(file_id, path, _extract_content_entries(path));
}

ContentEntries IndexingService::_extract_content_entries(const QString& path) {
    return extraction::extract_content_entries(path);
}

void IndexingService::_write_scan_result(std::optional<std::int64_t> directory_id, const QString& directory_path,
                                         const QString& started_at, const QElapsedTimer& started_perf,
                                         const QString& status, std::int64_t added_count, std::int64_t updated_count,
                                         const std::optional<QString>& summary, const std::optional<QString>& excerpt) {
    if (!directory_id) return;
    const QString finished_at = utc_now_text();
    const std::int64_t duration_ms = started_perf.elapsed();
    repository.update_scan_result(*directory_id, status, duration_ms, summary);
    scan_history_repository.add_history_record(*directory_id, directory_path, started_at, finished_at, duration_ms,
                                               status, added_count, updated_count, summary, excerpt);
}

QString IndexingService::_compact_message(const QString& message) {
    QString text = trim_white_space(message);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return left_code_points(text, 200);
}

}  // namespace veskar
