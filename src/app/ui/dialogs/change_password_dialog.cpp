/*
 * Collects a new password, its repetition and an idle-lock period, and stays open until the
 * password change succeeds. The button and Enter in either password field all lead to _submit,
 * which changes the password, stores the period in QSettings and accepts. An exception on the way
 * shows a warning and leaves the dialog open for another try. Since reject is overridden to show a
 * message only, accept is the way out.
 */
#include "app/ui/dialogs/change_password_dialog.h"

#include "app/config/settings.h"
#include "app/services/auth_service.h"
#include "app/ui/dialogs/auth_frame.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/style/style_sheets.h"
#include "app/utils/errors.h"
#include "app/utils/logging_config.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace veskar::ui {

// The service is kept by reference and must outlive the dialog, while the user is copied.
ChangePasswordDialog::ChangePasswordDialog(AuthService& auth_service, const User& user, QWidget* parent)
    : QDialog(parent), auth_service(auth_service), user(user) {
    setWindowTitle(QStringLiteral("首次使用设置软件登录密码"));
    setMinimumSize(560, 430);
    resize(600, 460);

    const AuthFrame frame = build_auth_frame(
        this, QStringLiteral("设置软件登录密码"),
        QStringLiteral("欢迎使用 %1。为了保护资料，首次使用需要先设置软件登录密码。").arg(settings::APP_NAME));
    frame.subtitle->setWordWrap(true);
    frame.card_layout->setSpacing(16);

    auto* hint = new QLabel(QStringLiteral("这是启用软件前必须完成的一步；不设置密码时，软件不会进入工作台。"
                                           "请设置一个容易记住、但不容易被别人猜到的密码，后续进入和解锁软件都会使用它。"),
                            frame.card);
    hint->setObjectName(QStringLiteral("authHint"));
    hint->setWordWrap(true);
    frame.card_layout->addWidget(hint);

    password_input = new QLineEdit(frame.card);
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setPlaceholderText(QStringLiteral("请输入新密码"));
    password_input->setAccessibleName(QStringLiteral("新密码"));
    confirm_input = new QLineEdit(frame.card);
    confirm_input->setEchoMode(QLineEdit::Password);
    confirm_input->setPlaceholderText(QStringLiteral("再次输入新密码"));
    confirm_input->setAccessibleName(QStringLiteral("确认新密码"));
    idle_lock_combo = new QComboBox(frame.card);
    // Each entry carries its minutes as item data, so _submit reads the number back without
    // parsing the label.
    for (const int minutes : settings::IDLE_LOCK_MINUTE_OPTIONS)
        idle_lock_combo->addItem(QStringLiteral("%1 分钟无操作后锁定").arg(minutes), minutes);
    // findData returns -1 when the default is not among the options; the first entry is selected
    // then, so the box does not start out blank.
    const int preselected = idle_lock_combo->findData(settings::DEFAULT_IDLE_LOCK_MINUTES);
    idle_lock_combo->setCurrentIndex(preselected >= 0 ? preselected : 0);

    QFormLayout* form = make_auth_form();
    form->addRow(QStringLiteral("新密码"), password_input);
    form->addRow(QStringLiteral("确认密码"), confirm_input);
    form->addRow(QStringLiteral("自动锁定"), idle_lock_combo);
    frame.card_layout->addLayout(form);

    submit_button = new QPushButton(QStringLiteral("保存并进入系统"), frame.card);
    submit_button->setObjectName(QStringLiteral("primaryButton"));
    // Enter in a password field saves; no button is a dialog default.
    submit_button->setAutoDefault(false);
    QHBoxLayout* buttons = make_button_row();
    buttons->addWidget(submit_button);
    frame.card_layout->addLayout(buttons);

    connect(submit_button, &QPushButton::clicked, this, &ChangePasswordDialog::_submit);
    connect(password_input, &QLineEdit::returnPressed, this, &ChangePasswordDialog::_submit);
    connect(confirm_input, &QLineEdit::returnPressed, this, &ChangePasswordDialog::_submit);

    _apply_style();
    fit_to_content(this);
}

void ChangePasswordDialog::_submit() {
    try {
        // Both texts go to the service, as nothing here compares them. A refusal arrives as an
        // exception and skips the rest, so the period is not stored without a successful password
        // change.
        auth_service.change_password(user.id, password_input->text(), confirm_input->text());
        const QVariant data = idle_lock_combo->currentData();
        // With no current entry the index is -1 and the data invalid; toInt would then yield 0
        // minutes, so the default is used.
        const int minutes = idle_lock_combo->currentIndex() >= 0 && data.isValid()
                                ? data.toInt()
                                : settings::DEFAULT_IDLE_LOCK_MINUTES;
        QSettings store(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
        store.setValue(settings::IDLE_LOCK_MINUTES_KEY, minutes);
        // QSettings normally writes later. Syncing now makes status() below report whether this
        // write worked.
        store.sync();
        // The password is already saved; keeping the user in this dialog for a settings store that
        // cannot be written would lock them out, and the idle lock falls back to its default.
        if (store.status() != QSettings::NoError)
            logging::log(logging::Level::Warning, QStringLiteral("change_password_dialog"),
                         QStringLiteral("Could not store the idle-lock period in %1").arg(store.fileName()));
        accept();
    } catch (const std::exception& error) {
        // The fields keep their text, so the user can correct the entry and submit again.
        prompts::warning(this, QStringLiteral("修改失败"), failure_message(error));
    }
}

void ChangePasswordDialog::reject() {
    // QDialog::reject is deliberately not called: it would hide the dialog and end exec(). Because
    // the dialog is still visible after this returns, Qt also ignores the close event.
    prompts::information(this, QStringLiteral("需要设置密码"), QStringLiteral("请先完成密码设置，再进入系统。"));
}

void ChangePasswordDialog::_apply_style() {
    setStyleSheet(style::auth_dialog_style_sheet(style::AuthDialog::Password));
}

}  // namespace veskar::ui
