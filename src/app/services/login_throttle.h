#pragma once

// Slows the guessing of passwords at sign-in and at the lock: after a few wrong passwords in a row
// every further try must wait, twice as long each time up to a ceiling, and a right password starts
// over. The count lives in memory for the life of the process; a restart starts over as well, but
// costs a guesser a start-up and a sign-in window for every few tries.

#include <QtGlobal>

#include <functional>
#include <utility>

namespace veskar {

class LoginThrottle {
public:
    static constexpr int FREE_FAILURES = 3;           // wrong passwords in a row before any wait
    static constexpr qint64 FIRST_WAIT_MS = 1000;
    static constexpr qint64 LONGEST_WAIT_MS = 30000;

    // Milliseconds on a clock that never goes back; the default is the system's steady clock.
    using Clock = std::function<qint64()>;

    explicit LoginThrottle(Clock clock = {}) { set_clock(std::move(clock)); }
    // An empty clock restores the steady clock.
    void set_clock(Clock clock);

    // The wait imposed after `failures` wrong passwords in a row: none for the first
    // FREE_FAILURES, then 1, 2, 4 … seconds, never more than LONGEST_WAIT_MS.
    static qint64 wait_after(int failures);

    // Milliseconds until the next password may be checked; 0 when it may be now.
    qint64 remaining_ms() const;
    // A wrong password: counts it and starts its wait, which it returns.
    qint64 record_failure();
    // A right password: no failures, no wait.
    void record_success();
    int failures() const { return failures_; }

private:
    Clock clock_;
    int failures_ = 0;
    qint64 next_try_at_ = 0;
};

}  // namespace veskar
