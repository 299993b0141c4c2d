// The start-up sequence end to end, with the dialogs answered through the prompt seam, and the
// guard that catches failures escaping event handlers. Runs on the program's own application class.

#include "app/services/auth_service.h"
#include "app/ui/dialogs/change_password_dialog.h"
#include "app/ui/dialogs/login_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "ui/window_test_support.h"
#include "app/ui/startup.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace veskar;
using namespace veskar::ui;

namespace {

QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Closes the window from inside the event loop, as a user would.
void close_soon(MainWindow& window) {
    QTimer::singleShot(0, &window, [&window] { window.close(); });
}

// Throws from its event handler.
class Thrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw Failure(QStringLiteral("处理事件时出错"));
        return QObject::event(event);
    }
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
    QTemporaryDir environment;

    // A fresh base folder (runtime, log, database) per test.
    QString fresh_base(const QString& name) {
        const QString base = environment.filePath(name);
        settings::set_base_dir(base);
        return base;
    }

private Q_SLOTS:
    void initTestCase() { test::isolate_environment(environment); }
    void init() { test::clear_settings(); }
    void cleanup() { logging::shutdown_logging(); }

    void first_run_then_sign_in_then_cancel() {
        fresh_base(QStringLiteral("runs"));
        prompts::Recorder prompts;
        QStringList shown;
        prompts.responder = [&](const prompts::Request& request) {
            prompts::Answer answer;
            if (auto* dialog = qobject_cast<ChangePasswordDialog*>(request.dialog.data())) {
                shown << QStringLiteral("password");
                dialog->password_input->setText(QStringLiteral("abc"));
                dialog->confirm_input->setText(QStringLiteral("abc"));
                dialog->idle_lock_combo->setCurrentIndex(2);
                QTest::mouseClick(dialog->submit_button, Qt::LeftButton);
                answer.result = dialog->result();
            } else if (auto* login = qobject_cast<LoginDialog*>(request.dialog.data())) {
                shown << QStringLiteral("login");
                if (login->username_input->text() != QStringLiteral("admin")) qFatal("user name not pre-filled");
                QTest::mouseClick(login->cancel_button, Qt::LeftButton);
                answer.result = login->result();
            } else {
                shown << request.title;
            }
            return answer;
        };

        // First run: the password dialog, then the window; closing it ends with 0.
        int windows = 0;
        StartupOptions options;
        options.on_window_shown = [&](MainWindow& window) {
            ++windows;
            if (!window.isVisible()) qFatal("window not shown");
            if (window.current_user.username != QStringLiteral("admin") || window.current_user.force_password_change)
                qFatal("window got the wrong user");
            close_soon(window);
        };
        QCOMPARE(run_startup(options), 0);
        QCOMPARE(shown, QStringList{QStringLiteral("password")});
        QCOMPARE(windows, 1);
        QCOMPARE(test::stored_setting(settings::IDLE_LOCK_MINUTES_KEY).toInt(), 15);

        // Later run: the sign-in dialog; cancelling it ends with 0 and no window.
        shown.clear();
        QCOMPARE(run_startup(options), 0);
        QCOMPARE(shown, QStringList{QStringLiteral("login")});
        QCOMPARE(windows, 1);

        // The password was stored; nothing was reported as a failure.
        const auto app = build_application(settings::DB_PATH(), false);
        QVERIFY(!app->auth_service->initial_setup_user());
        QCOMPARE(app->auth_service->authenticate(QStringLiteral("admin"), QStringLiteral("abc")).username,
                 QStringLiteral("admin"));
        QVERIFY(!read_text(settings::LOG_FILE()).contains(QStringLiteral("failed")));
        // This process never loaded Qt's Chinese translations: start-up went on, and said so.
        QVERIFY(read_text(settings::LOG_FILE()).contains(QStringLiteral("standard buttons show English texts")));
    }

    void signed_in_run_reaches_the_window() {
        fresh_base(QStringLiteral("signed-in"));
        {
            const auto app = build_application(QString(), false);
            const User admin = *app->auth_service->initial_setup_user();
            app->auth_service->change_password(admin.id, QStringLiteral("secret"), QStringLiteral("secret"));
        }
        prompts::Recorder prompts;
        prompts.responder = [](const prompts::Request& request) {
            prompts::Answer answer;
            if (auto* login = qobject_cast<LoginDialog*>(request.dialog.data())) {
                login->password_input->setText(QStringLiteral("secret"));
                QTest::mouseClick(login->login_button, Qt::LeftButton);
                answer.result = login->result();
            }
            return answer;
        };
        QString status;
        StartupOptions options;
        options.on_window_shown = [&](MainWindow& window) {
            status = window.status_label->text();
            close_soon(window);
        };
        QCOMPARE(run_startup(options), 0);
        QCOMPARE(prompts.requests.size(), 1);
        // The window ran its first search before it was shown.
        QCOMPARE(status, QStringLiteral("找到 0 个文件"));
    }

    void a_dialog_ended_otherwise_ends_with_zero() {
        // Closing the password step by any other way than a save (only possible from outside)
        // still ends the program cleanly.
        fresh_base(QStringLiteral("ended"));
        prompts::Recorder prompts;  // answers every dialog with Rejected
        bool window = false;
        StartupOptions options;
        options.on_window_shown = [&](MainWindow& w) {
            window = true;
            close_soon(w);
        };
        QCOMPARE(run_startup(options), 0);
        QCOMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("首次使用设置软件登录密码"));
        QVERIFY(!window);
    }

    void failure_is_logged_and_shown_data() {
        QTest::addColumn<bool>("log_configured");
        QTest::newRow("database cannot be opened") << true;
        QTest::newRow("runtime folder cannot be created") << false;
    }
    void failure_is_logged_and_shown() {
        QFETCH(bool, log_configured);
        const QString base = fresh_base(log_configured ? QStringLiteral("bad-db") : QStringLiteral("bad-base"));
        StartupOptions options;
        if (log_configured) {
            // The database's folder is a regular file.
            test::write_file(base + QStringLiteral("/blocker"), "x");
            options.db_path = base + QStringLiteral("/blocker/quarvane.db");
        } else {
            // The base folder itself is a regular file, so not even the log can be opened.
            test::write_file(base, "x");
        }
        prompts::Recorder prompts;
        QCOMPARE(run_startup(options), 1);

        QCOMPARE(prompts.requests.size(), 1);
        const prompts::Request& box = prompts.requests.first();
        QCOMPARE(box.kind, prompts::Kind::Critical);
        QCOMPARE(box.title, QStringLiteral("启动失败"));
        QVERIFY(!box.text.isEmpty());
        QVERIFY(!box.parent);
        if (log_configured) {
            const QString log = read_text(settings::LOG_FILE());
            // The box names the cause in Chinese; the log keeps SQLite's own text.
            QCOMPARE(box.text, QStringLiteral("无法打开资料库文件"));
            QVERIFY2(log.contains(QStringLiteral("[ERROR] main - Application startup failed\nunable to open database file")),
                     qPrintable(log));
        }
    }

    void failure_in_an_event_handler_is_caught_and_reported() {
        auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
        QVERIFY(app);
        const QString log_file = environment.filePath(QStringLiteral("handler.log"));
        logging::configure_logging_to(log_file);
        QStringList reported;
        app->failure_reporter = [&](const QString& message) { reported << message; };

        // A posted event whose handler throws, and a button whose slot throws.
        Thrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::sendPostedEvents(&thrower);
        {
            // Qt's Gui and Widgets libraries are built without exception support: a failure thrown
            // through QApplication::notify skips the destructors of the event copies Qt made on the
            // way (a few dozen bytes per failure, the button's own records among what they held).
            // That is the known price of the guard, not a leak of the program's own.
            const test::LeakCheckPaused throwing_through_qt;
            QPushButton button;
            QObject::connect(&button, &QPushButton::clicked, [] { throw Refusal(QStringLiteral("按钮出错")); });
            button.show();
            QTest::mouseClick(&button, Qt::LeftButton);
            // The program goes on: the objects still take events.
            QTest::mouseClick(&button, Qt::LeftButton);
        }
        app->failure_reporter = nullptr;

        QCOMPARE(reported, (QStringList{QStringLiteral("处理事件时出错"), QStringLiteral("按钮出错"),
                                        QStringLiteral("按钮出错")}));
        const QString log = read_text(log_file);
        QCOMPARE(log.count(QStringLiteral("[ERROR] main - Unhandled failure in an event handler")), 3);
        QVERIFY(log.contains(QStringLiteral("处理事件时出错")));
    }
};

int main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
