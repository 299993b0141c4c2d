#pragma once

// The two short lists of recently opened and recently exported files.

#include "app/db/sqlite.h"
#include "app/models/entities.h"

#include <QHash>
#include <QList>
#include <optional>

namespace veskar {

class RecentActivityRepository {
public:
    explicit RecentActivityRepository(db::Connection& conn) : conn(conn) {}

    db::Connection& conn;

    void record_opened_file(const QString& path, const QString& name);
    QList<RecentFileRecord> list_recent_opened_files();
    void record_export(const QString& path, const QString& name, const std::optional<QString>& source);
    QList<RecentFileRecord> list_recent_exports();
    // Every remembered opening in one read: path text -> time of the latest opening.
    QHash<QString, QString> latest_opened_times();

    enum class Table { Opened, Exports };
    // Keeps the newest rows of a table (ties by id, the later row first) and always the row of
    // written_path, the one just written.
    void _trim(Table table, const QString& written_path);
    static RecentFileRecord _to_record(const db::Statement& row);
};

}  // namespace veskar
