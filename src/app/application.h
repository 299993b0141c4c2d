#pragma once

// The non-interactive half of start-up: log, database, the shared connection, repositories and
// services.

#include "app/db/sqlite.h"
#include "app/repositories/file_index_repository.h"
#include "app/repositories/recent_activity_repository.h"
#include "app/repositories/scan_history_repository.h"
#include "app/repositories/user_repository.h"
#include "app/services/auth_service.h"
#include "app/services/file_action_service.h"
#include "app/services/indexing_service.h"
#include "app/services/recent_activity_service.h"
#include "app/services/session_service.h"

#include <memory>

namespace veskar {

// Everything start-up builds, in construction order. Members are destroyed in reverse, so the
// services go before the repositories and those before the connection.
struct Application {
    std::unique_ptr<db::Connection> connection;
    std::unique_ptr<FileIndexRepository> file_index_repository;
    std::unique_ptr<RecentActivityRepository> recent_activity_repository;
    std::unique_ptr<ScanHistoryRepository> scan_history_repository;
    std::unique_ptr<UserRepository> user_repository;
    std::unique_ptr<AuthService> auth_service;
    std::unique_ptr<IndexingService> indexing_service;
    std::unique_ptr<RecentActivityService> recent_activity_service;
    std::unique_ptr<FileActionService> file_action_service;
    std::unique_ptr<SessionService> session_service;
};

namespace logging {
// The program's log: creates the runtime folders, opens LOG_FILE for appending (failing when it
// cannot) and makes it the only destination, Qt's own messages included.
void configure_logging();
}  // namespace logging

// Builds the services over an initialised database at db_path (default DB_PATH). With
// configure_log, the rotating log is set up first (the window program; the tool leaves it off).
std::unique_ptr<Application> build_application(const QString& db_path = QString(), bool configure_log = true);

}  // namespace veskar
