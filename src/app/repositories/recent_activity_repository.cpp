/*
 * Keeps two bounded tables, one row per opened path and one per exported path. Each record method
 * writes its row, trims the table and commits as one transaction, which the guard is there to undo
 * if a step throws. The readers return the newest rows first and share one row conversion, for
 * which their queries rename the time column.
 */
#include "app/repositories/recent_activity_repository.h"

#include "app/config/settings.h"
#include "app/utils/text.h"

namespace veskar {

void RecentActivityRepository::record_opened_file(const QString& path, const QString& name) {
    db::RollbackOnFailure guard(conn);
    {
        auto upsert = conn.query(
            "INSERT INTO recent_opened_files (file_path, file_name, opened_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT(file_path) DO UPDATE SET file_name = excluded.file_name, opened_at = excluded.opened_at");
        // A path seen before keeps its row and id and only gets a new name and time, so at equal
        // times its place still follows from when the row was first inserted.
        upsert->bind_all(path, name, utc_now_text());
        upsert->run();
    }
    _trim(Table::Opened, path);
    conn.commit();
}

void RecentActivityRepository::record_export(const QString& path, const QString& name,
                                             const std::optional<QString>& source) {
    db::RollbackOnFailure guard(conn);
    {
        auto upsert = conn.query(
            "INSERT INTO recent_exports (file_path, file_name, source_file_path, exported_at) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(file_path) DO UPDATE SET file_name = excluded.file_name, "
            "source_file_path = excluded.source_file_path, exported_at = excluded.exported_at");
        // A repeated export also replaces the source, even with null, so the row describes the
        // latest export alone.
        upsert->bind_all(path, name, source, utc_now_text());
        upsert->run();
    }
    _trim(Table::Exports, path);
    conn.commit();
}

void RecentActivityRepository::_trim(Table table, const QString& written_path) {
    // The newest rows stay; rows of the same second are told apart by id, the later row first.
    // The row just written stays whatever the clock did, so the latest action always keeps its
    // record. Only these two fixed statements exist; no name is pasted into SQL.
    auto trim = conn.query(
        table == Table::Opened
            ? "DELETE FROM recent_opened_files WHERE id NOT IN "
              "(SELECT id FROM recent_opened_files ORDER BY file_path = ?2 DESC, opened_at DESC, id DESC LIMIT ?1)"
            : "DELETE FROM recent_exports WHERE id NOT IN "
              "(SELECT id FROM recent_exports ORDER BY file_path = ?2 DESC, exported_at DESC, id DESC LIMIT ?1)");
    // The comparison with ?2 yields 1 for the written row and 0 for the others, so it sorts ahead
    // of any time. With a limit of 2, a written row stamped 5 and others at 9 and 10, the rows 5
    // and 10 stay.
    trim->bind(1, settings::RECENT_ITEMS_LIMIT);
    trim->bind(2, written_path);
    trim->run();
}

namespace {

// The statement must have ?1 as its limit and return the columns that _to_record reads by name.
QList<RecentFileRecord> read_recent(db::Connection& conn, const char* sql) {
    auto select = conn.query(sql);
    select->bind(1, settings::RECENT_ITEMS_LIMIT);
    QList<RecentFileRecord> records;
    while (select->step()) records.append(RecentActivityRepository::_to_record(*select));
    return records;
}

}  // namespace

QList<RecentFileRecord> RecentActivityRepository::list_recent_opened_files() {
    return read_recent(conn,
                       "SELECT id, file_path, file_name, opened_at AS action_at FROM recent_opened_files "
                       "ORDER BY opened_at DESC, id DESC LIMIT ?1");
}

QList<RecentFileRecord> RecentActivityRepository::list_recent_exports() {
    return read_recent(conn,
                       "SELECT id, file_path, file_name, exported_at AS action_at FROM recent_exports "
                       "ORDER BY exported_at DESC, id DESC LIMIT ?1");
}

QHash<QString, QString> RecentActivityRepository::latest_opened_times() {
    // The upsert allows one row per path, so no insert here overwrites another, and the trimmed
    // table keeps the map small.
    auto select = conn.query("SELECT file_path, opened_at FROM recent_opened_files");
    QHash<QString, QString> times;
    while (select->step()) times.insert(select->text(0), select->text(1));
    return times;
}

RecentFileRecord RecentActivityRepository::_to_record(const db::Statement& row) {
    return RecentFileRecord{row.int64("id"), row.text("file_path"), row.text("file_name"), row.text("action_at")};
}

}  // namespace veskar
