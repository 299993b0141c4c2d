#pragma once

// The lock screen: an application-modal dialog over the main window that only the signed-in user's
// password opens again. Rejecting it (its exit button, Escape, its close button) means leaving the
// program, never unlocking.

#include "app/models/entities.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QShowEvent;

namespace veskar {
class AuthService;
}

namespace veskar::ui {

class IdleLockDialog : public QDialog {
    Q_OBJECT
public:
    IdleLockDialog(AuthService& auth_service, const User& user, QWidget* parent = nullptr);

    AuthService& auth_service;  // not owned
    User user;                  // whose password unlocks

    QLineEdit* password_input = nullptr;
    QPushButton* unlock_button = nullptr;
    QPushButton* exit_button = nullptr;

    // Checks the password: accepts on success; otherwise empties the field, keeps the focus there
    // and shows the refusal in "解锁失败", leaving the dialog open.
    void _unlock();
    void _apply_style();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace veskar::ui
