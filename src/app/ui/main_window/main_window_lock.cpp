// The idle lock: the countdown that every input restarts, the lock screen it opens (also at once
// from "立即锁定"), and what keeps the program shut while the lock screen is open: an InputHold and
// a CatalogueCover until the lock is lifted.

#include "app/config/settings.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/lock/idle_lock_dialog.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/results/image_preview_card.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QTimer>

namespace veskar::ui {

int MainWindow::_idle_lock_interval_ms() {
    // Read on every restart, so a changed setting counts from the next input on. The settings
    // object answers from its cache until sync() looks at the file again: a value written by
    // another program (or by hand) would otherwise count only after a restart.
    settings.sync();
    return idle_lock_interval_ms(settings.value(settings::IDLE_LOCK_MINUTES_KEY), idle_lock_minute_ms);
}

void MainWindow::_reset_idle_lock_timer() {
    if (idle_lock_active) return;
    idle_lock_timer->start(_idle_lock_interval_ms());
}

void MainWindow::_lock_for_idle_timeout() { _enter_locked_state(QStringLiteral("软件已自动锁定，请输入密码继续")); }

void MainWindow::_lock_now() { _enter_locked_state(QStringLiteral("软件已手动锁定，请输入密码继续")); }

void MainWindow::_enter_locked_state(const QString& message) {
    if (idle_lock_active) return;
    idle_lock_timer->stop();
    if (scans_deferring_lock > 0) {
        // The scan finishes and commits first; its end opens the lock.
        if (deferred_lock_message.isEmpty()) deferred_lock_message = message;
        return;
    }
    idle_lock_active = true;
    image_preview().set_suspended(true);
    _set_status(message);

    bool unlocked = false;
    try {
        IdleLockDialog dialog(auth_service, current_user, this);
        lock_input_hold = std::make_unique<InputHold>(*this, &dialog);
        lock_cover = std::make_unique<CatalogueCover>(*this);
        unlocked = prompts::exec(dialog, message) == QDialog::Accepted;
    } catch (...) {
        // A failure that escapes the lock screen never leaves the program open: it counts as
        // leaving, like a rejected lock.
        unlocked = false;
    }

    if (!unlocked) {
        // Leaving from the lock: the window closes as by the user (layout saved), and the event
        // loop ends even if some other window of the program is still shown. What the lock
        // disabled stays disabled: nothing of the program is to be used any more.
        idle_lock_active = false;
        lock_cover.reset();  // the window closes with its own contents, whose layout it saves
        close();
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
        return;
    }
    lock_cover.reset();
    lock_input_hold.reset();
    idle_lock_active = false;
    image_preview().set_suspended(false);
    _set_status(QStringLiteral("已解锁"));
    _reset_idle_lock_timer();
}

void MainWindow::_run_deferred_lock() {
    if (scans_deferring_lock > 0 || deferred_lock_message.isEmpty()) return;
    const QString message = deferred_lock_message;
    deferred_lock_message.clear();
    _enter_locked_state(message);
}

ScanLockDeferral::ScanLockDeferral(MainWindow& window) : window_(&window) { ++window.scans_deferring_lock; }

ScanLockDeferral::~ScanLockDeferral() {
    if (!window_) return;
    if (--window_->scans_deferring_lock > 0 || window_->deferred_lock_message.isEmpty()) return;
    // Opened from the event loop once the scan's handler has finished its own work (listing the
    // library, the search), not from inside it.
    QTimer::singleShot(0, window_.data(), [window = window_] {
        if (window) window->_run_deferred_lock();
    });
}

}  // namespace veskar::ui
