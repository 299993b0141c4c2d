/*
 * Drives the first-run password dialog and the sign-in dialog with typed text, clicks and keys,
 * then checks the dialog itself, the message boxes it asked for and what was stored. Each test
 * builds its own TempCatalogue, whose application supplies the services handed to the dialogs, so
 * a password set in one test does not reach the next. Stored settings live outside the catalogue
 * and are cleared separately before each test. A prompts::Recorder has to exist before the action
 * that may raise a box, because the assertions read its list of requests. Dialogs are shown with
 * show() and not exec(), so control comes back to the test and result() can be read right after
 * the click or key.
 */
#include "app/repositories/user_repository.h"
#include "app/services/auth_service.h"
#include "app/services/session_service.h"
#include "app/ui/dialogs/change_password_dialog.h"
#include "app/ui/dialogs/login_dialog.h"
#include "app/ui/dialogs/prompts.h"
#include "support/test_support.h"
#include "ui/ui_test_support.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace veskar;
using namespace veskar::ui;
using veskar::test::TempCatalogue;

namespace {

// Takes the user from initial_setup_user(), which is empty once the first-run dialog has been
// accepted, so call this while the password is still to be chosen. An empty result ends the whole
// test process through qFatal instead of failing one test.
User admin_user(TempCatalogue& catalogue) {
    const std::optional<User> user = catalogue.app->auth_service->initial_setup_user();
    if (!user) qFatal("the seeded administrator should still have to choose a password");
    return *user;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot once per row of the
// slot with the same name plus _data. The temporary folder is a member so that it lasts as long as
// the test object.
class TestAuthDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir environment;

private Q_SLOTS:
    // Runs once, before the first test, so the isolation is in place when the first dialog reads
    // or writes a setting.
    void initTestCase() { test::isolate_environment(environment); }
    // Runs before each test function and before each data row. The checks that no idle-lock period
    // is stored depend on it, since accepted dialogs in earlier rows write that key.
    void init() { test::clear_settings(); }

    // --- the first-run password dialog ---

    void password_dialog_is_built_as_specified() {
        TempCatalogue catalogue;
        ChangePasswordDialog dialog(*catalogue.app->auth_service, admin_user(catalogue));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("首次使用设置软件登录密码"));
        // Lower bounds, for the minimum as for the opening size: a layout that needs more room
        // still passes.
        QVERIFY(dialog.minimumWidth() >= 560 && dialog.minimumHeight() >= 430);
        QVERIFY(dialog.width() >= 600 && dialog.height() >= 460);
        // The labels and frames are found by object name, so renaming one in the dialog breaks
        // this test even when its text stays the same.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("authTitle"))->text(), QStringLiteral("设置软件登录密码"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("authSubtitle"))->text(),
                 QStringLiteral("欢迎使用 Veskar资料管家。为了保护资料，首次使用需要先设置软件登录密码。"));
        QVERIFY(dialog.findChild<QFrame*>(QStringLiteral("authHero")));
        QVERIFY(dialog.findChild<QFrame*>(QStringLiteral("authCard")));
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("authHint"))->wordWrap());
        QCOMPARE(dialog.password_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.confirm_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.password_input->placeholderText(), QStringLiteral("请输入新密码"));
        QCOMPARE(dialog.confirm_input->placeholderText(), QStringLiteral("再次输入新密码"));
        // The only button: there is no way to cancel.
        const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
        // The count comes first: a failed QCOMPARE leaves the test, so first() is not reached on
        // an empty list.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("保存并进入系统"));
        QCOMPARE(buttons.first()->objectName(), QStringLiteral("primaryButton"));
        // Idle-lock choices 5, 10, 15 with 5 preselected.
        QCOMPARE(dialog.idle_lock_combo->count(), 3);
        // Position and value are fixed together here. Other tests select by position, where 1
        // means 10 minutes and 2 means 15.
        const int minutes[] = {5, 10, 15};
        for (int i = 0; i < 3; ++i) {
            // The number is carried as item data and is checked apart from the visible text,
            // because the dialog's choice must be readable without parsing the label.
            QCOMPARE(dialog.idle_lock_combo->itemData(i).toInt(), minutes[i]);
            QCOMPARE(dialog.idle_lock_combo->itemText(i), QStringLiteral("%1 分钟无操作后锁定").arg(minutes[i]));
        }
        QCOMPARE(dialog.idle_lock_combo->currentData().toInt(), 5);
    }

    void first_run_saves_password_and_idle_lock_data() {
        QTest::addColumn<int>("combo_index");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("stored_minutes");
        // An index of -1 leaves the combo box untouched, so this row shows that the preselected 5
        // minutes are written even when the user chooses nothing.
        QTest::newRow("default 5 minutes") << -1 << QStringLiteral("abc") << 5;
        QTest::newRow("15 minutes") << 2 << QStringLiteral("a b") << 15;
        // Three characters are just enough. The two characters refused further down already take
        // six bytes in UTF-8, so the minimum of 3 counts characters and not bytes.
        QTest::newRow("three Chinese characters") << 1 << QStringLiteral("资料库") << 10;
    }
    void first_run_saves_password_and_idle_lock() {
        QFETCH(int, combo_index);
        QFETCH(QString, password);
        QFETCH(int, stored_minutes);
        TempCatalogue catalogue;
        AuthService& auth = *catalogue.app->auth_service;
        ChangePasswordDialog dialog(auth, admin_user(catalogue));
        dialog.show();
        // The choice is made before the click, since submitting is what writes the period along
        // with the password.
        if (combo_index >= 0) dialog.idle_lock_combo->setCurrentIndex(combo_index);
        // Typed the way a keyboard or an input method delivers it.
        test::type_text(dialog.password_input, password);
        // The second field gets its text by another route than the first. The comparison after it
        // makes sure the text arrived, so that a later mismatch message could not be blamed on the
        // input helper.
        test::commit_text(dialog.confirm_input, password);
        QCOMPARE(dialog.confirm_input->text(), password);

        prompts::Recorder prompts;
        QTest::mouseClick(dialog.submit_button, Qt::LeftButton);
        // On failure the titles of the boxes are printed, which tells which refusal got in the
        // way.
        QVERIFY2(prompts.requests.isEmpty(), qPrintable(prompts.titles().join(',')));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(test::stored_setting(settings::IDLE_LOCK_MINUTES_KEY).toInt(), stored_minutes);
        // The password is stored and the forced change is over.
        QVERIFY(!auth.initial_setup_user());
        // Signing in with the text typed above shows that the password was stored as entered, the
        // inner blank of "a b" included.
        QCOMPARE(auth.authenticate(QStringLiteral("admin"), password).username, QStringLiteral("admin"));
    }

    void refused_password_shows_message_and_keeps_fields_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        // Both fields are empty and therefore equal and also too short. The expected message fixes
        // that emptiness is reported ahead of length.
        QTest::newRow("empty") << QString() << QString() << QStringLiteral("新密码不能为空。");
        QTest::newRow("mismatch") << QStringLiteral("abc") << QStringLiteral("abd")
                                  << QStringLiteral("两次输入的新密码不一致。");
        // Two rules are broken at once, two characters and a different repeat. The expected
        // message fixes the order: length is reported before the mismatch.
        QTest::newRow("too short, also mismatched")
            << QStringLiteral("密码") << QStringLiteral("xy") << QStringLiteral("新密码长度不能少于 3 位。");
        // Keeping a default would look saved, yet the next start would ask again.
        const QString defaults = QStringLiteral("新密码不能使用软件的初始默认密码，请设置一个新的密码。");
        // Long enough and repeated correctly, so only the rule on default passwords can refuse
        // this row and the next.
        QTest::newRow("shipped default") << QStringLiteral("quill507") << QStringLiteral("quill507") << defaults;
        QTest::newRow("earlier default") << QStringLiteral("Vexor@274") << QStringLiteral("Vexor@274") << defaults;
    }
    void refused_password_shows_message_and_keeps_fields() {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        TempCatalogue catalogue;
        AuthService& auth = *catalogue.app->auth_service;
        ChangePasswordDialog dialog(auth, admin_user(catalogue));
        dialog.show();
        // A period is chosen first, so the check at the end also shows that a refused password
        // does not let the idle-lock choice be saved on its own.
        dialog.idle_lock_combo->setCurrentIndex(2);
        dialog.password_input->setText(password);
        dialog.confirm_input->setText(confirm);

        prompts::Recorder prompts;
        QTest::mouseClick(dialog.submit_button, Qt::LeftButton);
        // Exactly one box per refusal; the size is checked before first() is taken.
        QCOMPARE(prompts.requests.size(), 1);
        const prompts::Request& box = prompts.requests.first();
        QCOMPARE(box.kind, prompts::Kind::Warning);
        QCOMPARE(box.title, QStringLiteral("修改失败"));
        QCOMPARE(box.text, message);
        // The box must belong to this dialog, so the address is compared. A box with another
        // parent would not be tied to the window the user is working in.
        QCOMPARE(box.parent.data(), &dialog);
        QVERIFY(dialog.isVisible());
        // The typed text has to survive the refusal, so the user can correct one field without
        // entering both again.
        QCOMPARE(dialog.password_input->text(), password);
        QCOMPARE(dialog.confirm_input->text(), confirm);
        // Nothing written: no idle-lock period, the administrator still has to choose a password.
        QVERIFY(!test::stored_setting(settings::IDLE_LOCK_MINUTES_KEY).isValid());
        QVERIFY(auth.initial_setup_user());
    }

    // Tries three ways out: the Escape key, close() and a direct reject(). Each must leave the
    // dialog visible and raise one box, hence the count of 3 at the end; a way that passed through
    // two handlers and told the user twice would make it 4.
    void password_dialog_cannot_be_dismissed() {
        TempCatalogue catalogue;
        ChangePasswordDialog dialog(*catalogue.app->auth_service, admin_user(catalogue));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        prompts::Recorder prompts;

        QTest::keyClick(dialog.password_input, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // QWidget::close() returns false when the close event was ignored, so this checks the
        // refusal itself and the next line its visible effect.
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        dialog.reject();
        QVERIFY(dialog.isVisible());

        QCOMPARE(prompts.requests.size(), 3);
        for (const prompts::Request& box : prompts.requests) {
            QCOMPARE(box.kind, prompts::Kind::Information);
            QCOMPARE(box.title, QStringLiteral("需要设置密码"));
            QCOMPARE(box.text, QStringLiteral("请先完成密码设置，再进入系统。"));
            QCOMPARE(box.parent.data(), &dialog);
        }
        QVERIFY(!test::stored_setting(settings::IDLE_LOCK_MINUTES_KEY).isValid());
    }

    void enter_in_a_password_field_saves() {
        TempCatalogue catalogue;
        ChangePasswordDialog dialog(*catalogue.app->auth_service, admin_user(catalogue));
        dialog.show();
        // The text is set directly because only the Return key is under test here.
        dialog.password_input->setText(QStringLiteral("secret"));
        dialog.confirm_input->setText(QStringLiteral("secret"));
        prompts::Recorder prompts;
        QTest::keyClick(dialog.confirm_input, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(prompts.requests.isEmpty());
    }

    // --- the sign-in dialog ---

    void login_dialog_is_built_as_specified() {
        TempCatalogue catalogue;
        LoginDialog dialog(*catalogue.app->auth_service, *catalogue.app->session_service);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Veskar资料管家 - 登录"));
        QVERIFY(dialog.minimumWidth() >= 560 && dialog.minimumHeight() >= 390);
        QVERIFY(dialog.width() >= 600 && dialog.height() >= 420);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("authTitle"))->text(), QStringLiteral("登录Veskar资料管家"));
        auto* subtitle = dialog.findChild<QLabel*>(QStringLiteral("authSubtitle"));
        QCOMPARE(subtitle->text(), QStringLiteral("请输入软件登录密码，继续管理本地资料库。"));
        // The subtitle must stay on one line, unlike the hint of the password dialog, which has to
        // wrap.
        QVERIFY(!subtitle->wordWrap());
        QCOMPARE(dialog.username_input->text(), QStringLiteral("admin"));
        QCOMPARE(dialog.password_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.password_input->placeholderText(), QStringLiteral("请输入登录密码"));
        QCOMPARE(dialog.login_button->text(), QStringLiteral("登录"));
        QCOMPARE(dialog.login_button->objectName(), QStringLiteral("primaryButton"));
        QCOMPARE(dialog.cancel_button->text(), QStringLiteral("取消"));
        QCOMPARE(dialog.cancel_button->objectName(), QStringLiteral("secondaryButton"));
        // The result stays empty until a sign-in succeeds; callers can tell a finished sign-in by
        // it.
        QVERIFY(!dialog.user);
        dialog.show();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // test waits for activation and not merely for the window to appear. The name is filled in
        // already, which is why the focus belongs in the password field.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.password_input);
    }

    void sign_in_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");  // empty: signs in
        QTest::newRow("right password") << QStringLiteral("admin") << QStringLiteral("秘密 1") << QString();
        // Blanks around the name are dropped before the lookup, so this row signs in as admin.
        QTest::newRow("name with blanks around it") << QStringLiteral("  admin ") << QStringLiteral("秘密 1") << QString();
        // Only the inner blank is missing compared with the stored password. Blanks count in
        // passwords, although they are trimmed from names.
        QTest::newRow("wrong password") << QStringLiteral("admin") << QStringLiteral("秘密1")
                                        << QStringLiteral("用户不存在或密码错误。");
        // Names are compared with their case. The refusal has the same words as for a wrong
        // password, so it does not tell which of the two was wrong.
        QTest::newRow("name in another case") << QStringLiteral("Admin") << QStringLiteral("秘密 1")
                                              << QStringLiteral("用户不存在或密码错误。");
        QTest::newRow("empty name") << QString() << QStringLiteral("秘密 1") << QStringLiteral("用户名和密码不能为空。");
        // Trimming leaves nothing of this name, so it gets the message for an empty field and not
        // the one for an unknown user.
        QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("秘密 1")
                                    << QStringLiteral("用户名和密码不能为空。");
        QTest::newRow("empty password") << QStringLiteral("admin") << QString()
                                        << QStringLiteral("用户名和密码不能为空。");
    }
    void sign_in() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        TempCatalogue catalogue;
        AuthService& auth = *catalogue.app->auth_service;
        SessionService& session = *catalogue.app->session_service;
        // The user is fetched before the password is changed, as admin_user needs an administrator
        // who still has to choose one. The copy's id is used for the checks below.
        const User admin = admin_user(catalogue);
        auth.change_password(admin.id, QStringLiteral("秘密 1"), QStringLiteral("秘密 1"));

        LoginDialog dialog(auth, session);
        dialog.show();
        dialog.username_input->setText(name);
        dialog.password_input->setText(password);
        prompts::Recorder prompts;
        QTest::mouseClick(dialog.login_button, Qt::LeftButton);

        if (refusal.isEmpty()) {
            QVERIFY(prompts.requests.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(dialog.user);
            QCOMPARE(dialog.user->username, QStringLiteral("admin"));
            // A sign-in has to show in two places: the dialog's user for whoever opened it, and
            // the session's current user for the rest of the program.
            QVERIFY(session.current_user);
            QCOMPARE(session.current_user->id, admin.id);
            // The stored sign-in time is written.
            QVERIFY(catalogue.app->user_repository->get_by_id(admin.id)->last_login_at);
        } else {
            QCOMPARE(prompts.requests.size(), 1);
            QCOMPARE(prompts.requests.first().kind, prompts::Kind::Warning);
            QCOMPARE(prompts.requests.first().title, QStringLiteral("登录失败"));
            QCOMPARE(prompts.requests.first().text, refusal);
            QCOMPARE(prompts.requests.first().parent.data(), &dialog);
            QVERIFY(dialog.isVisible());
            QVERIFY(!dialog.user);
            QVERIFY(!session.current_user);
            // The name stays as it was typed; for the blank name this means the three blanks are
            // still there after the refusal.
            QCOMPARE(dialog.username_input->text(), name);
            QCOMPARE(dialog.password_input->text(), password);
        }
    }

    void enter_in_the_password_field_signs_in() {
        TempCatalogue catalogue;
        const User admin = admin_user(catalogue);
        catalogue.app->auth_service->change_password(admin.id, QStringLiteral("secret"), QStringLiteral("secret"));
        LoginDialog dialog(*catalogue.app->auth_service, *catalogue.app->session_service);
        dialog.show();
        QTest::keyClicks(dialog.password_input, QStringLiteral("secret"));
        prompts::Recorder prompts;
        QTest::keyClick(dialog.password_input, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.user);
    }

    // After three wrong passwords in a row the next try waits: the dialog refuses it, even with the
    // right password, and says how long; once the time has passed the right password signs in.
    void sign_in_waits_after_wrong_passwords() {
        TempCatalogue catalogue;
        AuthService& auth = *catalogue.app->auth_service;
        qint64 now = 0;
        // The throttle reads its time from this variable, in milliseconds. The test moves time by
        // changing it and does not have to wait.
        auth.throttle.set_clock([&now] { return now; });
        const User admin = admin_user(catalogue);
        auth.change_password(admin.id, QStringLiteral("secret"), QStringLiteral("secret"));
        LoginDialog dialog(auth, *catalogue.app->session_service);
        dialog.show();
        prompts::Recorder prompts;
        // The clock stands still at 0 during the three tries, so they count as being in a row.
        // Each raises one box, which makes three requests.
        for (int i = 0; i < 3; ++i) {
            dialog.password_input->setText(QStringLiteral("wrong"));
            QTest::mouseClick(dialog.login_button, Qt::LeftButton);
        }
        // The third refusal carries both parts, the wrong password and the wait of one second.
        QCOMPARE(prompts.requests.last().text, QStringLiteral("用户不存在或密码错误。密码错误次数过多，请 1 秒后再试。"));
        dialog.password_input->setText(QStringLiteral("secret"));
        QTest::keyClick(dialog.password_input, Qt::Key_Return);
        // Three wrong tries and this one make four boxes. The text is now only about the wait, as
        // the right password was not judged.
        QCOMPARE(prompts.requests.size(), 4);
        QCOMPARE(prompts.requests.last().title, QStringLiteral("登录失败"));
        QCOMPARE(prompts.requests.last().text, QStringLiteral("密码错误次数过多，请 1 秒后再试。"));
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.user);
        // 1000 ms end the one-second wait. The right password is still in its field, so a click is
        // enough, and the count stays at 4 because no new box appears.
        now += 1000;
        QTest::mouseClick(dialog.login_button, Qt::LeftButton);
        QCOMPARE(prompts.requests.size(), 4);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.user);
    }

    void cancel_escape_and_close_reject_the_sign_in_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("取消") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close button") << 2;
    }
    void cancel_escape_and_close_reject_the_sign_in() {
        QFETCH(int, how);
        TempCatalogue catalogue;
        LoginDialog dialog(*catalogue.app->auth_service, *catalogue.app->session_service);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The signal is counted as well as the result read, since result() would look the same if
        // one of the ways rejected the dialog twice.
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        prompts::Recorder prompts;
        if (how == 0) QTest::mouseClick(dialog.cancel_button, Qt::LeftButton);
        if (how == 1) QTest::keyClick(dialog.password_input, Qt::Key_Escape);
        if (how == 2) dialog.close();
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.user);
        // Unlike the first-run dialog, this one may be left without a password, and it closes
        // without asking.
        QVERIFY(prompts.requests.isEmpty());
    }
};

// QTEST_MAIN sets up a QApplication, which the widgets need. The class is declared in a .cpp file,
// so the moc output has to be included after it.
QTEST_MAIN(TestAuthDialogs)
#include "test_auth_dialogs.moc"
