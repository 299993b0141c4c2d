// The throttle against guessing passwords: its schedule, and sign-in through the account service
// refusing a try during the wait without checking it, on a clock the test moves.

#include "app/repositories/user_repository.h"
#include "app/services/auth_service.h"
#include "app/services/login_throttle.h"
#include "app/utils/errors.h"
#include "support/test_support.h"

#include <QTest>

#include <functional>

using namespace veskar;
using veskar::test::TempCatalogue;

namespace {

QString refusal_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Refusal& refusal) {
        return refusal.message();
    }
    return QString();
}

const QString WRONG = QStringLiteral("用户不存在或密码错误。");
QString wait_text(int seconds) { return QStringLiteral("密码错误次数过多，请 %1 秒后再试。").arg(seconds); }

}  // namespace

class TestLoginThrottle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void schedule_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("wait_ms");
        QTest::newRow("none") << 0 << qint64(0);
        QTest::newRow("1") << 1 << qint64(0);
        QTest::newRow("2") << 2 << qint64(0);
        QTest::newRow("3") << 3 << qint64(1000);
        QTest::newRow("4") << 4 << qint64(2000);
        QTest::newRow("5") << 5 << qint64(4000);
        QTest::newRow("6") << 6 << qint64(8000);
        QTest::newRow("7") << 7 << qint64(16000);
        QTest::newRow("8: the ceiling") << 8 << qint64(30000);
        QTest::newRow("9") << 9 << qint64(30000);
        QTest::newRow("a long run") << 100000 << qint64(30000);
    }
    void schedule() {
        QFETCH(int, failures);
        QFETCH(qint64, wait_ms);
        QCOMPARE(LoginThrottle::wait_after(failures), wait_ms);
    }

    void waits_run_on_the_clock_and_a_success_starts_over() {
        qint64 now = 5000;
        LoginThrottle throttle([&now] { return now; });
        QCOMPARE(throttle.record_failure(), qint64(0));
        QCOMPARE(throttle.record_failure(), qint64(0));
        QCOMPARE(throttle.remaining_ms(), qint64(0));
        QCOMPARE(throttle.record_failure(), qint64(1000));
        QCOMPARE(throttle.remaining_ms(), qint64(1000));
        now += 999;
        QCOMPARE(throttle.remaining_ms(), qint64(1));
        now += 1;
        QCOMPARE(throttle.remaining_ms(), qint64(0));
        QCOMPARE(throttle.record_failure(), qint64(2000));
        throttle.record_success();
        QCOMPARE(throttle.remaining_ms(), qint64(0));
        QCOMPARE(throttle.failures(), 0);
        // After a success it takes three more wrong passwords before any wait.
        throttle.record_failure();
        throttle.record_failure();
        QCOMPARE(throttle.remaining_ms(), qint64(0));
    }

    void sign_in_waits_after_wrong_passwords_in_a_row() {
        TempCatalogue catalogue;
        AuthService& auth = *catalogue.app->auth_service;
        qint64 now = 0;
        auth.throttle.set_clock([&now] { return now; });
        const QString right = QStringLiteral("quill507");
        const auto sign_in = [&](const QString& name, const QString& password) {
            return refusal_of([&] { auth.authenticate(name, password); });
        };

        // Two wrong passwords cost nothing; the third starts a wait of one second and says so.
        // Another name does not start a new count.
        QCOMPARE(sign_in(QStringLiteral("admin"), QStringLiteral("x1")), WRONG);
        QCOMPARE(sign_in(QStringLiteral("nobody"), QStringLiteral("x2")), WRONG);
        QCOMPARE(sign_in(QStringLiteral("admin"), QStringLiteral("x3")), WRONG + wait_text(1));
        // During the wait even the right password is refused, unchecked: no sign-in is recorded.
        QCOMPARE(sign_in(QStringLiteral("admin"), right), wait_text(1));
        QVERIFY(!catalogue.app->user_repository->get_by_username(QStringLiteral("admin"))->last_login_at);
        // An empty field is still told as such.
        QCOMPARE(sign_in(QStringLiteral("admin"), QString()), QStringLiteral("用户名和密码不能为空。"));
        now += 1000;
        QCOMPARE(sign_in(QStringLiteral("admin"), QStringLiteral("x4")), WRONG + wait_text(2));
        now += 1500;
        QCOMPARE(sign_in(QStringLiteral("admin"), right), wait_text(1));  // 500 ms left, said as 1 s
        now += 500;
        QCOMPARE(sign_in(QStringLiteral("admin"), right), QString());
        QVERIFY(catalogue.app->user_repository->get_by_username(QStringLiteral("admin"))->last_login_at);
        // The right password started the count over.
        QCOMPARE(sign_in(QStringLiteral("admin"), QStringLiteral("x5")), WRONG);
        QCOMPARE(sign_in(QStringLiteral("admin"), QStringLiteral("x6")), WRONG);
        QCOMPARE(sign_in(QStringLiteral("admin"), right), QString());
    }
};

QTEST_MAIN(TestLoginThrottle)
#include "test_login_throttle.moc"
