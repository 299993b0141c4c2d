#pragma once

#include "app/models/entities.h"

#include <QHash>
#include <QList>
#include <optional>

namespace veskar {

class RecentActivityRepository;

// Records opened and exported files under their normalised paths.
class RecentActivityService {
public:
    explicit RecentActivityService(RecentActivityRepository& repository) : repository(repository) {}

    RecentActivityRepository& repository;

    void record_opened_file(const QString& path);
    QList<RecentFileRecord> list_recent_opened_files();
    void record_export(const QString& path, const std::optional<QString>& source = std::nullopt);
    QList<RecentFileRecord> list_recent_exports();

    // The time of the latest opening of every file that still has one (at most the ten most
    // recently opened), keyed by path text as stored: one read for a whole result list, where
    // latest_opened_at would ask once per file. A path that is not a key counts as never opened.
    QHash<QString, QString> latest_opened_times();
};

}  // namespace veskar
