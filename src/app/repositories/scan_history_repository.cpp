/*
 * Stores one row per directory scan and drops the oldest beyond the retention limit. Adding and
 * trimming share a transaction, so a failure in either leaves the log as it was. The readers fetch
 * whole rows and turn them into records by column name, which makes them independent of the column
 * order in the table.
 */
#include "app/repositories/scan_history_repository.h"

#include "app/config/settings.h"

namespace veskar {

void ScanHistoryRepository::add_history_record(std::int64_t directory_id, const QString& directory_path,
                                               const QString& started_at, const QString& finished_at,
                                               std::int64_t duration_ms, const QString& status,
                                               std::int64_t added_count, std::int64_t updated_count,
                                               const std::optional<QString>& failure_summary,
                                               const std::optional<QString>& error_excerpt) {
    // The guard must exist before the insert, and the commit must come last; otherwise a failed
    // trim would leave the new row behind.
    db::RollbackOnFailure guard(conn);
    {
        auto insert = conn.query(
            "INSERT INTO directory_scan_history (directory_id, directory_path, started_at, finished_at, duration_ms, "
            "status, added_count, updated_count, failure_summary, error_excerpt) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        insert->bind_all(directory_id, directory_path, started_at, finished_at, duration_ms, status, added_count,
                         updated_count, failure_summary, error_excerpt);
        insert->run();
    }
    _trim_history();
    conn.commit();
}

// Does not commit, since the caller's transaction covers it. Retention goes by started_at and not
// by insertion, so callers must write that text in one format whose order is the order of time.
void ScanHistoryRepository::_trim_history() {
    auto trim = conn.query(
        "DELETE FROM directory_scan_history WHERE id NOT IN "
        "(SELECT id FROM directory_scan_history ORDER BY started_at DESC LIMIT ?1)");
    trim->bind(1, settings::SCAN_HISTORY_RETENTION);
    trim->run();
}

QList<ScanHistoryRecord> ScanHistoryRepository::list_history(std::optional<std::int64_t> directory_id,
                                                             const std::optional<QString>& status,
                                                             std::int64_t limit) {
    // One statement serves every combination: a null parameter switches its filter off.
    const bool filter_status = status && !status->isEmpty() && *status != QLatin1String("all");
    // Null comes from an absent directory_id, and from a status that is absent, empty or "all".
    // SQLite reads a negative limit as no limit, while 0 gives an empty list.
    auto select = conn.query(
        "SELECT * FROM directory_scan_history "
        "WHERE (?1 IS NULL OR directory_id = ?1) AND (?2 IS NULL OR status = ?2) "
        "ORDER BY started_at DESC LIMIT ?3");
    select->bind(1, directory_id);
    select->bind(2, filter_status ? status : std::nullopt);
    select->bind(3, limit);
    QList<ScanHistoryRecord> records;
    while (select->step()) records.append(_to_record(*select));
    return records;
}

std::optional<ScanHistoryRecord> ScanHistoryRepository::get_history_by_id(std::int64_t id) {
    auto select = conn.query("SELECT * FROM directory_scan_history WHERE id = ?1");
    select->bind(1, id);
    // An id handed out earlier can be gone, because adding a record trims old rows; callers must
    // expect nullopt.
    if (!select->step()) return std::nullopt;
    return _to_record(*select);
}

// Any query passed here must return all of these column names; the summary and the excerpt are the
// two that may be null.
ScanHistoryRecord ScanHistoryRepository::_to_record(const db::Statement& row) {
    return ScanHistoryRecord{row.int64("id"),
                             row.int64("directory_id"),
                             row.text("directory_path"),
                             row.text("started_at"),
                             row.text("finished_at"),
                             row.int64("duration_ms"),
                             row.text("status"),
                             row.int64("added_count"),
                             row.int64("updated_count"),
                             row.optional_text("failure_summary"),
                             row.optional_text("error_excerpt")};
}

}  // namespace veskar
