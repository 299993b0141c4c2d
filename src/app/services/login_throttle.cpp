/*
 * Holds one failure count and one deadline: record_failure sets the deadline and remaining_ms
 * measures the time left to it. Nothing here blocks, so the caller has to ask before checking a
 * password.
 */
#include "app/services/login_throttle.h"

#include <chrono>

namespace veskar {

void LoginThrottle::set_clock(Clock clock) {
    if (!clock)
        clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    clock_ = std::move(clock);
}

qint64 LoginThrottle::wait_after(int failures) {
    if (failures < FREE_FAILURES) return 0;
    qint64 wait = FIRST_WAIT_MS;
    // Doubling stops at the ceiling, so a long run of failures cannot overflow.
    for (int extra = failures - FREE_FAILURES; extra > 0 && wait < LONGEST_WAIT_MS; --extra) wait *= 2;
    // The last doubling can overshoot: 8 failures double 1000 five times to 32000, which is cut to
    // 30000 here.
    return qMin(wait, LONGEST_WAIT_MS);
}

qint64 LoginThrottle::remaining_ms() const {
    if (failures_ < FREE_FAILURES) return 0;
    return qMax<qint64>(0, next_try_at_ - clock_());
}

qint64 LoginThrottle::record_failure() {
    if (failures_ < 1000000) ++failures_;
    const qint64 wait = wait_after(failures_);
    next_try_at_ = clock_() + wait;
    return wait;
}

void LoginThrottle::record_success() {
    failures_ = 0;
    next_try_at_ = 0;
}

}  // namespace veskar
