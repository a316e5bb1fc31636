// A budget that refills at a steady rate up to its capacity: up to
// `capacity` may be spent at once, then `per_minute` spread over each minute.
#pragma once

#include <chrono>

class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    TokenBucket(double capacity, double per_minute, Clock::time_point now)
        : capacity_(capacity), per_second_(per_minute / 60), tokens_(capacity), at_(now) {}

    // Seconds until `cost` can be spent (0: now); a cost over the capacity
    // waits as long as a whole refill.
    double wait_for(double cost, Clock::time_point now);
    // Spends `cost`, which wait_for found affordable now.
    void spend(double cost) { tokens_ -= cost; }
    // Filled up again: it tells nothing any more and may be forgotten.
    bool full(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    double capacity_;
    double per_second_;
    double tokens_;
    Clock::time_point at_;
};
