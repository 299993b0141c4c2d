#pragma once

// The first-run dialog in which the administrator must set the password (and picks the idle-lock
// period). It ends only through a successful save.

#include "app/models/entities.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace veskar {
class AuthService;
}

namespace veskar::ui {

class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(AuthService& auth_service, const User& user, QWidget* parent = nullptr);

    AuthService& auth_service;
    User user;

    QLineEdit* password_input = nullptr;
    QLineEdit* confirm_input = nullptr;
    QComboBox* idle_lock_combo = nullptr;
    QPushButton* submit_button = nullptr;

    void _submit();
    // Escape and the close button come here: the dialog refuses to close.
    void reject() override;
    void _apply_style();
};

}  // namespace veskar::ui
