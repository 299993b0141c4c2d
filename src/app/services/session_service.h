#pragma once

#include "app/models/entities.h"

#include <optional>

namespace veskar {

// Holds the signed-in user.
class SessionService {
public:
    std::optional<User> current_user;

    void login(const User& user) { current_user = user; }
    void logout() { current_user.reset(); }
};

}  // namespace veskar
