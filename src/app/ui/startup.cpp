#include "app/ui/startup.h"

#include "app/application.h"
#include "app/config/settings.h"
#include "app/platform/platform.h"
#include "app/ui/command_line.h"
#include "app/ui/dialogs/change_password_dialog.h"
#include "app/ui/dialogs/login_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <optional>

// The desktop entry's name without ".desktop"; set by the build, which installs that entry.
#ifndef VESKAR_APP_ID
#define VESKAR_APP_ID "veskar"
#endif

namespace veskar::ui {
namespace {

const QString LOGGER = QStringLiteral("main");

// What install_qt_translations found, for the log once it is open.
QString& loaded_translations() {
    static QString file;
    return file;
}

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

QString install_qt_translations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QStringList folders = {platform::executable_dir() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder) && QCoreApplication::installTranslator(translator)) {
            loaded_translations() = translator->filePath();
            return loaded_translations();
        }
    }
    delete translator;
    loaded_translations().clear();
    return {};
}

int run_startup(const StartupOptions& options) {
    style::install_application_font();
    try {
        const std::unique_ptr<Application> app = build_application(options.db_path, options.configure_log);
        if (options.configure_log) {
            if (loaded_translations().isEmpty())
                logging::log(logging::Level::Warning, LOGGER,
                             QStringLiteral("Qt's Simplified-Chinese translations (qtbase_zh_CN) were not found; "
                                            "standard buttons show English texts"));
            else logging::info(LOGGER, QStringLiteral("Qt translations: %1").arg(loaded_translations()));
        }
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
        // Brought up to date with the disk in the background while the user works.
        window._follow_disk();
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
                       QString::fromUtf8(error.what()) + (trace.isEmpty() ? QString() : QStringLiteral("\n") + trace));
        prompts::critical(nullptr, QStringLiteral("启动失败"), failure_message(error));
        return 1;
    }
}

int run_main(int argc, char* argv[]) {
    // Answered before the application object exists, so they work without a display.
    if (const std::optional<int> code = answer_command_line(argc, argv)) return *code;
    GuardedApplication app(argc, argv);
    // These name the per-user data folder of the installed program and tie the windows to the
    // desktop entry (its icon on Wayland).
    QCoreApplication::setOrganizationName(settings::SETTINGS_ORGANIZATION);
    QCoreApplication::setApplicationName(settings::SETTINGS_APPLICATION);
    QGuiApplication::setDesktopFileName(QStringLiteral(VESKAR_APP_ID));
    install_qt_translations();
    return run_startup();
}

}  // namespace veskar::ui
