#pragma once

// How long the window waits without input before it locks, from the value kept in the settings
// store. Widget-free, so the rules can be checked without a window.

#include <QVariant>

#include <QtGlobal>

namespace veskar::ui {

// Milliseconds in a minute of the idle countdown; tests shorten it.
constexpr qint64 IDLE_LOCK_MINUTE_MS = 60 * 1000;

// The stored period as whole minutes: nothing stored gives the default (5); a whole number, as a
// number or as text (blanks around it allowed), is taken as it is, and a number with a fraction is
// cut to its whole part; anything else (text with a fraction or letters, a list) gives 5. Below 1
// it is raised to 1. There is no upper bound here: a number too large for 64 bits gives the
// largest one.
qint64 idle_lock_minutes(const QVariant& stored);

// The countdown's interval in milliseconds: the minutes times minute_ms, clamped to the largest
// interval a timer takes (about 24.8 days at full-length minutes), never wrapped.
int idle_lock_interval_ms(const QVariant& stored, qint64 minute_ms = IDLE_LOCK_MINUTE_MS);

}  // namespace veskar::ui
