#pragma once

// Account rows after initialisation: lookups, sign-in times, password changes.

#include "app/db/sqlite.h"
#include "app/models/entities.h"

#include <optional>

namespace veskar {

// A `users` row with every column, including the salt and hash that `User` does not carry.
struct UserRow {
    std::int64_t id = 0;
    QString username;
    QString password_hash;
    QString password_salt;
    QString role;
    std::int64_t force_password_change = 0;
    QString created_at;
    std::optional<QString> last_login_at;
};

class UserRepository {
public:
    explicit UserRepository(db::Connection& conn) : conn(conn) {}

    db::Connection& conn;

    std::optional<UserRow> get_by_username(const QString& username);
    std::optional<UserRow> get_by_id(std::int64_t id);
    void update_last_login(std::int64_t id);
    void update_password(std::int64_t id, const QString& password_hash, const QString& password_salt,
                         bool force_password_change);
    static User to_entity(const UserRow& row);
};

}  // namespace veskar
