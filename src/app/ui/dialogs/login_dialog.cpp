/*
 * Signs a user in through AuthService and hands the result to SessionService. The login button and
 * Enter in either field run _handle_login, which authenticates, starts the session, keeps the user
 * in the dialog and accepts, in that order. An exception from either service shows a warning and
 * leaves the dialog open.
 */
#include "app/ui/dialogs/login_dialog.h"

#include "app/config/settings.h"
#include "app/services/auth_service.h"
#include "app/services/session_service.h"
#include "app/ui/dialogs/auth_frame.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/errors.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::ui {

// Both services are kept by reference and must outlive the dialog.
LoginDialog::LoginDialog(AuthService& auth_service, SessionService& session_service, QWidget* parent)
    : QDialog(parent), auth_service(auth_service), session_service(session_service) {
    setWindowTitle(settings::APP_NAME + QStringLiteral(" - 登录"));
    setMinimumSize(560, 390);
    resize(600, 420);

    const AuthFrame frame = build_auth_frame(this, QStringLiteral("登录Veskar资料管家"),
                                             QStringLiteral("请输入软件登录密码，继续管理本地资料库。"));
    frame.subtitle->setWordWrap(false);
    frame.card_layout->setSpacing(16);

    // The default administrator name is filled in but stays editable; _handle_login passes on
    // whatever the field holds.
    username_input = new QLineEdit(settings::DEFAULT_ADMIN_USERNAME, frame.card);
    password_input = new QLineEdit(frame.card);
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setPlaceholderText(QStringLiteral("请输入登录密码"));

    QFormLayout* form = make_auth_form();
    form->addRow(QStringLiteral("用户名"), username_input);
    form->addRow(QStringLiteral("密码"), password_input);
    frame.card_layout->addLayout(form);
    frame.card_layout->addStretch(1);

    cancel_button = new QPushButton(QStringLiteral("取消"), frame.card);
    cancel_button->setObjectName(QStringLiteral("secondaryButton"));
    login_button = new QPushButton(QStringLiteral("登录"), frame.card);
    login_button->setObjectName(QStringLiteral("primaryButton"));
    // No button is a default button, so Enter never cancels by accident; Enter in either field
    // signs in instead.
    cancel_button->setAutoDefault(false);
    login_button->setAutoDefault(false);
    QHBoxLayout* buttons = make_button_row();
    buttons->addWidget(cancel_button);
    buttons->addWidget(login_button);
    frame.card_layout->addLayout(buttons);

    connect(login_button, &QPushButton::clicked, this, &LoginDialog::_handle_login);
    // Cancelling goes to reject without calling either service.
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(username_input, &QLineEdit::returnPressed, this, &LoginDialog::_handle_login);
    connect(password_input, &QLineEdit::returnPressed, this, &LoginDialog::_handle_login);

    // The user name comes first in the form and is already filled in, so focus is moved to the
    // password, where typing normally starts.
    password_input->setFocus();
    _apply_style();
    fit_to_content(this);
}

void LoginDialog::_handle_login() {
    try {
        // authenticate reports failure by throwing, so the lines below run only with a valid user.
        const User signed_in = auth_service.authenticate(username_input->text(), password_input->text());
        session_service.login(signed_in);
        // Set only after the session login returns, so a failure there leaves the member
        // unchanged. Accepting last means that the session and the member are both ready when
        // exec() returns.
        user = signed_in;
        accept();
    } catch (const std::exception& error) {
        prompts::warning(this, QStringLiteral("登录失败"), failure_message(error));
    }
}

void LoginDialog::_apply_style() { setStyleSheet(style::auth_dialog_style_sheet(style::AuthDialog::SignIn)); }

}  // namespace veskar::ui
