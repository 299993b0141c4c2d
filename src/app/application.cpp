/*
 * Carries out start-up in a fixed order: optional log, database schema, one shared connection,
 * then the objects built on it. The repositories receive that connection, and the auth, indexing
 * and recent-activity services receive repositories, so a new member has to be built after
 * whatever it takes. An exception from a step leaves build_application without a result.
 */
#include "app/application.h"

#include "app/config/settings.h"
#include "app/db/database.h"
#include "app/platform/platform.h"
#include "app/utils/logging_config.h"

namespace veskar {

void logging::configure_logging() {
    settings::ensure_runtime_dirs();
    configure_logging_to(settings::LOG_FILE());
    // A build tree, a portable copy and the installed program keep their data in different places.
    info(QStringLiteral("main"), settings::runtime_dir_description());
}

std::unique_ptr<Application> build_application(const QString& db_path, bool configure_log) {
    platform::tune_allocator();
    if (configure_log) logging::configure_logging();
    // initialize_database works on a connection of its own and closes it, so the schema is
    // committed before the shared connection opens; both calls get the same db_path.
    db::initialize_database(db_path);
    auto app = std::make_unique<Application>();
    app->connection = db::get_connection(db_path);
    db::Connection& conn = *app->connection;
    app->file_index_repository = std::make_unique<FileIndexRepository>(conn);
    app->recent_activity_repository = std::make_unique<RecentActivityRepository>(conn);
    app->scan_history_repository = std::make_unique<ScanHistoryRepository>(conn);
    app->user_repository = std::make_unique<UserRepository>(conn);
    app->auth_service = std::make_unique<AuthService>(*app->user_repository);
    app->indexing_service = std::make_unique<IndexingService>(*app->file_index_repository, *app->scan_history_repository);
    app->recent_activity_service = std::make_unique<RecentActivityService>(*app->recent_activity_repository);
    app->file_action_service = std::make_unique<FileActionService>();
    app->session_service = std::make_unique<SessionService>();
    return app;
}

}  // namespace veskar
