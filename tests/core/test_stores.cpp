// Scan history, recent activity, accounts and the account rules.

#include "app/platform/platform.h"
#include "app/repositories/recent_activity_repository.h"
#include "app/repositories/scan_history_repository.h"
#include "app/repositories/user_repository.h"
#include "app/utils/security.h"
#include "support/test_support.h"

#include <QTest>

using namespace veskar;
using test::TempCatalogue;

namespace {

// Shared by the authentication test and the password table, which compare the whole text, so a
// change of wording in the service has to be made here as well.
const QString DEFAULT_REFUSED = QStringLiteral("新密码不能使用软件的初始默认密码，请设置一个新的密码。");

// Runs the call and returns the message of the Refusal it throws, so a test can compare the exact
// text. Only Refusal is caught; an exception of another type leaves the helper and fails the test.
QString refusal_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Refusal& refusal) {
        return refusal.message();
    }
    // A visible marker instead of an empty string, so a call that went through cannot be mistaken
    // for a refusal with an empty message.
    return QStringLiteral("<no refusal>");
}

}  // namespace

// Each slot that touches the store builds its own TempCatalogue, so no rows pass from one test to
// the next and the slots do not depend on their order. Qt Test pairs password_rules_data with
// password_rules by name, so the two must be renamed together.
class TestStores : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scan_history_keeps_the_newest_50() {
        TempCatalogue c;
        auto& repo = *c.app->scan_history_repository;
        const auto d1 = c.files().ensure_directory(QStringLiteral("/a"));
        const auto d2 = c.files().ensure_directory(QStringLiteral("/b"));
        // Even i goes to d1 and odd i to d2, and every tenth record is a failure. The 51 inserts
        // therefore hold six failures (0, 10, 20, 30, 40, 50); once record 0 is trimmed, five
        // failures and 25 records per directory remain.
        for (int i = 0; i < 51; ++i) {
            // The minute is padded to two digits so that the times sort correctly as text: 09
            // comes before 10. The counter has to stay below 60 for these to be real times.
            const QString started = QStringLiteral("2024-01-01 00:%1:00").arg(i, 2, 10, QLatin1Char('0'));
            const bool fail = i % 10 == 0;
            repo.add_history_record(i % 2 ? d2 : d1, QStringLiteral("/x"), started, started, i,
                                    fail ? QStringLiteral("failure") : QStringLiteral("success"), i, 0,
                                    fail ? std::optional<QString>(QStringLiteral("f")) : std::nullopt, std::nullopt);
        }
        const auto all = repo.list_history();
        QCOMPARE(all.size(), 50);
        QCOMPARE(all.first().started_at, QStringLiteral("2024-01-01 00:50:00"));
        QCOMPARE(all.last().started_at, QStringLiteral("2024-01-01 00:01:00"));  // 00:00 is gone
        QCOMPARE(repo.list_history(std::nullopt, std::nullopt, 5).size(), 5);
        // The status "all" and a null string both mean no status filter, just like an absent
        // value.
        QCOMPARE(repo.list_history(std::nullopt, QStringLiteral("all")).size(), 50);
        QCOMPARE(repo.list_history(std::nullopt, QString()).size(), 50);
        QCOMPARE(repo.list_history(std::nullopt, QStringLiteral("failure")).size(), 5);
        QCOMPARE(repo.list_history(d2).size(), 25);
        // Zero is a real filter that matches no directory, not another way to ask for every
        // record.
        QCOMPARE(repo.list_history(0).size(), 0);
        QCOMPARE(repo.get_history_by_id(all.first().id)->duration_ms, 50);
        // Id 1 is the first row of a fresh catalogue, the one stamped 00:00, so the trim deleted
        // it from the table and did not merely hide it from the list.
        QVERIFY(!repo.get_history_by_id(1));
        QVERIFY(all.first().failure_summary.value_or(QString()) == QStringLiteral("f"));
        // Removing a directory takes its history along: the 25 odd records go and the 25 even ones
        // of d1 stay.
        c.indexing().remove_directory(d2);
        QCOMPARE(repo.list_history().size(), 25);
    }

    void recent_opened_files() {
        TempCatalogue c;
        auto& service = *c.app->recent_activity_service;
        for (int i = 0; i < 11; ++i) {
            service.record_opened_file(QStringLiteral("/docs/f%1.txt").arg(i));
            // Distinct times so that the trim has a defined order.
            c.conn().exec(QStringLiteral("UPDATE recent_opened_files SET opened_at = '2024-01-01 00:00:%1' "
                                         "WHERE file_name = 'f%2.txt'").arg(i, 2, 10, QLatin1Char('0')).arg(i).toStdString());
            // The UPDATE goes straight to the connection and not through the service, so the test
            // commits it itself.
            c.conn().commit();
        }
        auto list = service.list_recent_opened_files();
        QCOMPARE(list.size(), 10);
        QCOMPARE(list.first().file_name, QStringLiteral("f10.txt"));
        // f0 holds the oldest time when f10 is recorded, so it is the one trimmed. The lookup
        // needs the normalized path, the form under which the service stores its rows.
        QVERIFY(!c.indexing().latest_opened_at(platform::normalize_path(QStringLiteral("/docs/f0.txt"))));
        // The id is taken before f5 is opened again, to compare with afterwards. The fallback is
        // spelled std::int64_t(-1) because all returns of a lambda without a declared return type
        // must have the same type.
        const auto id_of_f5 = [&] {
            for (const auto& r : service.list_recent_opened_files())
                if (r.file_name == QLatin1String("f5.txt")) return r.id;
            return std::int64_t(-1);
        }();
        // The same file through a doubled separator and a dot component is one entry, moved to the top.
        service.record_opened_file(QStringLiteral("/docs//./f5.txt"));
        list = service.list_recent_opened_files();
        QCOMPARE(list.size(), 10);
        QCOMPARE(list.first().file_path, platform::normalize_path(QStringLiteral("/docs/f5.txt")));
        // The unchanged id shows that opening a file again keeps its row and only renews the time.
        QCOMPARE(list.first().id, id_of_f5);
        // Nineteen characters is the length of "2024-01-01 00:00:00", so the time is stored to the
        // second, without fraction or zone.
        QCOMPARE(list.first().action_at.size(), 19);

        service.record_export(QStringLiteral("/out/a.xlsx"), QStringLiteral("/docs/a.xlsx"));
        // A second export to the same target without a source replaces the first entry. The source
        // is cleared to NULL, not kept from the earlier call, which the query below reads from the
        // table itself.
        service.record_export(QStringLiteral("/out/a.xlsx"));
        const auto exports = service.list_recent_exports();
        QCOMPARE(exports.size(), 1);
        auto q = c.conn().query("SELECT source_file_path FROM recent_exports");
        QVERIFY(q->step());
        QVERIFY(q->is_null(0));
    }

    // Openings within one second share their time: the later row wins a tie, so the file just
    // opened always keeps its record, and so does a file opened while the clock stood behind.
    void recent_opened_ties_and_times() {
        TempCatalogue c;
        auto& service = *c.app->recent_activity_service;
        auto& repo = *c.app->recent_activity_repository;
        for (int i = 0; i < 11; ++i) service.record_opened_file(QStringLiteral("/docs/quick%1.txt").arg(i));
        QVERIFY(c.indexing().latest_opened_at(platform::normalize_path(QStringLiteral("/docs/quick10.txt"))));
        QCOMPARE(service.list_recent_opened_files().size(), 10);

        // Eleven rows of the same second (as written before the trim existed): the first goes.
        c.conn().exec("DELETE FROM recent_opened_files");
        // Raw inserts bypass the trim that recording performs, which is the only way to get eleven
        // rows into the table here.
        for (int i = 0; i < 11; ++i)
            c.conn().exec(QStringLiteral("INSERT INTO recent_opened_files (file_path, file_name, opened_at) "
                                         "VALUES ('/t/%1', '%1', '2024-05-01 08:00:00')").arg(i).toStdString());
        // The second argument names the path just opened, which the trim must spare. With all
        // times equal the lowest row loses, so /t/0 goes and /t/1 becomes the last in the list.
        repo._trim(RecentActivityRepository::Table::Opened, QStringLiteral("/t/10"));
        c.conn().commit();
        auto list = service.list_recent_opened_files();
        QCOMPARE(list.size(), 10);
        QCOMPARE(list.first().file_path, QStringLiteral("/t/10"));  // ties listed newest row first
        QCOMPARE(list.last().file_path, QStringLiteral("/t/1"));

        // Rows stamped later than now (a clock set back since): the opening just made still stays.
        c.conn().exec("UPDATE recent_opened_files SET opened_at = '2999-01-01 00:00:00'");
        c.conn().commit();
        // The new row is stamped now, far earlier than the ten rows of 2999, so by time alone it
        // would be trimmed at once. It is kept, and /t/1, the lowest row among the tied ones, goes
        // in its place.
        service.record_opened_file(QStringLiteral("/t/new"));
        const QHash<QString, QString> times = service.latest_opened_times();
        QCOMPARE(times.size(), 10);
        QVERIFY(times.contains(platform::normalize_path(QStringLiteral("/t/new"))));
        QCOMPARE(times.value(QStringLiteral("/t/10")), QStringLiteral("2999-01-01 00:00:00"));
        // The map and the single lookup agree; a path without a row is absent from both.
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            QCOMPARE(c.indexing().latest_opened_at(it.key()).value_or(QString()), it.value());
        QVERIFY(!times.contains(QStringLiteral("/t/1")) && !c.indexing().latest_opened_at(QStringLiteral("/t/1")));

        // The same for exports.
        for (int i = 0; i < 12; ++i) service.record_export(QStringLiteral("/out/e%1.xlsx").arg(i));
        const auto exports = service.list_recent_exports();
        QCOMPARE(exports.size(), 10);
        QCOMPARE(exports.first().file_path, platform::normalize_path(QStringLiteral("/out/e11.xlsx")));
    }

    void user_repository() {
        TempCatalogue c;
        UserRepository& users = *c.app->user_repository;
        // User names are matched by exact letter case.
        QVERIFY(!users.get_by_username(QStringLiteral("Admin")));
        const auto row = users.get_by_username(QStringLiteral("admin"));
        QVERIFY(row);
        QVERIFY(UserRepository::to_entity(*row).force_password_change);
        UserRow odd = *row;
        // The column is an integer and any non-zero value counts as true, so 2 must still force
        // the change.
        odd.force_password_change = 2;
        QVERIFY(UserRepository::to_entity(odd).force_password_change);
        users.update_password(row->id, QStringLiteral("h"), QStringLiteral("s"), false);
        const auto changed = users.get_by_id(row->id);
        QCOMPARE(changed->force_password_change, 0);
        QCOMPARE(changed->password_hash, QStringLiteral("h"));
        QVERIFY(!UserRepository::to_entity(*changed).force_password_change);
        users.update_last_login(row->id);
        QVERIFY(!UserRepository::to_entity(*changed).last_login_at);  // a record read before keeps its time
        // The login time appears only on a fresh read, since rows are returned as copies.
        QCOMPARE(users.get_by_id(row->id)->last_login_at->size(), 19);
        QVERIFY(!users.get_by_id(999));
    }

    void authentication() {
        TempCatalogue c;
        AuthService& auth = *c.app->auth_service;
        QCOMPARE(auth.initial_setup_user()->username, QStringLiteral("admin"));
        // A name made only of blanks counts as empty, because the name is trimmed before the
        // check.
        QCOMPARE(refusal_of([&] { auth.authenticate(QStringLiteral("  "), QStringLiteral("x")); }),
                 QStringLiteral("用户名和密码不能为空。"));
        QCOMPARE(refusal_of([&] { auth.authenticate(QStringLiteral("admin"), QString()); }),
                 QStringLiteral("用户名和密码不能为空。"));
        // An unknown name and a wrong password give the same message, so the reply does not reveal
        // which accounts exist.
        QCOMPARE(refusal_of([&] { auth.authenticate(QStringLiteral("Admin"), QStringLiteral("quill507")); }),
                 QStringLiteral("用户不存在或密码错误。"));
        QCOMPARE(refusal_of([&] { auth.authenticate(QStringLiteral("admin"), QStringLiteral("wrong")); }),
                 QStringLiteral("用户不存在或密码错误。"));
        // The returned user carries the time of the previous login, not of this one: none on the
        // first login, a full time on the second.
        const User first = auth.authenticate(QStringLiteral(" admin\t"), QStringLiteral("quill507"));
        QVERIFY(!first.last_login_at);
        const User second = auth.authenticate(QStringLiteral("admin"), QStringLiteral("quill507"));
        QCOMPARE(second.last_login_at.value_or(QString()).size(), 19);

        // Neither default can be kept: the next start would force the change again. The store stays
        // as it was.
        const QString salt_before = c.app->user_repository->get_by_id(first.id)->password_salt;
        for (const QString& fallback : {QStringLiteral("quill507"), QStringLiteral("Vexor@274")}) {
            QCOMPARE(refusal_of([&] { auth.change_password(first.id, fallback, fallback); }), DEFAULT_REFUSED);
            QCOMPARE(c.app->user_repository->get_by_id(first.id)->password_salt, salt_before);
            QVERIFY(auth.initial_setup_user());
        }

        // The forced change accepts the current password again, with a new salt.
        const QString salt = generate_salt();
        // Written through the repository because the service refuses the defaults. The last
        // argument keeps the forced change pending, with a current password that is not a default.
        c.app->user_repository->update_password(first.id, hash_password(QStringLiteral("abc123"), salt), salt, true);
        auth.change_password(first.id, QStringLiteral("abc123"), QStringLiteral("abc123"));
        QVERIFY(c.app->user_repository->get_by_id(first.id)->password_salt != salt);
        QVERIFY(!auth.initial_setup_user());
        QCOMPARE(auth.authenticate(QStringLiteral("admin"), QStringLiteral("abc123")).username, QStringLiteral("admin"));
        // The new password satisfies the rules, so the refusal can only come from the unknown id.
        QCOMPARE(refusal_of([&] { auth.change_password(99, QStringLiteral("abc"), QStringLiteral("abc")); }),
                 QStringLiteral("用户不存在。"));
    }

    // An empty message column means that the password is accepted. Several rows break two rules at
    // once to fix the order of the checks: length, then confirmation, then the default passwords.
    void password_rules_data() {
        QTest::addColumn<QString>("old_password");
        QTest::addColumn<QString>("new_password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "" << "" << "新密码不能为空。";
        QTest::newRow("two chars") << "" << "ab" << "ab" << "新密码长度不能少于 3 位。";
        QTest::newRow("length before mismatch") << "" << "ab" << "cd" << "新密码长度不能少于 3 位。";
        QTest::newRow("mismatch") << "" << "abc" << "abd" << "两次输入的新密码不一致。";
        // The old password is compared only when one is given; the rows with an empty one stand
        // for the forced change.
        QTest::newRow("same as old") << "abc" << "abc" << "abc" << "新密码不能与旧密码完全相同。";
        // Length is counted in characters, not bytes: these three take nine bytes in UTF-8 and are
        // just long enough.
        QTest::newRow("three chinese") << "" << "密码锁" << "密码锁" << "";
        QTest::newRow("blanks count") << "" << "   " << "   " << "";
        QTest::newRow("shipped default") << "" << "quill507" << "quill507" << DEFAULT_REFUSED;
        QTest::newRow("earlier default") << "" << "Vexor@274" << "Vexor@274" << DEFAULT_REFUSED;
        QTest::newRow("default with a wrong confirmation") << "" << "quill507" << "quill508" << "两次输入的新密码不一致。";
        QTest::newRow("default as a voluntary change") << "abc" << "Vexor@274" << "Vexor@274" << DEFAULT_REFUSED;
        QTest::newRow("default in other letter case") << "" << "Quill507" << "Quill507" << "";
        // Two characters outside the basic plane take four UTF-16 units, so QString::size() would
        // give 4 and let them pass. The rule counts code points, finds 2 and refuses.
        QTest::newRow("astral pair") << "" << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80") << "新密码长度不能少于 3 位。";
    }
    void password_rules() {
        QFETCH(QString, old_password);
        QFETCH(QString, new_password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        // The rules are a static function of the three strings, so this test needs no catalogue.
        const QString got = refusal_of([&] { AuthService::_validate_new_password(old_password, new_password, confirm); });
        QCOMPARE(got, message.isEmpty() ? QStringLiteral("<no refusal>") : message);
    }

    void change_with_old_password() {
        TempCatalogue c;
        AuthService& auth = *c.app->auth_service;
        const auto id = c.app->user_repository->get_by_username(QStringLiteral("admin"))->id;
        QCOMPARE(refusal_of([&] { auth.change_password_with_old_password(id, QString(), QStringLiteral("abc"), QStringLiteral("abc")); }),
                 QStringLiteral("旧密码不能为空。"));
        // Both refused calls offer a valid new password, so only the old one can be at fault. The
        // change that follows still succeeds with the original password, so the refusals left it
        // in place.
        QCOMPARE(refusal_of([&] { auth.change_password_with_old_password(id, QStringLiteral("bad"), QStringLiteral("abc"), QStringLiteral("abc")); }),
                 QStringLiteral("旧密码不正确。"));
        auth.change_password_with_old_password(id, QStringLiteral("quill507"), QStringLiteral("新的密码"), QStringLiteral("新的密码"));
        // Logging in with a non-ASCII password checks that storing and verifying encode the text
        // the same way.
        QCOMPARE(auth.authenticate(QStringLiteral("admin"), QStringLiteral("新的密码")).username, QStringLiteral("admin"));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestStores)
#include "test_stores.moc"
