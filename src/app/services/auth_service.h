#pragma once

// Account rules: sign-in, the administrator's forced first password, password changes. Sign-in
// (also the unlock) keeps one piece of state, the throttle against guessing, shared by every name.

#include "app/models/entities.h"
#include "app/services/login_throttle.h"

#include <optional>

namespace veskar {

class UserRepository;

class AuthService {
public:
    explicit AuthService(UserRepository& user_repository) : user_repository(user_repository) {}

    UserRepository& user_repository;
    // Wrong passwords in a row, whatever the name, so that changing the name gains no tries.
    LoginThrottle throttle;

    // The signed-in user; throws Refusal with the message to show. While the throttle makes the
    // caller wait, the password is not checked at all and the refusal says how long to wait.
    User authenticate(const QString& username, const QString& password);
    std::optional<User> initial_setup_user();
    void change_password(std::int64_t user_id, const QString& new_password, const QString& confirm_password);
    void change_password_with_old_password(std::int64_t user_id, const QString& old_password,
                                           const QString& new_password, const QString& confirm_password);
    static void _validate_new_password(const QString& old_password, const QString& new_password,
                                       const QString& confirm_password);
};

}  // namespace veskar
