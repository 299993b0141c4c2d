#pragma once

// The sign-in dialog shown on every run after the first.

#include "app/models/entities.h"

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

namespace veskar {
class AuthService;
class SessionService;
}  // namespace veskar

namespace veskar::ui {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(AuthService& auth_service, SessionService& session_service, QWidget* parent = nullptr);

    AuthService& auth_service;
    SessionService& session_service;
    // Set, and recorded in the session, once a sign-in succeeded; start-up reads it after accept.
    std::optional<User> user;

    QLineEdit* username_input = nullptr;
    QLineEdit* password_input = nullptr;
    QPushButton* login_button = nullptr;
    QPushButton* cancel_button = nullptr;

    void _handle_login();
    void _apply_style();
};

}  // namespace veskar::ui
