// The idle lock: the stored period and its conversion, which events count as activity, the
// countdown (with minutes shortened to milliseconds), the lock screen's texts and refusals, that
// nothing behind the lock can be used by any route, leaving from the lock, and a lock that falls
// due while a folder is being scanned.

#include "app/services/auth_service.h"
#include "app/services/indexing_service.h"
#include "app/ui/dialogs/login_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/lock/idle_lock.h"
#include "app/ui/lock/idle_lock_dialog.h"
#include "app/ui/lock/idle_lock_period.h"
#include "ui/window_test_support.h"
#include "app/ui/results/result_table_widget.h"
#include "app/ui/startup.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cmath>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace veskar;
using namespace veskar::ui;

namespace {

const QString PASSWORD = QStringLiteral("secret");
// The status label tells the two ways of locking apart: this text follows the countdown running
// out, the next one the lock button in the header.
const QString IDLE_MESSAGE = QStringLiteral("软件已自动锁定，请输入密码继续");
const QString MANUAL_MESSAGE = QStringLiteral("软件已手动锁定，请输入密码继续");

// Stores the idle period, or removes it when given an invalid QVariant, so that the default
// applies.
void store_minutes(const QVariant& value) {
    QSettings store(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
    if (value.isValid()) store.setValue(settings::IDLE_LOCK_MINUTES_KEY, value);
    else store.remove(settings::IDLE_LOCK_MINUTES_KEY);
    // Writes the value out at once instead of leaving it to a later event loop pass.
    store.sync();
}

// Presses a button the way assistive technology does: through its accessibility action, which Qt
// runs even when a modal dialog blocks the button's window.
void accessible_press(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // A failure here is recorded but returns from this helper only; the calling test goes on.
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Without the wait, a caller checking that nothing ran would look before the click could have
    // arrived.
    QTest::qWait(250);  // a press clicks about 100 ms later
}

// Runs the lock screen for real (modally) and works it from inside its own event loop.
prompts::Answer run_lock(const prompts::Request& request, const std::function<void(IdleLockDialog&)>& work) {
    prompts::Answer answer;
    auto* dialog = qobject_cast<IdleLockDialog*>(request.dialog.data());
    if (!dialog) return answer;  // message boxes: the default answer
    // Queued before exec(), so it fires once the dialog's own loop is running. The dialog is the
    // timer's context object, so the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [dialog, work] {
        work(*dialog);
        // A failed check must not leave the nested loop running.
        if (dialog->isVisible()) dialog->done(QDialog::Rejected);
    });
    // Blocks until work, or the fallback above, has closed the dialog.
    answer.result = dialog->exec();
    return answer;
}

void type_and_unlock(IdleLockDialog& dialog, const QString& password) {
    // A screen reader names the field it types into.
    QCOMPARE(dialog.password_input->accessibleName(), QStringLiteral("登录密码"));
    dialog.password_input->setText(password);
    QTest::mouseClick(dialog.unlock_button, Qt::LeftButton);
}

// Every text the accessibility tree under iface exposes (names, values, descriptions).
void accessible_texts(QAccessibleInterface* iface, QStringList& out, int depth = 0) {
    // The depth limit ends the walk even if the tree is very deep or leads back to itself.
    if (!iface || depth > 40) return;
    for (const QAccessible::Text which : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        if (const QString text = iface->text(which); !text.isEmpty()) out.append(text);
    for (int i = 0; i < iface->childCount(); ++i) accessible_texts(iface->child(i), out, depth + 1);
}

}  // namespace

// One catalogue and one signed-in user serve all the tests, while each test that needs a window
// makes its own. Files indexed by one test stay for the later ones, so counts are taken relative
// to a starting value where they matter. Dialogs go through prompts::Recorder: its responder gets
// the request and either works the lock screen or returns a default answer. A lock therefore runs
// to its end inside the call or timer that caused it.
class TestIdleLock : public QObject {
    Q_OBJECT
    QTemporaryDir environment;
    std::unique_ptr<test::TempCatalogue> catalogue;
    // Filled by initTestCase; make_window dereferences it without a check.
    std::optional<User> user;

    // The window works with the catalogue's services, so it has to be gone before cleanupTestCase
    // resets the catalogue. Holding it in a local unique_ptr ensures that, also when a check
    // returns early.
    std::unique_ptr<MainWindow> make_window() {
        Application& app = *catalogue->app;
        auto window = std::make_unique<MainWindow>(*user, *app.auth_service, *app.indexing_service,
                                                   *app.recent_activity_service, *app.file_action_service);
        window->show();
        return window;
    }

private Q_SLOTS:
    void initTestCase() {
        test::isolate_environment(environment);
        // Gives Qt a temporary directory of the test's own on Unix, so that files of other
        // programs do not disturb the before and after listing in the refusals test.
        qputenv("TMPDIR", QFile::encodeName(environment.filePath(QStringLiteral("tmp"))));
        QDir().mkpath(environment.filePath(QStringLiteral("tmp")));
        catalogue = std::make_unique<test::TempCatalogue>();
        AuthService& auth = *catalogue->app->auth_service;
        // A fresh catalogue has an initial user that still needs a password, so the optional holds
        // a value here.
        const User admin = *auth.initial_setup_user();
        auth.change_password(admin.id, PASSWORD, PASSWORD);
        // Signs in after the password change, so that the user kept for the windows comes from a
        // normal authentication with the password the unlocks will use.
        user = auth.authenticate(QStringLiteral("admin"), PASSWORD);
    }
    // Closes the catalogue while the application object and the temporary environment still exist,
    // rather than in the destructor of the test object.
    void cleanupTestCase() { catalogue.reset(); }
    // Each test starts with no stored period, which means five minutes, and with no saved window
    // geometry.
    void init() { test::clear_settings(); }

    // The rows follow three rules: what cannot be read as a number gives the default of five
    // minutes, anything below one minute is raised to one, and a product too large for an int is
    // held at INT_MAX.
    void conversion_rules_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected_ms");
        QTest::newRow("nothing stored") << QVariant() << 5 * 60000;
        QTest::newRow("10") << QVariant(10) << 10 * 60000;
        QTest::newRow("10 as the settings file gives it") << QVariant(QStringLiteral("10")) << 10 * 60000;
        QTest::newRow("blanks around") << QVariant(QStringLiteral(" 15 ")) << 15 * 60000;
        QTest::newRow("0") << QVariant(0) << 60000;
        QTest::newRow("-3") << QVariant(-3) << 60000;
        QTest::newRow("-3 as text") << QVariant(QStringLiteral("-3")) << 60000;
        QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << 5 * 60000;
        // As text, 7.5 is no whole number and falls back to the default; the same value stored as
        // a number, in the next row, is cut to 7.
        QTest::newRow("7.5 as text") << QVariant(QStringLiteral("7.5")) << 5 * 60000;
        QTest::newRow("7.5 as a number") << QVariant(7.5) << 7 * 60000;
        QTest::newRow("a list") << QVariant(QStringList{QStringLiteral("5"), QStringLiteral("10")}) << 5 * 60000;
        // 35791 * 60000 = 2147460000 still fits below INT_MAX, 2147483647. One minute more gives
        // 2147520000, which does not.
        QTest::newRow("largest that fits") << QVariant(35791) << 35791 * 60000;
        QTest::newRow("one more is clamped") << QVariant(35792) << INT_MAX;
        // Digits beyond the 64-bit range still count as a number, so the result is the upper limit
        // and not the default.
        QTest::newRow("huge text is clamped") << QVariant(QStringLiteral("99999999999999999999")) << INT_MAX;
        QTest::newRow("huge number is clamped") << QVariant(1e30) << INT_MAX;
        QTest::newRow("not a number") << QVariant(std::nan("")) << 5 * 60000;
    }
    void conversion_rules() {
        QFETCH(QVariant, stored);
        QFETCH(int, expected_ms);
        QCOMPARE(idle_lock_interval_ms(stored), expected_ms);
    }

    void the_window_reads_the_stored_period_afresh() {
        auto window = make_window();
        QCOMPARE(window->_idle_lock_interval_ms(), 5 * 60000);
        QCOMPARE(window->idle_lock().timer().interval(), 5 * 60000);  // started by the constructor
        QVERIFY(window->idle_lock().timer().isActive());
        // Storing a value does not touch the running timer. The getter sees it at once, but the
        // timer takes it over when the countdown is next restarted, as below.
        store_minutes(10);
        QCOMPARE(window->_idle_lock_interval_ms(), 10 * 60000);
        store_minutes(QStringLiteral("abc"));
        QCOMPARE(window->_idle_lock_interval_ms(), 5 * 60000);
        // 100000 minutes are 6000000000 ms, far more than the int a QTimer takes.
        store_minutes(100000);
        window->_reset_idle_lock_timer();
        QCOMPARE(window->idle_lock().timer().interval(), INT_MAX);  // clamped, not wrapped
    }

    // A value written into the settings file by another program (or an editor) while the
    // window runs counts from the next restart of the countdown.
    void a_period_written_by_another_program_counts() {
        auto window = make_window();
        // This first read makes the process load its settings before the value changes from
        // outside, so the last check shows that a later read notices the change.
        QCOMPARE(window->_idle_lock_interval_ms(), 5 * 60000);
#ifdef Q_OS_WIN
        // The store is the registry there: another program writes the value as text.
        const wchar_t minutes[] = L"12";
        // sizeof counts bytes including the closing null character, as REG_SZ data requires.
        QCOMPARE(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Veskar\\VeskarDataManager\\security",
                                 L"idleLockMinutes", REG_SZ, minutes, sizeof minutes),
                 LONG(ERROR_SUCCESS));
#else
        const QString path = QSettings(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION).fileName();
        QTest::qWait(20);  // a later modification time than the file's last write
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        // Replaces the whole file, so the group and key written below must spell out the path of
        // the stored setting exactly.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[security]\nidleLockMinutes=12\n");
        file.close();
#endif
        QCOMPARE(window->_idle_lock_interval_ms(), 12 * 60000);
    }

    void activity_events_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("activity");
        // Event types travel through the table as int and are turned back into QEvent::Type by the
        // test.
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonDblClick, QEvent::MouseMove, QEvent::Wheel,
                                        QEvent::DragEnter, QEvent::DragMove, QEvent::Drop})
            QTest::addRow("counts %d", int(type)) << int(type) << true;
        for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::HoverMove, QEvent::HoverEnter, QEvent::Enter,
                                        QEvent::Leave, QEvent::FocusIn, QEvent::WindowActivate, QEvent::Timer,
                                        QEvent::ShortcutOverride, QEvent::DragLeave, QEvent::TouchBegin})
            QTest::addRow("ignored %d", int(type)) << int(type) << false;
    }
    void activity_events() {
        QFETCH(int, type);
        QFETCH(bool, activity);
        auto window = make_window();
        // A bare QEvent carries nothing but its type, so the decision must not depend on a
        // position or a key. The braces matter: with parentheses this line would declare a
        // function.
        QEvent event{QEvent::Type(type)};
        QCOMPARE(window->_is_user_activity_event(&event), activity);
        // Nothing counts while the lock screen is up.
        prompts::Recorder prompts;
        bool counted_while_locked = true;
        prompts.responder = [&](const prompts::Request& request) {
            // Asked at the moment the lock screen is requested, before its loop starts, so the
            // lock must already be flagged as active by then.
            counted_while_locked = window->_is_user_activity_event(&event);
            return run_lock(request, [](IdleLockDialog& dialog) { type_and_unlock(dialog, PASSWORD); });
        };
        // Returns only after the responder has unlocked, so the checks below see the state after
        // the lock.
        window->_lock_now();
        QCOMPARE(prompts.requests.size(), 1);
        QVERIFY(!counted_while_locked);
        QCOMPARE(window->_is_user_activity_event(&event), activity);
    }

    void activity_in_another_window_restarts_the_countdown() {
        auto window = make_window();
        window->idle_lock().set_minute_ms(400);  // one "minute" of 400 ms
        store_minutes(1);
        // The constructor has already started a countdown with the normal minute; the restart
        // applies the shortened one, 1 * 400 ms.
        window->_reset_idle_lock_timer();
        // It has no parent and no link to the main window, so its events count only if they are
        // watched for the whole application.
        QWidget other;  // any other top-level window of the program
        other.resize(200, 100);
        other.show();

        QTest::qWait(200);
        // About 200 of the 400 ms are left; the extra 20 allow for a coarse timer. This also shows
        // that showing the other window did not restart the countdown.
        QVERIFY(window->idle_lock().timer().remainingTime() <= 220);
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(other.mapToGlobal(QPoint(5, 5))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // Delivered before sendEvent returns, so the countdown must be back near 400 ms at the
        // next line.
        QApplication::sendEvent(&other, &move);
        QVERIFY(window->idle_lock().timer().remainingTime() > 300);

        // Releasing a key, hovering and focus changes are no activity; a key press is.
        QTest::qWait(200);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&other, &release);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&other, &enter);
        // Had the release or the enter event counted, close to 400 ms would remain here instead of
        // about 200.
        QVERIFY(window->idle_lock().timer().remainingTime() <= 220);
        QTest::keyPress(&other, Qt::Key_A);
        QVERIFY(window->idle_lock().timer().remainingTime() > 300);
        // No Recorder is installed in this test, so the short countdown must not be left to run
        // out and open a lock screen.
        window->idle_lock().timer().stop();
    }

    void idle_timeout_locks_and_an_unlock_starts_a_full_period() {
        auto window = make_window();
        window->idle_lock().set_minute_ms(30);
        store_minutes(0);  // raised to one "minute": 30 ms
        prompts::Recorder prompts;
        QString status_while_locked;
        bool counting_while_locked = true;
        bool flagged_while_locked = false;
        // Works the dialog directly, without exec(): the clicks are handled synchronously, and the
        // result is read from the dialog afterwards.
        prompts.responder = [&](const prompts::Request& request) {
            prompts::Answer answer;
            auto* dialog = qobject_cast<IdleLockDialog*>(request.dialog.data());
            if (!dialog) return answer;
            status_while_locked = window->status_label->text();
            // The flag must be set before the dialog is requested, as other parts of the window
            // ask it while the lock is up.
            flagged_while_locked = window->idle_lock().active();
            // Input while locked does not restart the stopped countdown.
            QTest::keyClick(dialog->password_input, Qt::Key_X);
            QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &move);
            counting_while_locked = window->idle_lock().timer().isActive();
            // With a minute of 30 ms this makes 30 seconds: clearly different from the first
            // period, and long enough that no second lock comes during the checks below.
            store_minutes(1000);  // the next period is read afresh after the unlock
            type_and_unlock(*dialog, PASSWORD);
            answer.result = dialog->result();
            return answer;
        };
        window->_reset_idle_lock_timer();
        // Runs the event loop until the countdown fires. The lock and the unlock both happen
        // inside that timer call, so everything after this line sees the unlocked window.
        QTRY_COMPARE(prompts.requests.size(), 1);
        QCOMPARE(prompts.requests.first().title, QStringLiteral("Veskar资料管家 - 已锁定"));
        QCOMPARE(status_while_locked, IDLE_MESSAGE);
        QVERIFY(!counting_while_locked);
        QVERIFY(flagged_while_locked);
        QCOMPARE(window->status_label->text(), QStringLiteral("已解锁"));
        QVERIFY(!window->idle_lock().active());
        QVERIFY(window->idle_lock().timer().isActive());
        // 1000 stored minutes of 30 ms each; the 30 ms period from before the lock would show that
        // the setting was not read again.
        QCOMPARE(window->idle_lock().timer().interval(), 1000 * 30);
        QVERIFY(window->centralWidget()->isEnabled());
    }

    void lock_screen_layout_and_texts() {
        IdleLockDialog dialog(*catalogue->app->auth_service, *user);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Veskar资料管家 - 已锁定"));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        // expandedTo takes the larger value in each direction, so this holds when the minimum is
        // at least 560 by 360 and does not demand that exact size.
        QCOMPARE(dialog.minimumSize().expandedTo(QSize(560, 360)), dialog.minimumSize());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("authTitle"))->text(), QStringLiteral("软件已锁定"));
        auto* subtitle = dialog.findChild<QLabel*>(QStringLiteral("authSubtitle"));
        QCOMPARE(subtitle->text(), QStringLiteral("为了保护本地资料，请输入当前账号密码后继续使用。"));
        QVERIFY(subtitle->wordWrap());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("userLabel"))->text(), QStringLiteral("当前用户：admin"));
        QCOMPARE(dialog.password_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.password_input->placeholderText(), QStringLiteral("请输入登录密码"));
        QCOMPARE(dialog.exit_button->text(), QStringLiteral("退出软件"));
        QCOMPARE(dialog.exit_button->objectName(), QStringLiteral("secondaryButton"));
        QCOMPARE(dialog.unlock_button->text(), QStringLiteral("解锁并继续"));
        QCOMPARE(dialog.unlock_button->objectName(), QStringLiteral("primaryButton"));
        // The exit button sits left of the unlock button, both at the right of the card.
        dialog.show();
        // Positions and focus are settled only once the dialog is laid out and shown, so the
        // remaining checks must come after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.exit_button->geometry().right() < dialog.unlock_button->geometry().left());
        QVERIFY(dialog.password_input->hasFocus());
        QVERIFY(dialog.findChild<QFrame*>(QStringLiteral("authHero"))->geometry().bottom() <
                dialog.findChild<QFrame*>(QStringLiteral("authCard"))->geometry().top());
    }

    // Wrong passwords at the lock count as at sign-in: after three in a row the next unlock waits,
    // refused with the time to wait even when the password is right.
    void unlock_waits_after_wrong_passwords() {
        AuthService& auth = *catalogue->app->auth_service;
        qint64 now = 0;
        // The throttle now reads its milliseconds from a local variable, so the test moves time by
        // changing it and never has to sleep.
        auth.throttle.set_clock([&now] { return now; });
        // The catalogue serves the other tests too: they get the real clock and no count back.
        const auto restore = qScopeGuard([&auth] {
            auth.throttle.set_clock({});
            auth.throttle.record_success();
        });
        IdleLockDialog dialog(auth, *user);
        dialog.show();
        prompts::Recorder prompts;
        // Each wrong password brings one warning, which the Recorder answers by default. The right
        // password that follows is refused as well, hence four requests.
        for (int i = 0; i < 3; ++i) type_and_unlock(dialog, QStringLiteral("wrong"));
        type_and_unlock(dialog, PASSWORD);
        QCOMPARE(prompts.requests.size(), 4);
        QCOMPARE(prompts.requests.last().title, QStringLiteral("解锁失败"));
        QCOMPARE(prompts.requests.last().text, QStringLiteral("密码错误次数过多，请 1 秒后再试。"));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.password_input->text().isEmpty());
        // Exactly the second named in the message: at 1000 ms the wait is over, and the unlock
        // goes through without a fifth prompt.
        now += 1000;
        type_and_unlock(dialog, PASSWORD);
        QCOMPARE(prompts.requests.size(), 4);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void refusals_keep_the_lock_open_and_nothing_behind_it_can_be_used() {
        for (int i = 0; i < 2; ++i) test::write_file(catalogue->dir.filePath(QStringLiteral("rows/row_%1.txt").arg(i)), "x");
        // Two rows are needed: the first is selected when the window opens, and the second serves
        // as the target for a selection from outside.
        catalogue->app->indexing_service->index_directory(catalogue->dir.filePath(QStringLiteral("rows")));
        auto window = make_window();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->_selected_result_rows(), QList<int>{0});
        // Another window of the program, open when the lock comes.
        QPushButton other(QStringLiteral("其他窗口"));
        int other_clicks = 0;
        connect(&other, &QPushButton::clicked, [&] { ++other_clicks; });
        other.show();
        // Taken before the lock, to be compared after it: a window action that got through could
        // leave a temporary file behind.
        const QStringList temporary_before = QDir(QDir::tempPath()).entryList(QDir::Files);

        prompts::Recorder prompts;
        QStringList warnings;
        QStringList checks;  // what went wrong inside the lock's loop
        // Collects failures by name instead of using QVERIFY, which would leave only the lambda
        // and skip the steps that unlock. The list is checked once the lock has ended.
        const auto check = [&](bool ok, const QString& what) {
            if (!ok) checks << what;
        };
        prompts.responder = [&](const prompts::Request& request) {
            // The refusals arrive while the lock's own loop is running, so this responder is
            // entered again from inside run_lock. Warnings are noted and answered at once.
            if (request.kind == prompts::Kind::Warning) {
                warnings << request.title + QLatin1Char('|') + request.text;
                return prompts::Answer();
            }
            return run_lock(request, [&](IdleLockDialog& dialog) {
                check(window->status_label->text() == MANUAL_MESSAGE, QStringLiteral("manual message"));
                check(QApplication::activeModalWidget() == &dialog, QStringLiteral("lock is the modal window"));

                // Enter with an empty field, then a wrong password by the button: refused, the
                // field emptied with the focus kept, the lock still open.
                QTest::keyClick(dialog.password_input, Qt::Key_Return);
                check(dialog.isVisible() && dialog.password_input->text().isEmpty(), QStringLiteral("empty"));
                dialog.password_input->setText(QStringLiteral("wrong"));
                QTest::mouseClick(dialog.unlock_button, Qt::LeftButton);
                check(dialog.isVisible() && dialog.password_input->text().isEmpty(), QStringLiteral("wrong"));
                check(dialog.focusWidget() == dialog.password_input, QStringLiteral("focus"));

                // Behind the lock: mouse clicks are blocked, and accessibility presses on the
                // window's buttons or on any other window's buttons run nothing.
                QTest::mouseClick(window->new_text_button, Qt::LeftButton);
                accessible_press(window->new_text_button);
                // A press that got through here would ask for a second lock on top of the first.
                accessible_press(window->header_lock_button);
                accessible_press(&other);
                check(other_clicks == 0, QStringLiteral("other window pressed"));
                // Assistive programs can also write into fields, disabled or not.
                QAccessibleInterface* field = QAccessible::queryAccessibleInterface(window->search_edit);
                // The write may reach the field in spite of the lock; what counts is that no
                // search runs now and that the text is gone after the unlock.
                field->setText(QAccessible::Value, QStringLiteral("zzz"));
                if (QAccessibleEditableTextInterface* editable = field->editableTextInterface())
                    editable->insertText(0, QStringLiteral("y"));
                // ... and select rows of lists and tables.
                QAccessible::queryAccessibleInterface(window->table)->tableInterface()->selectRow(1);
                // The first row was selected before the lock; if the selection from outside had
                // worked, row 1 would be in the list too.
                check(window->_selected_result_rows() == QList<int>{0}, QStringLiteral("selection changed"));
                check(window->status_label->text() == MANUAL_MESSAGE, QStringLiteral("a window action ran"));

                dialog.password_input->setText(PASSWORD);
                // The Enter key of the number pad, which Qt reports as a different key from the
                // Return used above; both must unlock.
                QTest::keyClick(dialog.password_input, Qt::Key_Enter);
            });
        };
        QTest::mouseClick(window->header_lock_button, Qt::LeftButton);

        // Comes first, so that a step that went wrong inside the lock is named before the more
        // general comparisons fail.
        QVERIFY2(checks.isEmpty(), qPrintable(checks.join(QStringLiteral(", "))));
        QCOMPARE(warnings, (QStringList{QStringLiteral("解锁失败|用户名和密码不能为空。"),
                                        QStringLiteral("解锁失败|用户不存在或密码错误。")}));
        QCOMPARE(window->status_label->text(), QStringLiteral("已解锁"));
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files), temporary_before);
        QCOMPARE(window->search_edit->text(), QString());  // what was written behind the lock is undone
        QVERIFY(window->isVisible());
        // Everything works again, by the same routes.
        QVERIFY(window->centralWidget()->isEnabled() && other.isEnabled());
        // The same press that did nothing behind the lock now clicks, which shows that the earlier
        // count of zero came from the lock and not from a press that has no effect.
        accessible_press(&other);
        QCOMPARE(other_clicks, 1);
        QAccessible::queryAccessibleInterface(window->table)->tableInterface()->selectRow(1);
        // Selecting through accessibility adds to the selection, so row 0 stays and row 1 joins
        // it.
        QCOMPARE(window->_selected_result_rows(), (QList<int>{0, 1}));
        QAccessible::queryAccessibleInterface(window->search_edit)->setText(QAccessible::Value, QStringLiteral("zzz"));
        // The text now sets off a search, and no file matches it. Behind the lock the same write
        // left the status label unchanged.
        QCOMPARE(window->status_label->text(), QStringLiteral("找到 0 个文件"));
    }

    // Behind the lock the window shows none of the catalogue, on screen or to an assistive program;
    // the unlock gives it back as it was left.
    void the_lock_shows_nothing_of_the_catalogue() {
        const QString folder = catalogue->dir.filePath(QStringLiteral("secret"));
        // Enough rows that the table has to scroll, with a marker in each name that can be
        // searched for in the exposed texts.
        for (int i = 0; i < 60; ++i) test::write_file(folder + QStringLiteral("/机密合同_%1.txt").arg(i), "x");
        catalogue->app->indexing_service->index_directory(folder);
        auto window = make_window();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->search_edit->setText(QStringLiteral("机密"));
        // Kept to find out later whether the unlock brings back this very widget or another one in
        // its place.
        QWidget* content = window->centralWidget();
        window->table->selectRow(40);
        window->table->scrollTo(window->table->model()->index(40, 0));
        const int scrolled = window->table->verticalScrollBar()->value();
        // With the table at the top, finding it there again after the unlock would prove nothing.
        QVERIFY(scrolled > 0);
        const QList<int> selected = window->_selected_result_rows();

        QStringList seen;
        bool content_shown = true;
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            return run_lock(request, [&](IdleLockDialog& dialog) {
                // Starts at the main window and not at the dialog, and runs while the lock is
                // open, so it collects what an assistive program could read at that time.
                accessible_texts(QAccessible::queryAccessibleInterface(window.get()), seen);
                // Hiding the content is not enough: while locked, the window must also have some
                // other central widget.
                content_shown = content->isVisible() || window->centralWidget() == content;
                type_and_unlock(dialog, PASSWORD);
            });
        };
        QTest::mouseClick(window->header_lock_button, Qt::LeftButton);

        QVERIFY(!content_shown);
        // An empty list would let the loop below pass without checking anything.
        QVERIFY(!seen.isEmpty());  // the window itself is still there
        for (const QString& text : std::as_const(seen)) {
            QVERIFY2(!text.contains(QStringLiteral("机密")), qPrintable(text));
            QVERIFY2(!text.contains(folder), qPrintable(text));
        }
        // The same object returns, which is how the search text, the selection and the scroll
        // position survive the lock.
        QCOMPARE(window->centralWidget(), content);
        QVERIFY(content->isVisible());
        QCOMPARE(window->search_edit->text(), QStringLiteral("机密"));
        QCOMPARE(window->_selected_result_rows(), selected);
        QCOMPARE(window->table->verticalScrollBar()->value(), scrolled);
        QCOMPARE(window->status_label->text(), QStringLiteral("已解锁"));
    }

    // The test picks its steps from the start and the end of these words: "wrong then button"
    // first tries a wrong password and then, by its ending, uses the exit button like the first
    // row.
    void leaving_closes_the_window_and_saves_its_layout_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("exit button") << QStringLiteral("button");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("close");
        QTest::newRow("Enter on a wrong password, then the exit button") << QStringLiteral("wrong then button");
    }
    void leaving_closes_the_window_and_saves_its_layout() {
        QFETCH(QString, how);
        auto window = make_window();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Makes sure that the geometry found at the end was saved by leaving and was not there
        // before.
        QVERIFY(!test::stored_setting(QStringLiteral("mainWindow/geometry")).isValid());
        prompts::Recorder prompts;
        // Neither Accepted nor Rejected, so a lock that never opened is told apart from one that
        // was left.
        int lock_results = -1;
        prompts.responder = [&](const prompts::Request& request) {
            prompts::Answer answer = run_lock(request, [&](IdleLockDialog& dialog) {
                if (how.startsWith(QLatin1String("wrong"))) {
                    dialog.password_input->setText(QStringLiteral("wrong"));
                    QTest::keyClick(dialog.password_input, Qt::Key_Return);
                    if (!dialog.isVisible()) return;  // Enter must not leave
                }
                if (how.endsWith(QLatin1String("button"))) QTest::mouseClick(dialog.exit_button, Qt::LeftButton);
                else if (how == QLatin1String("escape")) QTest::keyClick(&dialog, Qt::Key_Escape);
                else dialog.close();
            });
            // The wrong password brings a warning through this same responder; its default answer
            // must not be taken for the result of the lock.
            if (request.kind == prompts::Kind::Dialog) lock_results = answer.result;
            return answer;
        };
        window->_lock_now();
        QCOMPARE(lock_results, int(QDialog::Rejected));
        QVERIFY(!window->isVisible());
        QVERIFY(!window->idle_lock().active());
        // The window is closed but still exists, so a running countdown could lock it again.
        QVERIFY(!window->idle_lock().timer().isActive());
        // Leaving from the lock has to go through the normal closing of the window, which stores
        // the layout.
        QVERIFY(test::stored_setting(QStringLiteral("mainWindow/geometry")).isValid());
    }

    void a_lock_during_a_scan_waits_for_the_scan_to_end() {
        // A scan that lets events run, as the progress dialog does: the countdown fires inside it.
        const QString folder = catalogue->dir.filePath(QStringLiteral("scanned"));
        for (int i = 0; i < 120; ++i) test::write_file(folder + QStringLiteral("/note_%1.txt").arg(i), "text");
        auto window = make_window();
        // With one stored minute the countdown lasts 1 ms, so it is sure to run out during the
        // scan.
        window->idle_lock().set_minute_ms(1);
        store_minutes(1);
        // Earlier tests have left files in the shared catalogue, so this test counts only what is
        // added from here on.
        const qsizetype already = catalogue->app->indexing_service->search_files().size();
        const auto catalogued = [&] { return catalogue->app->indexing_service->search_files().size(); };
        prompts::Recorder prompts;
        qsizetype catalogued_when_locked = -1;
        prompts.responder = [&](const prompts::Request& request) {
            // Read before the dialog opens, so it shows how much of the scan was in the catalogue
            // at the moment of locking.
            catalogued_when_locked = catalogued() - already;
            return run_lock(request, [](IdleLockDialog& dialog) { QTest::mouseClick(dialog.exit_button, Qt::LeftButton); });
        };
        window->_reset_idle_lock_timer();
        std::int64_t indexed = 0;
        {
            // Holds the lock back for as long as this object lives. The enclosing block ends its
            // life right after the scan, and the checks inside the block must see the lock still
            // waiting.
            const ScanLockDeferral deferral(window->idle_lock());
            // The progress callback sleeps longer than the countdown lasts and then handles
            // events, so the timeout is delivered in the middle of the scan.
            indexed = catalogue->app->indexing_service->index_directory(folder, false, std::nullopt, [](std::int64_t, const QString&) {
                QThread::msleep(3);
                QCoreApplication::processEvents();
            });
            // The countdown ran out during the scan; the lock waits.
            QVERIFY(prompts.requests.isEmpty());
            QVERIFY(!window->idle_lock().active());
            // The due lock is remembered by its message, so the lock that follows can still tell
            // the user it came from idleness.
            QCOMPARE(window->idle_lock().deferred_message(), IDLE_MESSAGE);
        }
        QCOMPARE(indexed, 120);
        // The lock opens once the deferral is gone; the wait allows for it coming through the
        // event loop.
        QTRY_COMPARE(prompts.requests.size(), 1);
        // The scan had committed all its files before the lock opened; leaving closed the window.
        QCOMPARE(catalogued_when_locked, 120);
        QVERIFY(!window->isVisible());
        // Leaving from the lock must not take back what the scan had stored.
        QCOMPARE(catalogued() - already, 120);
    }

    void leaving_from_the_lock_ends_the_program_with_code_zero() {
        // The whole program: sign in, the idle countdown (shortened) locks, the user leaves.
        settings::set_base_dir(environment.filePath(QStringLiteral("program")));
        {
            // Prepares the data in an application object of its own, which the block destroys
            // before run_startup builds another on the same base directory.
            const auto app = build_application(QString(), false);
            const User admin = *app->auth_service->initial_setup_user();
            app->auth_service->change_password(admin.id, PASSWORD, PASSWORD);
        }
        prompts::Recorder prompts;
        prompts.responder = [&](const prompts::Request& request) {
            prompts::Answer answer;
            // The sign-in dialog is worked without exec(), as the click sets its result
            // synchronously. Other requests go to run_lock, which answers anything but a lock
            // screen by default.
            if (auto* login = qobject_cast<LoginDialog*>(request.dialog.data())) {
                login->password_input->setText(PASSWORD);
                QTest::mouseClick(login->login_button, Qt::LeftButton);
                answer.result = login->result();
                return answer;
            }
            return run_lock(request, [](IdleLockDialog& dialog) { QTest::mouseClick(dialog.exit_button, Qt::LeftButton); });
        };
        // Used afterwards only to tell that a window was shown; the window belongs to run_startup,
        // so the pointer must not be followed once that has returned.
        MainWindow* shown = nullptr;
        StartupOptions options;
        options.configure_log = false;
        options.on_window_shown = [&](MainWindow& window) {
            shown = &window;
            window.idle_lock().set_minute_ms(20);
            // The constructor has already begun a countdown of real minutes. Nothing is stored, so
            // the restart gives 5 * 20 = 100 ms.
            window._reset_idle_lock_timer();
        };
        // Runs the program from sign-in to exit and returns its exit code, so the checks below
        // look at a finished run.
        QCOMPARE(run_startup(options), 0);
        QVERIFY(shown);
        // The exact list also rules out any further prompt, such as a question before closing or a
        // second sign-in.
        QCOMPARE(prompts.titles(), (QStringList{QStringLiteral("Veskar资料管家 - 登录"), QStringLiteral("Veskar资料管家 - 已锁定")}));
        QVERIFY(test::stored_setting(QStringLiteral("mainWindow/geometry")).isValid());
    }
};

QTEST_MAIN(TestIdleLock)
#include "test_idle_lock.moc"
