/*
 * Keeps one record per user behind a single lock: failed() builds it up, locked() reads it and
 * succeeded() erases it. The time comes in from the caller, so one `now` can serve both the check
 * and the report.
 */
#include "login_guard.h"

#include <algorithm>

std::chrono::milliseconds LoginGuard::delay_after(int failures) const {
    if (failures <= 0) {
        return std::chrono::milliseconds(0);
    }
    // With a first delay of 500 ms the waits run 500, 1000, 2000, then 3000 from the cap. Limiting
    // the shift to 16 keeps it from overflowing, however many failures are passed in.
    const int doublings = std::min(failures - 1, 16);
    return std::min(first_delay_ * (1 << doublings), kMaxDelay);
}

bool LoginGuard::locked(const std::string& uid, Clock::time_point now) const {
    std::lock_guard guard(lock_);
    const auto found = users_.find(uid);
    return found != users_.end() && now < found->second.locked_until;
}

std::chrono::milliseconds LoginGuard::failed(const std::string& uid, int connection_failures,
                                             Clock::time_point now) {
    std::lock_guard guard(lock_);
    Record& record = users_[uid];
    if (now < record.locked_until) {
        // Tries while locked out count for nothing: an attacker cannot keep
        // the user out longer than one lock-out.
        return delay_after(connection_failures);
    }
    // The window runs from the first failure counted, not the latest, so slow guesses more than
    // five minutes after it start a new count.
    if (record.failures == 0 || now - record.first > kWindow) {
        record = Record{now, 0, record.locked_until};
    }
    ++record.failures;
    if (record.failures >= kFailuresBeforeLockout) {
        record.locked_until = now + lockout_;
        record.failures = 0; // counting starts again after the lock-out
    }
    return std::max(delay_after(record.failures), delay_after(connection_failures));
}

void LoginGuard::succeeded(const std::string& uid) {
    std::lock_guard guard(lock_);
    users_.erase(uid);
}
