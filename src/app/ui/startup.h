#pragma once

// The start-up sequence of the window program: services, the password step, the main window and
// the event loop, all under one failure guard.

#include <QApplication>
#include <QString>

#include <functional>

namespace veskar::ui {

class MainWindow;

// The application object of the window program. A failure that escapes an event handler once the
// event loop runs is caught here, logged with its trace and reported through the failure reporter
// (the main window's status line while it exists); the handler ends, the program goes on.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Called with the failure's message after it was logged; empty to log only.
    std::function<void(const QString& message)> failure_reporter;
};

struct StartupOptions {
    // The catalogue database; empty means DB_PATH beside the program.
    QString db_path;
    // Whether the rotating log is configured first.
    bool configure_log = true;
    // Called once the main window is shown, right before the event loop runs.
    std::function<void(MainWindow& window)> on_window_shown;
};

// Steps 2 to 8 of the start-up sequence on an existing application object; returns the exit code:
// 0 when the password step is cancelled, the event loop's code after the window ran, 1 after a
// failure (logged and shown in "启动失败").
int run_startup(const StartupOptions& options = StartupOptions());

// Installs Qt's own Simplified-Chinese translations (qtbase_zh_CN), so that the standard buttons and
// dialogs Qt builds read 确定, 取消 and so on inside the Chinese interface. Looks in translations/
// beside the executable (a deployed copy), then in Qt's translations folder. Returns the file
// loaded, or empty text when none was found (Qt's English texts stay).
QString install_qt_translations();

// The whole start-up sequence of the window program; returns the process exit code.
int run_main(int argc, char* argv[]);

}  // namespace veskar::ui
