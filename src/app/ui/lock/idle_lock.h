#pragma once

// The idle lock: the countdown that every input restarts, the lock screen it opens (also at once
// from "立即锁定"), and what keeps the program shut while the lock screen is open: an InputHold and
// a CatalogueCover until the lock is lifted. Leaving from the lock closes the window and ends the
// event loop.

#include "app/models/entities.h"
#include "app/ui/lock/idle_lock_period.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QEvent;
class QMainWindow;
class QSettings;
class QTimer;

namespace veskar {
class AuthService;
}

namespace veskar::ui {

class CatalogueCover;
class InputHold;

class IdleLock : public QObject {
    Q_OBJECT
public:
    // Locks `window`; the settings store gives the idle period afresh at each restart.
    IdleLock(QMainWindow& window, AuthService& auth_service, const User& user, QSettings& settings);
    ~IdleLock() override;

    // The idle period in milliseconds, read from the stored setting now.
    int interval_ms();
    // Restarts the countdown unless locked; the time already counted is dropped.
    void restart();
    void lock_for_idle_timeout();
    void lock_now();
    // The lock itself: the lock screen with `message`, until an unlock or leaving.
    void enter_locked_state(const QString& message);
    // True when the event counts as the user's activity and the window is not locked.
    bool is_user_activity_event(QEvent* event) const;

    bool active() const { return active_; }
    QTimer& timer() const { return *timer_; }
    // Length of one minute of the countdown; tests shorten it.
    void set_minute_ms(qint64 minute_ms) { minute_ms_ = minute_ms; }
    // The message of a lock that fell due during a scan and waits for its end, or empty text.
    const QString& deferred_message() const { return deferred_message_; }

Q_SIGNALS:
    // The outcome for the status line ("已解锁", the lock's message).
    void status_changed(const QString& message);
    // The lock screen opens (true) or was lifted (false).
    void locked_changed(bool locked);

private:
    friend class ScanLockDeferral;
    void run_deferred_lock();

    QMainWindow& window_;
    AuthService& auth_service_;
    User user_;
    QSettings& settings_;
    QTimer* timer_ = nullptr;
    bool active_ = false;
    qint64 minute_ms_ = IDLE_LOCK_MINUTE_MS;
    // Folder scans running under their progress dialog (see ScanLockDeferral), and the message of
    // a lock that fell due during one of them.
    int scans_deferring_ = 0;
    QString deferred_message_;
    // What the lock screen holds back and covers until an unlock.
    std::unique_ptr<InputHold> input_hold_;
    std::unique_ptr<CatalogueCover> cover_;
};

// Held by a folder scan that lets events run under its progress dialog: a lock that falls due
// meanwhile (the idle countdown can fire inside the scan) waits until the last such scan has ended
// and committed, and then opens. Leaving the program from the lock therefore never cuts a scan
// short or leaves it half-written.
class ScanLockDeferral {
public:
    explicit ScanLockDeferral(IdleLock& lock);
    ~ScanLockDeferral();
    ScanLockDeferral(const ScanLockDeferral&) = delete;
    ScanLockDeferral& operator=(const ScanLockDeferral&) = delete;

private:
    QPointer<IdleLock> lock_;
};

}  // namespace veskar::ui
