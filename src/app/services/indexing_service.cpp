#include "app/services/indexing_service.h"

#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/repositories/file_index_repository.h"
#include "app/repositories/scan_history_repository.h"
#include "app/search/search_index.h"
#include "app/services/content_extraction.h"
#include "app/services/scan_queue.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"
#include "app/utils/text.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace veskar {
namespace {

bool is_directory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

std::optional<std::int64_t> nonzero(std::optional<std::int64_t> id) {
    if (id && *id != 0) return id;
    return std::nullopt;
}

const QString LOGGER = QStringLiteral("indexing_service");
const QString SUCCESS = QStringLiteral("success");
const QString FAILURE = QStringLiteral("failure");
// Recorded when a scan starts and replaced when it ends, so that a scan that never ends (the
// program killed, its final commit refused) leaves a failure behind, never an earlier "success".
const QString UNFINISHED_SCAN = QStringLiteral("扫描未完成");

// What a scan passed over without failing: counted for its record, and logged (the first few of
// each kind, so that a huge tree cannot flood the log).
class SkippedEntries {
public:
    void unlistable_folder(const QString& shown, const QString& reason) {
        if (++folders_ <= LOGGED) log(QStringLiteral("Skipped a folder that cannot be listed: %1 (%2)").arg(shown, reason));
        note(QStringLiteral("无法读取：%1（%2）").arg(shown, reason));
    }
    void unstorable_name(const QString& shown) {
        if (++names_ <= LOGGED) log(QStringLiteral("Skipped a file whose name is not valid UTF-8: %1").arg(shown));
        note(QStringLiteral("文件名无法保存：%1").arg(shown));
    }
    // An entry whose kind cannot be read (a link loop, say) is not a file: logged, not counted.
    void unreadable_entry(const QString& path, const QString& reason) {
        if (++unreadable_ <= LOGGED) log(QStringLiteral("Skipped an entry whose kind cannot be read: %1 (%2)").arg(path, reason));
    }

    void log_totals(const QString& root) const {
        if (folders_ || names_ || unreadable_)
            log(QStringLiteral("Scan of %1 skipped %2 unlistable folder(s), %3 file(s) with names that are not valid "
                               "UTF-8 and %4 entry(ies) whose kind cannot be read")
                    .arg(root).arg(folders_).arg(names_).arg(unreadable_));
    }

    // The scan record's note, or absent when nothing that the record counts was skipped.
    std::optional<QString> summary() const {
        QStringList parts;
        if (folders_) parts.append(QStringLiteral("%1 个子文件夹无法读取，已跳过").arg(folders_));
        if (names_) parts.append(QStringLiteral("%1 个文件的名称不是有效的 UTF-8 编码，无法加入索引").arg(names_));
        if (parts.isEmpty()) return std::nullopt;
        return IndexingService::_compact_message(parts.join(QStringLiteral("；")));
    }
    std::optional<QString> excerpt() const {
        if (examples_.isEmpty()) return std::nullopt;
        return IndexingService::_compact_message(examples_.join(QStringLiteral("；")));
    }

private:
    static constexpr std::int64_t LOGGED = 20;

    static void log(const QString& message) { logging::log(logging::Level::Warning, LOGGER, message); }
    void note(const QString& example) {
        if (examples_.size() < 3) examples_.append(example);
    }

    std::int64_t folders_ = 0;
    std::int64_t names_ = 0;
    std::int64_t unreadable_ = 0;
    QStringList examples_;
};

QString parent_folder(const QString& normal_path) {
    const QString name = file_name_of(normal_path);
    QString parent = normal_path.left(normal_path.size() - name.size());
    if (parent.isEmpty()) return QStringLiteral(".");
    return platform::normalize_path(parent);
}

// Tries at recording a failed scan while another connection holds the write lock.
constexpr int FAILURE_RECORD_TRIES = 7;

bool is_busy(const std::exception& error) {
    const auto* database_error = dynamic_cast<const db::DatabaseError*>(&error);
    return database_error && ((database_error->code() & 0xff) == SQLITE_BUSY || (database_error->code() & 0xff) == SQLITE_LOCKED);
}

// What a scan has written so far.
struct ScanCounts {
    std::int64_t indexed = 0;
    std::int64_t added = 0;
    std::int64_t updated = 0;
};

// The folder the scan records its outcome on (`resolved`, set as soon as it is known, so that a
// failure after it is recorded there), marked as scanning.
void start_scan(FileIndexRepository& repository, const QString& directory_path, std::optional<std::int64_t> directory_id,
                bool clear_existing, const QElapsedTimer& started_perf, std::optional<std::int64_t>& resolved) {
    if (nonzero(directory_id)) {
        // An id that names no directory can carry neither the files nor the outcome.
        if (!repository.get_directory_by_id(*directory_id)) throw Refusal(QStringLiteral("目录不存在，无法扫描。"));
        resolved = directory_id;
    }
    if (!is_directory(directory_path)) throw Refusal(QStringLiteral("目录不存在，无法扫描。"));
    if (!resolved) resolved = repository.ensure_directory(directory_path);
    db::SingleCommit start(repository.conn);
    repository.update_scan_result(*resolved, FAILURE, started_perf.elapsed(), UNFINISHED_SCAN);
    if (clear_existing) repository.delete_files_for_directory(*resolved);
    start.commit();
}

// Walks the folder and writes its supported files, counting them as they are stored.
void scan_files(IndexingService& service, std::int64_t directory_id, const QString& directory_path,
                const IndexingService::ProgressCallback& progress_callback, ScanCounts& counts, SkippedEntries& skipped) {
    FileIndexRepository& repository = service.repository;
    // What the catalogue holds below the folder, read once: the scan classifies its files from it.
    const QHash<QString, FileIndexRepository::StoredFile> stored = repository.stored_files_under(directory_path);
    // A loaded search index follows the scan's writes on a thread of its own.
    const SearchIndex::Batch following(repository.search_index());
    // Files met by the walk wait in a queue while their text is extracted on worker threads;
    // this thread writes them in the order met, so counts, progress and failures come as
    // they would one file at a time.
    ScanQueue queue([&service](const QString& file, std::int64_t size) { return service._extract_content_entries(file, size); },
                    &extraction::has_extractor);
    bool write_failed = false;
    const auto write_next = [&] {
        // A failure here (the store, or the progress callback) ends the scan at this file;
        // the files queued after it are not written.
        write_failed = true;
        const ScannedFile file = queue.pop();
        // A file is stored whole or not at all, and counted once stored, so that a failure
        // record never claims a file whose writes failed.
        repository.write_scanned_file(directory_id, file.path, file.size, file.modified_at, file.stored, file.entries);
        if (!file.stored) ++counts.added;
        else if (file.stored->size_bytes != file.size || file.stored->modified_at != file.modified_at) ++counts.updated;
        ++counts.indexed;
        if (progress_callback && counts.indexed % 25 == 0) progress_callback(counts.indexed, file.path);
        write_failed = false;
    };
    constexpr std::size_t AHEAD = 32;

    platform::WalkVisitor visitor;
    visitor.on_file = [&](const QString& file_path) {
        if (!settings::is_supported_file(file_path)) return;
        const platform::FileStat stat = platform::stat_file(file_path);
        if (!stat.is_regular_file) {
            if (!stat.unreadable.isEmpty()) skipped.unreadable_entry(file_path, stat.unreadable);
            return;
        }
        const auto known = stored.constFind(file_path);
        queue.push(ScannedFile{file_path, stat.size, stat.modified_local,
                               known == stored.constEnd() ? std::nullopt
                                                          : std::optional<FileIndexRepository::StoredFile>(*known),
                               {}});
        // The walk never gets past a progress call: what the callback lets happen (the window
        // runs its events) comes before the next file or folder is looked at, as it would one
        // file at a time.
        if (progress_callback && (std::size_t(counts.indexed) + queue.size()) % 25 == 0)
            while (!queue.empty()) write_next();
        while (queue.size() > AHEAD) write_next();
    };
    visitor.on_unstorable_name = [&](const QString& shown_path) {
        if (settings::is_supported_file(shown_path)) skipped.unstorable_name(shown_path);
    };
    visitor.on_unlistable_folder = [&](const QString& shown_path, const QString& reason) {
        skipped.unlistable_folder(shown_path, reason);
    };
    try {
        platform::walk_files(directory_path, visitor);
    } catch (...) {
        // A failure of the walk itself comes after the files met before it: they are written
        // first, as one file at a time would have.
        if (!write_failed)
            while (!queue.empty()) write_next();
        throw;
    }
    while (!queue.empty()) write_next();
}

// Records the scan's failure on its folder.
void record_failed_scan(IndexingService& service, std::int64_t directory_id, const QString& directory_path,
                        const QString& started_at, const QElapsedTimer& started_perf, ScanCounts& counts,
                        const std::exception& error) {
    const QString message = IndexingService::_compact_message(failure_message(error));
    // When the scan's transaction survived the failure, the failure record's commit keeps
    // what it wrote and the counters stand. When SQLite has rolled it back already (a full
    // disk), or that commit fails, nothing of it is stored, and the record must say so.
    const auto record = [&] {
        service._write_scan_result(directory_id, directory_path, started_at, started_perf, FAILURE, counts.added,
                                   counts.updated, message, message);
    };
    bool carries_writes = service.repository.conn.in_transaction();
    if (!carries_writes) counts.added = counts.updated = 0;
    // Another program that holds the catalogue's write lock longer than a statement waits
    // (which is often why the scan failed) would leave the failure unrecorded and the
    // folder's last outcome a success: the record tries again for a while, each try
    // waiting as long as a statement does.
    for (int attempt = 1;; ++attempt) {
        try {
            try {
                record();
            } catch (const std::exception&) {
                if (!carries_writes) throw;
                carries_writes = false;
                counts.added = counts.updated = 0;  // rolled back with the failed commit
                record();
            }
            break;
        } catch (const std::exception& record_error) {
            if (attempt < FAILURE_RECORD_TRIES && is_busy(record_error)) continue;
            // What was committed last stays (the mark of an unfinished scan, at least); the
            // caller sees the scan's own failure.
            logging::log(logging::Level::Warning, LOGGER,
                         QStringLiteral("Could not record the failed scan of %1: %2")
                             .arg(directory_path, failure_message(record_error)));
            break;
        }
    }
}


}  // namespace

std::int64_t IndexingService::add_directory(const QString& path) {
    const db::Connection::Use use(repository.conn);
    const QString normal = platform::absolute_path(path);
    if (!is_directory(normal)) throw Refusal(QStringLiteral("目录不存在，无法建立索引。"));
    return repository.ensure_directory(normal);
}

QList<ManagedDirectory> IndexingService::list_directories() {
    const db::Connection::Use use(repository.conn);
    return repository.list_directories();
}

void IndexingService::remove_directory(std::int64_t directory_id) {
    const db::Connection::Use use(repository.conn);
    if (!repository.get_directory_by_id(directory_id)) throw Refusal(QStringLiteral("目录不存在，无法删除。"));
    repository.delete_directory(directory_id);
}

void IndexingService::remove_file(const QString& path) {
    const db::Connection::Use use(repository.conn);
    repository.delete_file_by_path(path);
}

std::int64_t IndexingService::remove_files(const QStringList& paths) {
    const db::Connection::Use use(repository.conn);
    return repository.delete_files_by_paths(paths);
}

std::int64_t IndexingService::reindex_directory(std::int64_t directory_id) {
    const db::Connection::Use use(repository.conn);
    const std::optional<ManagedDirectory> directory = repository.get_directory_by_id(directory_id);
    if (!directory) throw Refusal(QStringLiteral("目录不存在，无法重新索引。"));
    return index_directory(directory->path, true, directory_id);
}

std::int64_t IndexingService::index_directory(const QString& path, bool clear_existing,
                                              std::optional<std::int64_t> directory_id,
                                              const ProgressCallback& progress_callback) {
    const db::Connection::Use use(repository.conn);
    QElapsedTimer started_perf;
    started_perf.start();
    const QString started_at = utc_now_text();
    const QString directory_path = platform::absolute_path(path);
    std::optional<std::int64_t> resolved;
    ScanCounts counts;
    SkippedEntries skipped;
    try {
        start_scan(repository, directory_path, directory_id, clear_existing, started_perf, resolved);
        scan_files(*this, *resolved, directory_path, progress_callback, counts, skipped);
        skipped.log_totals(directory_path);
        _write_scan_result(resolved, directory_path, started_at, started_perf, SUCCESS, counts.added, counts.updated,
                           skipped.summary(), skipped.excerpt());
        return counts.indexed;
    } catch (const std::exception& error) {
        if (resolved) record_failed_scan(*this, *resolved, directory_path, started_at, started_perf, counts, error);
        throw;
    }
}

std::int64_t IndexingService::index_file(const QString& path, std::optional<std::int64_t> directory_id) {
    const db::Connection::Use use(repository.conn);
    const QString normal = platform::absolute_path(path);
    const platform::FileStat stat = [&] {
        try {
            return platform::stat_file(normal);
        } catch (const Failure&) {
            return platform::FileStat{};
        }
    }();
    if (normal.isEmpty() || !stat.is_regular_file) {
        if (!normal.isEmpty() && platform::names_unstorable_entry(normal))
            throw Refusal(QStringLiteral("文件名不是有效的 UTF-8 编码，无法加入索引；请将文件重命名后再试。"));
        throw Refusal(QStringLiteral("文件不存在，无法加入索引。"));
    }
    if (!settings::is_supported_file(normal)) throw Refusal(QStringLiteral("暂不支持该文件格式。"));
    if (nonzero(directory_id) && !repository.get_directory_by_id(*directory_id))
        throw Refusal(QStringLiteral("目录不存在，无法加入索引。"));
    // The folder's registration and the file land together, or neither does.
    db::SingleCommit one(repository.conn);
    const std::int64_t id = nonzero(directory_id) ? *directory_id : repository.ensure_directory(parent_folder(normal));
    _index_one_file(id, normal, stat.size, stat.modified_local);
    one.commit();
    return 1;
}

QList<ScanHistoryRecord> IndexingService::list_scan_history(std::optional<std::int64_t> directory_id,
                                                            const std::optional<QString>& status, std::int64_t limit) {
    const db::Connection::Use use(repository.conn);
    return scan_history_repository.list_history(directory_id, status, limit);
}

std::optional<ScanHistoryRecord> IndexingService::get_scan_history_detail(std::int64_t history_id) {
    const db::Connection::Use use(repository.conn);
    return scan_history_repository.get_history_by_id(history_id);
}

QList<IndexedFile> IndexingService::search_files(const QString& keyword, const std::optional<QString>& start_date,
                                                 const std::optional<QString>& end_date) {
    const db::Connection::Use use(repository.conn);
    return repository.search_files(keyword, start_date, end_date);
}

QList<FileSearchResult> IndexingService::search_file_matches(const QString& keyword,
                                                             const std::optional<QString>& start_date,
                                                             const std::optional<QString>& end_date) {
    const db::Connection::Use use(repository.conn);
    return repository.match_files(keyword, start_date, end_date).to_list();
}

SearchResultList IndexingService::match_files(const QString& keyword, const std::optional<QString>& start_date,
                                              const std::optional<QString>& end_date) {
    const db::Connection::Use use(repository.conn);
    return repository.match_files(keyword, start_date, end_date);
}

bool IndexingService::search_ready() {
    const db::Connection::Use use(repository.conn);
    return repository.search_ready();
}

void IndexingService::prepare_search(const std::function<void(std::int64_t, std::int64_t)>& progress) {
    const db::Connection::Use use(repository.conn);
    repository.prepare_search(progress);
}

std::optional<QString> IndexingService::latest_opened_at(const QString& path) {
    const db::Connection::Use use(repository.conn);
    return repository.latest_opened_at(path);
}

void IndexingService::_index_one_file(std::int64_t directory_id, const QString& path, std::int64_t size,
                                      const QString& modified_at) {
    const db::Connection::Use use(repository.conn);
    const std::int64_t file_id = repository.upsert_file(directory_id, path, size, modified_at);
    repository.replace_content_index(file_id, path, _extract_content_entries(path, size));
}

ContentEntries IndexingService::_extract_content_entries(const QString& path, std::optional<std::int64_t> listed_size) {
    return extraction::extract_content_entries(path, listed_size.value_or(-1));
}

void IndexingService::_write_scan_result(std::optional<std::int64_t> directory_id, const QString& directory_path,
                                         const QString& started_at, const QElapsedTimer& started_perf,
                                         const QString& status, std::int64_t added_count, std::int64_t updated_count,
                                         const std::optional<QString>& summary, const std::optional<QString>& excerpt) {
    const db::Connection::Use use(repository.conn);
    if (!directory_id) return;
    const QString finished_at = utc_now_text();
    const std::int64_t duration_ms = started_perf.elapsed();
    // The outcome, its history row and whatever the scan still has pending land in one commit.
    db::SingleCommit outcome(repository.conn);
    repository.update_scan_result(*directory_id, status, duration_ms, summary);
    scan_history_repository.add_history_record(*directory_id, directory_path, started_at, finished_at, duration_ms,
                                               status, added_count, updated_count, summary, excerpt);
    outcome.commit();
}

QString IndexingService::_compact_message(const QString& message) {
    QString text = trim_white_space(message);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return left_code_points(text, 200);
}

}  // namespace veskar
