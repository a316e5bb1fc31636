/*
 * Tokens are credited lazily: wait_for() and full() first add what the time since at_ has earned,
 * capped at capacity_, and a time not after at_ adds nothing.
 */
#include "token_bucket.h"

#include <algorithm>

void TokenBucket::refill(Clock::time_point now) {
    if (now > at_) {
        const double seconds = std::chrono::duration<double>(now - at_).count();
        tokens_ = std::min(capacity_, tokens_ + seconds * per_second_);
        at_ = now;
    }
}

double TokenBucket::wait_for(double cost, Clock::time_point now) {
    refill(now);
    const double missing = std::min(cost, capacity_) - tokens_;
    return missing <= 0 ? 0 : missing / per_second_;
}

bool TokenBucket::full(Clock::time_point now) {
    refill(now);
    return tokens_ >= capacity_;
}
