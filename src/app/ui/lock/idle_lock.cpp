#include "app/ui/lock/idle_lock.h"

#include "app/config/settings.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/lock/catalogue_cover.h"
#include "app/ui/lock/idle_lock_dialog.h"
#include "app/ui/lock/input_hold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace veskar::ui {

IdleLock::IdleLock(QMainWindow& window, AuthService& auth_service, const User& user, QSettings& settings)
    : QObject(&window), window_(window), auth_service_(auth_service), user_(user), settings_(settings) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &IdleLock::lock_for_idle_timeout);
}

IdleLock::~IdleLock() = default;

int IdleLock::interval_ms() {
    // Read on every restart, so a changed setting counts from the next input on. The settings
    // object answers from its cache until sync() looks at the file again: a value written by
    // another program (or by hand) would otherwise count only after a restart.
    settings_.sync();
    return idle_lock_interval_ms(settings_.value(settings::IDLE_LOCK_MINUTES_KEY), minute_ms_);
}

void IdleLock::restart() {
    if (active_) return;
    timer_->start(interval_ms());
}

void IdleLock::lock_for_idle_timeout() { enter_locked_state(QStringLiteral("软件已自动锁定，请输入密码继续")); }

void IdleLock::lock_now() { enter_locked_state(QStringLiteral("软件已手动锁定，请输入密码继续")); }

bool IdleLock::is_user_activity_event(QEvent* event) const {
    if (active_) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

void IdleLock::enter_locked_state(const QString& message) {
    if (active_) return;
    timer_->stop();
    if (scans_deferring_ > 0) {
        // The scan finishes and commits first; its end opens the lock.
        if (deferred_message_.isEmpty()) deferred_message_ = message;
        return;
    }
    active_ = true;
    Q_EMIT locked_changed(true);
    Q_EMIT status_changed(message);

    bool unlocked = false;
    try {
        IdleLockDialog dialog(auth_service_, user_, &window_);
        input_hold_ = std::make_unique<InputHold>(window_, &dialog);
        cover_ = std::make_unique<CatalogueCover>(window_);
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
        active_ = false;
        cover_.reset();  // the window closes with its own contents, whose layout it saves
        window_.close();
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
        return;
    }
    cover_.reset();
    input_hold_.reset();
    active_ = false;
    Q_EMIT locked_changed(false);
    Q_EMIT status_changed(QStringLiteral("已解锁"));
    restart();
}

void IdleLock::run_deferred_lock() {
    if (scans_deferring_ > 0 || deferred_message_.isEmpty()) return;
    const QString message = deferred_message_;
    deferred_message_.clear();
    enter_locked_state(message);
}

ScanLockDeferral::ScanLockDeferral(IdleLock& lock) : lock_(&lock) { ++lock.scans_deferring_; }

ScanLockDeferral::~ScanLockDeferral() {
    if (!lock_) return;
    if (--lock_->scans_deferring_ > 0 || lock_->deferred_message_.isEmpty()) return;
    // Opened from the event loop once the scan's handler has finished its own work (listing the
    // library, the search), not from inside it.
    QTimer::singleShot(0, lock_.data(), [lock = lock_] {
        if (lock) lock->run_deferred_lock();
    });
}

}  // namespace veskar::ui
