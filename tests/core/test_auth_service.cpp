/*
 * Exercises the account service against a real database file in a temporary folder. init builds a
 * fresh application before each test run and keeps the id of the account awaiting setup; the tests
 * change that account through the service and read its stored row back through the repository.
 * Refusals are compared by their exact message, so a test can tell which check stopped a call.
 * cleanup drops the application before the next init removes the database file.
 */
#include "app/application.h"
#include "app/config/settings.h"
#include "app/repositories/user_repository.h"
#include "app/services/auth_service.h"
#include "app/utils/errors.h"

#include <QTemporaryDir>
#include <QTest>

using namespace veskar;

namespace {

// The refusal message of a call, or empty text when it succeeded.
template <typename F>
QString refusal_of(F&& call) {
    // An exception that is not a Refusal passes through and fails the test instead of being
    // reported as a refusal.
    try {
        call();
    } catch (const Refusal& refusal) {
        return refusal.message();
    }
    return QString();
}

}  // namespace

class TestAuthService : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while the folder still exists.
    std::unique_ptr<Application> app;
    std::int64_t admin_id = 0;

    AuthService& auth() { return *app->auth_service; }
    // Reads the store anew on each call, so rows taken before and after a change can be compared.
    // The account must exist, because the result is dereferenced unchecked.
    UserRow admin_row() { return *app->user_repository->get_by_id(admin_id); }

private Q_SLOTS:
    void init() {
        settings::set_base_dir(dir.filePath(QStringLiteral("base")));
        // dir lives as long as the test object, so the database of the previous test is still
        // there. In the first run there is nothing to remove, and the result is ignored.
        QFile::remove(dir.filePath(QStringLiteral("quarvane.db")));
        app = build_application(dir.filePath(QStringLiteral("quarvane.db")), false);
        // The tests start from this state: one account is reported as awaiting setup, and its
        // password change is still due.
        const std::optional<User> admin = auth().initial_setup_user();
        QVERIFY(admin);
        QCOMPARE(admin->username, QStringLiteral("admin"));
        QVERIFY(admin->force_password_change);
        admin_id = admin->id;
    }
    void cleanup() { app.reset(); }

    void new_password_rules_data() {
        QTest::addColumn<QString>("old_password");
        QTest::addColumn<QString>("new_password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        // The last column is the expected refusal; rows that leave it empty expect the password to
        // be accepted.
        QTest::newRow("empty") << "" << "" << "" << QStringLiteral("新密码不能为空。");
        QTest::newRow("two characters") << "" << "ab" << "ab" << QStringLiteral("新密码长度不能少于 3 位。");
        // Both rules are broken here, and the length message has to win over the mismatch.
        QTest::newRow("length before mismatch") << "" << "ab" << "cd" << QStringLiteral("新密码长度不能少于 3 位。");
        QTest::newRow("three characters") << "" << "abc" << "abc" << "";
        QTest::newRow("three Chinese characters") << "" << QStringLiteral("资料库") << QStringLiteral("资料库") << "";
        // Two code points that take four UTF-16 units are still too short.
        QTest::newRow("two astral characters") << "" << QStringLiteral("𠀀𠀁") << QStringLiteral("𠀀𠀁")
                                               << QStringLiteral("新密码长度不能少于 3 位。");
        // The blanks count towards the length: one letter and two blanks make three.
        QTest::newRow("blanks count") << "" << " a " << " a " << "";
        QTest::newRow("blanks are not trimmed") << "" << " a " << "a" << QStringLiteral("两次输入的新密码不一致。");
        QTest::newRow("mismatch") << "" << "abc" << "abd" << QStringLiteral("两次输入的新密码不一致。");
        QTest::newRow("same as old") << "abc" << "abc" << "abc" << QStringLiteral("新密码不能与旧密码完全相同。");
        QTest::newRow("differs from old") << "abc" << "abd" << "abd" << "";
    }
    void new_password_rules() {
        QFETCH(QString, old_password);
        QFETCH(QString, new_password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        // The rules are called directly, without an account, so nothing is stored.
        QCOMPARE(refusal_of([&] { AuthService::_validate_new_password(old_password, new_password, confirm); }),
                 message);
    }

    void forced_change_accepts_the_current_password_and_clears_the_flag() {
        const UserRow before = admin_row();
        // The new password equals the current one. change_password does not compare the two, so
        // this is accepted.
        auth().change_password(admin_id, settings::DEFAULT_ADMIN_PASSWORD, settings::DEFAULT_ADMIN_PASSWORD);
        const UserRow after = admin_row();
        // A new salt is drawn even for the same password, which is why the hash changes too.
        QVERIFY(after.password_salt != before.password_salt);
        QVERIFY(after.password_hash != before.password_hash);
        QCOMPARE(after.force_password_change, 0);
        // With the flag cleared, no account is reported as awaiting setup.
        QVERIFY(!auth().initial_setup_user());
    }

    void refused_change_leaves_the_store_unchanged() {
        const UserRow before = admin_row();
        QCOMPARE(refusal_of([&] { auth().change_password(admin_id, "abc", "abd"); }),
                 QStringLiteral("两次输入的新密码不一致。"));
        // The two entries agree and are long enough, so the unknown id is the only thing left to
        // refuse.
        QCOMPARE(refusal_of([&] { auth().change_password(admin_id + 100, "abc", "abc"); }),
                 QStringLiteral("用户不存在。"));
        const UserRow after = admin_row();
        QCOMPARE(after.password_hash, before.password_hash);
        QCOMPARE(after.force_password_change, 1);
    }

    void authenticate() {
        auth().change_password(admin_id, QStringLiteral("秘密 1"), QStringLiteral("秘密 1"));
        QVERIFY(!admin_row().last_login_at);
        // The blank and the tab around the user name are trimmed; the password is compared as
        // typed, inner blank included.
        const User first = auth().authenticate(QStringLiteral(" admin\t"), QStringLiteral("秘密 1"));
        QCOMPARE(first.username, QStringLiteral("admin"));
        // The returned record carries the previous sign-in (none); the store has this one.
        QVERIFY(!first.last_login_at);
        QVERIFY(admin_row().last_login_at);
        // The second sign-in returns the time stored by the first one.
        QVERIFY(auth().authenticate(QStringLiteral("admin"), QStringLiteral("秘密 1")).last_login_at);

        const QString wrong = QStringLiteral("用户不存在或密码错误。");
        const QString empty = QStringLiteral("用户名和密码不能为空。");
        // User names are case-sensitive. An unknown name and a wrong password give the same
        // message, so the answer does not tell whether an account exists.
        QCOMPARE(refusal_of([&] { auth().authenticate("Admin", QStringLiteral("秘密 1")); }), wrong);
        QCOMPARE(refusal_of([&] { auth().authenticate("nobody", QStringLiteral("秘密 1")); }), wrong);
        QCOMPARE(refusal_of([&] { auth().authenticate("admin", QStringLiteral("秘密1")); }), wrong);
        QCOMPARE(refusal_of([&] { auth().authenticate("admin", QStringLiteral(" 秘密 1 ")); }), wrong);
        // The name is trimmed before the check for emptiness, so blanks alone count as no name.
        QCOMPARE(refusal_of([&] { auth().authenticate("  ", QStringLiteral("秘密 1")); }), empty);
        QCOMPARE(refusal_of([&] { auth().authenticate("admin", ""); }), empty);
        // A password of blanks is not empty: it is checked, and wrong.
        QCOMPARE(refusal_of([&] { auth().authenticate("admin", "   "); }), wrong);
    }

    void change_with_old_password() {
        auth().change_password(admin_id, "abc", "abc");
        QCOMPARE(refusal_of([&] { auth().change_password_with_old_password(admin_id, "", "xyz", "xyz"); }),
                 QStringLiteral("旧密码不能为空。"));
        QCOMPARE(refusal_of([&] { auth().change_password_with_old_password(admin_id, "abd", "xyz", "xyz"); }),
                 QStringLiteral("旧密码不正确。"));
        // The old password is right here, so the call gets as far as comparing it with the new
        // one.
        QCOMPARE(refusal_of([&] { auth().change_password_with_old_password(admin_id, "abc", "abc", "abc"); }),
                 QStringLiteral("新密码不能与旧密码完全相同。"));
        // "x" would also be too short, so this pins the order: the account is looked up before the
        // new password is judged.
        QCOMPARE(refusal_of([&] { auth().change_password_with_old_password(admin_id + 9, "abc", "x", "x"); }),
                 QStringLiteral("用户不存在。"));
        auth().change_password_with_old_password(admin_id, "abc", "xyz", "xyz");
        QCOMPARE(auth().authenticate("admin", "xyz").id, admin_id);
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
