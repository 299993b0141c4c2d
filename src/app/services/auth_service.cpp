/*
 * Signs users in and changes their passwords against the user repository, with each refusal thrown
 * as a Refusal that carries the text to show. Sign-in asks the throttle first, then looks the name
 * up and verifies the password, and reports the result back to the throttle, whose count lasts
 * from one call to the next. Both password changes run the same checks on the new password before
 * they store a hash made with a new salt.
 */
#include "app/services/auth_service.h"

#include "app/config/settings.h"
#include "app/repositories/user_repository.h"
#include "app/utils/errors.h"
#include "app/utils/security.h"
#include "app/utils/text.h"

namespace veskar {
namespace {

// Whole seconds, rounded up, so that a try after the stated time is never refused.
QString wait_message(qint64 wait_ms) {
    // Adding 999 before the whole-number division rounds up: 1 ms gives 1000 / 1000 = 1 second,
    // 1001 ms gives 2, and 2000 ms stays 2.
    return QStringLiteral("密码错误次数过多，请 %1 秒后再试。").arg((wait_ms + 999) / 1000);
}

}  // namespace

User AuthService::authenticate(const QString& username, const QString& password) {
    const db::Connection::Use use(user_repository.conn);
    // The name loses its outer white space, while the password is checked exactly as typed.
    const QString name = trim_white_space(username);
    // Empty input is refused before the throttle is asked, so it is not recorded as a failure.
    if (name.isEmpty() || password.isEmpty()) throw Refusal(QStringLiteral("用户名和密码不能为空。"));
    // This comes before the lookup, so a try made during the wait records no further failure.
    if (const qint64 wait = throttle.remaining_ms(); wait > 0) throw Refusal(wait_message(wait));
    const std::optional<UserRow> row = user_repository.get_by_username(name);
    // Unknown name and wrong password give the same answer on purpose.
    if (!row || !verify_password(password, row->password_salt, row->password_hash)) {
        // The failure is recorded first because its result decides the message: a wait above zero
        // is added to the text, and zero leaves the plain refusal.
        const qint64 wait = throttle.record_failure();
        const QString wrong = QStringLiteral("用户不存在或密码错误。");
        throw Refusal(wait > 0 ? wrong + wait_message(wait) : wrong);
    }
    throttle.record_success();
    user_repository.update_last_login(row->id);
    // The row was read before the login time was updated, so the returned user still carries the
    // row's earlier values.
    return UserRepository::to_entity(*row);
}

// Gives the default administrator while that row still has its force_password_change flag set, and
// nothing when the row is missing or the flag is 0.
std::optional<User> AuthService::initial_setup_user() {
    const db::Connection::Use use(user_repository.conn);
    const std::optional<UserRow> row = user_repository.get_by_username(settings::DEFAULT_ADMIN_USERNAME);
    if (!row || row->force_password_change == 0) return std::nullopt;
    return UserRepository::to_entity(*row);
}

void AuthService::change_password(std::int64_t user_id, const QString& new_password, const QString& confirm_password) {
    const db::Connection::Use use(user_repository.conn);
    if (!user_repository.get_by_id(user_id)) throw Refusal(QStringLiteral("用户不存在。"));
    // The empty old password turns off the comparison of old and new, since this path does not ask
    // for the old one.
    _validate_new_password(QString(), new_password, confirm_password);
    // The same salt must go into the hash and into the row, because sign-in verifies with the
    // stored pair.
    const QString salt = generate_salt();
    user_repository.update_password(user_id, hash_password(new_password, salt), salt, false);
}

void AuthService::change_password_with_old_password(std::int64_t user_id, const QString& old_password,
                                                    const QString& new_password, const QString& confirm_password) {
    const db::Connection::Use use(user_repository.conn);
    const std::optional<UserRow> row = user_repository.get_by_id(user_id);
    if (!row) throw Refusal(QStringLiteral("用户不存在。"));
    if (old_password.isEmpty()) throw Refusal(QStringLiteral("旧密码不能为空。"));
    if (!verify_password(old_password, row->password_salt, row->password_hash))
        throw Refusal(QStringLiteral("旧密码不正确。"));
    // The old password has been verified by now, so comparing the two texts tells whether the new
    // one equals the current one.
    _validate_new_password(old_password, new_password, confirm_password);
    const QString salt = generate_salt();
    user_repository.update_password(user_id, hash_password(new_password, salt), salt, false);
}

void AuthService::_validate_new_password(const QString& old_password, const QString& new_password,
                                         const QString& confirm_password) {
    if (new_password.isEmpty()) throw Refusal(QStringLiteral("新密码不能为空。"));
    // The length is counted in code points, so a character that takes two UTF-16 units in a
    // QString counts once.
    if (code_point_count(new_password) < settings::MIN_PASSWORD_LENGTH)
        throw Refusal(QStringLiteral("新密码长度不能少于 %1 位。").arg(settings::MIN_PASSWORD_LENGTH));
    if (new_password != confirm_password) throw Refusal(QStringLiteral("两次输入的新密码不一致。"));
    if (!old_password.isEmpty() && old_password == new_password)
        throw Refusal(QStringLiteral("新密码不能与旧密码完全相同。"));
    // Start-up forces a new password on an account that still has either default, so keeping one
    // would look saved and then be asked for again at the next start.
    if (new_password == settings::DEFAULT_ADMIN_PASSWORD || new_password == settings::LEGACY_ADMIN_PASSWORD)
        throw Refusal(QStringLiteral("新密码不能使用软件的初始默认密码，请设置一个新的密码。"));
}

}  // namespace veskar
