// The idle lock's named operations, forwarded to the lock (lock/idle_lock).

#include "app/ui/lock/idle_lock.h"
#include "app/ui/main_window/main_window.h"

namespace veskar::ui {

// Each method passes its call straight to idle_lock_ and keeps no state of its own; the pointer is
// not checked, so the lock must be created before any of them runs.
int MainWindow::_idle_lock_interval_ms() { return idle_lock_->interval_ms(); }
void MainWindow::_reset_idle_lock_timer() { idle_lock_->restart(); }
void MainWindow::_lock_for_idle_timeout() { idle_lock_->lock_for_idle_timeout(); }
void MainWindow::_lock_now() { idle_lock_->lock_now(); }
void MainWindow::_enter_locked_state(const QString& message) { idle_lock_->enter_locked_state(message); }
bool MainWindow::_is_user_activity_event(QEvent* event) const { return idle_lock_->is_user_activity_event(event); }

}  // namespace veskar::ui
