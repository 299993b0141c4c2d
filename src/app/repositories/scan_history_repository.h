/*
 * Declares the access to the scan log, where writing a record also trims the log and reading takes
 * optional filters.
 */
#pragma once

// The bounded log of finished directory scans.

#include "app/db/sqlite.h"
#include "app/models/entities.h"

#include <QList>
#include <optional>

namespace veskar {

class ScanHistoryRepository {
public:
    explicit ScanHistoryRepository(db::Connection& conn) : conn(conn) {}

    // A reference, not a copy: the connection must outlive the repository.
    db::Connection& conn;

    void add_history_record(std::int64_t directory_id, const QString& directory_path, const QString& started_at,
                            const QString& finished_at, std::int64_t duration_ms, const QString& status,
                            std::int64_t added_count, std::int64_t updated_count,
                            const std::optional<QString>& failure_summary, const std::optional<QString>& error_excerpt);
    QList<ScanHistoryRecord> list_history(std::optional<std::int64_t> directory_id = std::nullopt,
                                          const std::optional<QString>& status = std::nullopt, std::int64_t limit = 50);
    std::optional<ScanHistoryRecord> get_history_by_id(std::int64_t id);

    // Leaves the commit to its caller, so call it inside a transaction, as add_history_record
    // does.
    void _trim_history();
    static ScanHistoryRecord _to_record(const db::Statement& row);
};

}  // namespace veskar
