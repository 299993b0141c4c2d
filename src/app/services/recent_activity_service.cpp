/*
 * Passes openings and exports to the repository, each call holding a Use of its connection until
 * it returns. Both record methods normalise the path first and take the file name from the result,
 * so the two stored values agree.
 */
#include "app/services/recent_activity_service.h"

#include "app/platform/platform.h"
#include "app/repositories/recent_activity_repository.h"
#include "app/utils/text.h"

namespace veskar {

void RecentActivityService::record_opened_file(const QString& path) {
    const db::Connection::Use use(repository.conn);
    const QString normal = platform::normalize_path(path);
    repository.record_opened_file(normal, file_name_of(normal));
}

QList<RecentFileRecord> RecentActivityService::list_recent_opened_files() {
    const db::Connection::Use use(repository.conn);
    return repository.list_recent_opened_files();
}

void RecentActivityService::record_export(const QString& path, const std::optional<QString>& source) {
    const db::Connection::Use use(repository.conn);
    const QString normal = platform::normalize_path(path);
    repository.record_export(normal, file_name_of(normal), source);
}

QList<RecentFileRecord> RecentActivityService::list_recent_exports() {
    const db::Connection::Use use(repository.conn);
    return repository.list_recent_exports();
}

// Openings are recorded under normalised paths, so look up with a path normalised the same way;
// another spelling finds no key.
QHash<QString, QString> RecentActivityService::latest_opened_times() {
    const db::Connection::Use use(repository.conn);
    return repository.latest_opened_times();
}

}  // namespace veskar
