/*
 * Looks up and updates rows of the users table. Both lookups hand the fetched row to read_row,
 * which builds a UserRow with the password fields; to_entity then reduces that to a User. Each
 * update runs one statement and commits it itself, under a rollback guard.
 */
#include "app/repositories/user_repository.h"

#include "app/utils/text.h"

namespace veskar {
namespace {

// Columns are fetched by name, so a renamed column must be changed here too; last_login_at alone
// is read as optional.
UserRow read_row(const db::Statement& row) {
    return UserRow{row.int64("id"),         row.text("username"),   row.text("password_hash"),
                   row.text("password_salt"), row.text("role"),     row.int64("force_password_change"),
                   row.text("created_at"),  row.optional_text("last_login_at")};
}

}  // namespace

std::optional<UserRow> UserRepository::get_by_username(const QString& username) {
    auto select = conn.query("SELECT * FROM users WHERE username = ?1");
    select->bind(1, username);
    if (!select->step()) return std::nullopt;
    return read_row(*select);
}

std::optional<UserRow> UserRepository::get_by_id(std::int64_t id) {
    auto select = conn.query("SELECT * FROM users WHERE id = ?1");
    select->bind(1, id);
    if (!select->step()) return std::nullopt;
    return read_row(*select);
}

void UserRepository::update_last_login(std::int64_t id) {
    db::RollbackOnFailure guard(conn);
    {
        // The inner block destroys the statement before the commit below.
        auto update = conn.query("UPDATE users SET last_login_at = ?1 WHERE id = ?2");
        update->bind_all(utc_now_text(), id);
        update->run();
    }
    conn.commit();
}

void UserRepository::update_password(std::int64_t id, const QString& password_hash, const QString& password_salt,
                                     bool force_password_change) {
    db::RollbackOnFailure guard(conn);
    {
        auto update = conn.query(
            "UPDATE users SET password_hash = ?1, password_salt = ?2, force_password_change = ?3 WHERE id = ?4");
        // The flag is stored as 1 or 0; to_entity reads any nonzero value back as true.
        update->bind_all(password_hash, password_salt, std::int64_t(force_password_change ? 1 : 0), id);
        update->run();
    }
    conn.commit();
}

User UserRepository::to_entity(const UserRow& row) {
    return User{row.id, row.username, row.role, row.created_at, row.last_login_at, row.force_password_change != 0};
}

}  // namespace veskar
