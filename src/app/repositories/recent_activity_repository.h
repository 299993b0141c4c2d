#pragma once

// The two short lists of recently opened and recently exported files.

#include "app/db/sqlite.h"
#include "app/models/entities.h"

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

    enum class Table { Opened, Exports };
    void _trim(Table table);
    static RecentFileRecord _to_record(const db::Statement& row);
};

}  // namespace veskar
