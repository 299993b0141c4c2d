#include "app/ui/startup.h"

#include "app/application.h"
#include "app/ui/dialogs/change_password_dialog.h"
#include "app/ui/dialogs/login_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"

#include <optional>

namespace veskar::ui {
namespace {

const QString LOGGER = QStringLiteral("main");

void report_unhandled(GuardedApplication& app, const QString& message, const QString& trace) {
    logging::error(LOGGER, QStringLiteral("Unhandled failure in an event handler"),
                   message + (trace.isEmpty() ? QString() : QStringLiteral("\n") + trace));
    if (app.failure_reporter) app.failure_reporter(message);
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report_unhandled(*this, failure_message(error), failure_trace(error));
    } catch (...) {
        report_unhandled(*this, QStringLiteral("未知错误"), QString());
    }
    return false;
}

int run_startup(const StartupOptions& options) {
    style::install_application_font();
    try {
        const std::unique_ptr<Application> app = build_application(options.db_path, options.configure_log);
        const auto end_without_window = [&] {
            app->connection->close();
            return 0;
        };

        std::optional<User> user = app->auth_service->initial_setup_user();
        if (user) {
            ChangePasswordDialog dialog(*app->auth_service, *user);
            if (prompts::exec(dialog) != QDialog::Accepted) return end_without_window();
            // The stored flag was cleared by the password change.
            user->force_password_change = false;
            app->session_service->login(*user);
        } else {
            LoginDialog dialog(*app->auth_service, *app->session_service);
            if (prompts::exec(dialog) != QDialog::Accepted || !dialog.user) return end_without_window();
            user = dialog.user;
        }

        MainWindow window(*user, *app->auth_service, *app->indexing_service, *app->recent_activity_service,
                          *app->file_action_service);
        window.show();
        // The sign-in dialog had the keyboard; hand it to the window the user is about to use.
        window.raise();
        window.activateWindow();
        auto* guarded = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
        if (guarded)
            guarded->failure_reporter = [&window](const QString& message) {
                window._set_status(QStringLiteral("操作失败：%1").arg(message));
            };
        if (options.on_window_shown) options.on_window_shown(window);
        const int code = QApplication::exec();
        if (guarded) guarded->failure_reporter = nullptr;
        app->connection->close();
        return code;
    } catch (const std::exception& error) {
        if (auto* guarded = qobject_cast<GuardedApplication*>(QCoreApplication::instance()))
            guarded->failure_reporter = nullptr;
        // The trace lines follow the failure's own text, so the log tells what failed and where.
        const QString trace = failure_trace(error);
        logging::error(LOGGER, QStringLiteral("Application startup failed"),
                       failure_message(error) + (trace.isEmpty() ? QString() : QStringLiteral("\n") + trace));
        prompts::critical(nullptr, QStringLiteral("启动失败"), failure_message(error));
        return 1;
    }
}

int run_main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);
    return run_startup();
}

}  // namespace veskar::ui
