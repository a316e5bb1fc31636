// What each sender may send: messages and bytes per minute, a minute's
// worth at once. A sender's budget outlives its registration (logging in
// again must not refill it) until it has filled up again, when it is
// forgotten: the table holds only those who sent lately.
#pragma once

#include "token_bucket.h"

#include <map>
#include <string>

class SenderBudgets {
public:
    using Clock = TokenBucket::Clock;

    SenderBudgets(long messages_per_minute, long bytes_per_minute)
        : messages_per_minute_(messages_per_minute), bytes_per_minute_(bytes_per_minute) {}

    // 0 when `sender` may send a message of `bytes` now, which is then
    // spent; else the whole seconds until it may, and nothing is spent.
    long charge(const std::string& sender, size_t bytes, Clock::time_point now = Clock::now());
    size_t size() const { return budgets_.size(); }

private:
    struct Budget {
        TokenBucket messages;
        TokenBucket bytes;
    };
    void sweep(Clock::time_point now);

    long messages_per_minute_;
    long bytes_per_minute_;
    std::map<std::string, Budget> budgets_;
    Clock::time_point last_sweep_{};
};
