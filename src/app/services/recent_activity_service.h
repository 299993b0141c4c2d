#pragma once

#include "app/models/entities.h"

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
};

}  // namespace veskar
