// The idle lock: the countdown that every input restarts, the lock screen it opens (also at once
// from "立即锁定"), and what keeps the program shut while the lock screen is open. Input to other
// windows is already blocked by the lock screen's application modality; accessibility actions are
// not (they press buttons of blocked windows directly, and set the text of fields even when these
// are disabled, and select rows of disabled lists), so until the lock is lifted it also disables
// every other window's widgets, holds back the signals of their text fields and combo boxes
// (putting back afterwards what an assistive program may have changed in them), and lets their
// lists and tables take no selection.

#include "app/config/settings.h"
#include "app/ui/dialogs/prompts.h"
#include "app/ui/lock/idle_lock_dialog.h"
#include "app/ui/main_window/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QToolTip>

namespace veskar::ui {

int MainWindow::_idle_lock_interval_ms() {
    // Read on every restart, so a changed setting counts from the next input on.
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
    _hide_image_preview();
    _set_status(message);

    bool unlocked = false;
    try {
        IdleLockDialog dialog(auth_service, current_user, this);
        _disable_input_behind_lock(&dialog);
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
        close();
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
        return;
    }
    _restore_input_after_lock();
    idle_lock_active = false;
    _set_status(QStringLiteral("已解锁"));
    _reset_idle_lock_timer();
}

void MainWindow::_run_deferred_lock() {
    if (scans_deferring_lock > 0 || deferred_lock_message.isEmpty()) return;
    const QString message = deferred_lock_message;
    deferred_lock_message.clear();
    _enter_locked_state(message);
}

void MainWindow::_disable_input_behind_lock(QWidget* lock_dialog) {
    focus_before_lock = QApplication::focusWidget();
    // Open menus and tool tips are not blocked by a modal dialog, and a menu keeps the input while
    // it is open: they go first.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) popup->hide();
    }
    QToolTip::hideText();

    const auto disable = [this](QWidget* widget) {
        if (!widget || !widget->isEnabled()) return;
        widget->setEnabled(false);
        widgets_disabled_by_lock.append(widget);
    };
    // The main window is the lock screen's parent, so only its contents and its actions go.
    disable(centralWidget());
    for (QAction* action : actions()) {
        if (!action->isEnabled()) continue;
        action->setEnabled(false);
        actions_disabled_by_lock.append(action);
    }
    QList<QWidget*> roots{centralWidget()};
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || window == lock_dialog || !window->isVisible()) continue;
        if (lock_dialog->isAncestorOf(window) || window->isAncestorOf(lock_dialog)) continue;
        disable(window);
        roots.append(window);
    }
    const auto freeze = [this](QWidget* input, const QString& text, int index) {
        inputs_frozen_by_lock.append({input, text, index, input->blockSignals(true)});
    };
    for (QWidget* root : roots) {
        if (!root) continue;
        for (QLineEdit* edit : root->findChildren<QLineEdit*>()) freeze(edit, edit->text(), -1);
        for (QComboBox* combo : root->findChildren<QComboBox*>()) freeze(combo, QString(), combo->currentIndex());
        for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
            // The selection stays as it is shown; only new selecting is refused.
            views_frozen_by_lock.append({view, int(view->selectionMode())});
            view->setSelectionMode(QAbstractItemView::NoSelection);
        }
    }
}

void MainWindow::_restore_input_after_lock() {
    // Fields first, while their signals are still held back: what they show matches what ran.
    for (const FrozenInput& frozen : std::as_const(inputs_frozen_by_lock)) {
        if (auto* edit = qobject_cast<QLineEdit*>(frozen.widget.data()); edit && edit->text() != frozen.text)
            edit->setText(frozen.text);
        if (auto* combo = qobject_cast<QComboBox*>(frozen.widget.data()); combo && combo->currentIndex() != frozen.index)
            combo->setCurrentIndex(frozen.index);
    }
    // In reverse: a field held back twice (under two roots) ends as it was before the first.
    for (auto it = inputs_frozen_by_lock.crbegin(); it != inputs_frozen_by_lock.crend(); ++it)
        if (it->widget) it->widget->blockSignals(it->signals_were_blocked);
    inputs_frozen_by_lock.clear();
    for (auto it = views_frozen_by_lock.crbegin(); it != views_frozen_by_lock.crend(); ++it)
        if (it->first) it->first->setSelectionMode(QAbstractItemView::SelectionMode(it->second));
    views_frozen_by_lock.clear();
    for (const QPointer<QWidget>& widget : std::as_const(widgets_disabled_by_lock))
        if (widget) widget->setEnabled(true);
    for (const QPointer<QAction>& action : std::as_const(actions_disabled_by_lock))
        if (action) action->setEnabled(true);
    widgets_disabled_by_lock.clear();
    actions_disabled_by_lock.clear();
    if (focus_before_lock && focus_before_lock->isEnabled() && focus_before_lock->isVisible())
        focus_before_lock->setFocus(Qt::OtherFocusReason);
    focus_before_lock = nullptr;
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
