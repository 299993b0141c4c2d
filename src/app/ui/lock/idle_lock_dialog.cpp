/*
 * Builds the password dialog shown while the window is locked and turns a password check into the
 * dialog's result. The constructor lays out the card and wires both the unlock button and Enter in
 * the field to _unlock(). That method accepts the dialog only after authenticate() returns, while
 * the exit button rejects it. IdleLock reads accepted as an unlock and any other result as leaving
 * the program.
 */
#include "app/ui/lock/idle_lock_dialog.h"

#include "app/config/settings.h"
#include "app/services/auth_service.h"
#include "app/ui/dialogs/auth_frame.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace veskar::ui {

IdleLockDialog::IdleLockDialog(AuthService& auth_service, const User& user, QWidget* parent)
    : QDialog(parent), auth_service(auth_service), user(user) {
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(settings::APP_NAME + QStringLiteral(" - 已锁定"));
    setMinimumSize(560, 360);
    resize(600, 390);

    const AuthFrame frame = build_auth_frame(this, QStringLiteral("软件已锁定"),
                                             QStringLiteral("为了保护本地资料，请输入当前账号密码后继续使用。"));
    frame.subtitle->setWordWrap(true);
    frame.card_layout->setSpacing(14);

    auto* user_label = new QLabel(QStringLiteral("当前用户：%1").arg(user.username), frame.card);
    user_label->setObjectName(QStringLiteral("userLabel"));
    frame.card_layout->addWidget(user_label);

    password_input = new QLineEdit(frame.card);
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setPlaceholderText(QStringLiteral("请输入登录密码"));
    password_input->setAccessibleName(QStringLiteral("登录密码"));
    frame.card_layout->addWidget(password_input);
    frame.card_layout->addStretch(1);

    exit_button = new QPushButton(QStringLiteral("退出软件"), frame.card);
    exit_button->setObjectName(QStringLiteral("secondaryButton"));
    unlock_button = new QPushButton(QStringLiteral("解锁并继续"), frame.card);
    unlock_button->setObjectName(QStringLiteral("primaryButton"));
    // Enter in the field unlocks through its own signal; no button may take Enter as well, or a
    // default "退出软件" would end the program on a mistyped password.
    exit_button->setAutoDefault(false);
    unlock_button->setAutoDefault(false);
    QHBoxLayout* buttons = make_button_row();
    buttons->addWidget(exit_button);
    buttons->addWidget(unlock_button);
    frame.card_layout->addLayout(buttons);

    connect(unlock_button, &QPushButton::clicked, this, &IdleLockDialog::_unlock);
    connect(password_input, &QLineEdit::returnPressed, this, &IdleLockDialog::_unlock);
    connect(exit_button, &QPushButton::clicked, this, &QDialog::reject);

    _apply_style();
    // Comes after the style sheet, since fonts and padding set there can change the size the
    // contents need.
    fit_to_content(this);
}

void IdleLockDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done on each show, so the user can type the password without clicking the field first.
    password_input->setFocus(Qt::OtherFocusReason);
}

void IdleLockDialog::_unlock() {
    try {
        // A refusal arrives as an exception, so accept() is reached only when the check passes;
        // any other std::exception also leaves the dialog open and the program locked.
        auth_service.authenticate(user.username, password_input->text());
        accept();
    } catch (const std::exception& error) {
        // Emptied before the warning opens, so the refused password does not stay in the field
        // behind it.
        password_input->clear();
        password_input->setFocus(Qt::OtherFocusReason);
        prompts::warning(this, QStringLiteral("解锁失败"), failure_message(error));
    }
}

void IdleLockDialog::_apply_style() { setStyleSheet(style::auth_dialog_style_sheet(style::AuthDialog::Lock)); }

}  // namespace veskar::ui
