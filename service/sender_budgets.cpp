/*
 * Charges a message against two token buckets of its sender, one for messages and one for bytes,
 * and spends from both only when neither asks for a wait. Now and then a charge also sweeps out
 * budgets that are full again, since a new one would be equal.
 */
#include "sender_budgets.h"

#include <algorithm>
#include <cmath>

long SenderBudgets::charge(const std::string& sender, size_t bytes, Clock::time_point now) {
    if (now - last_sweep_ > std::chrono::minutes(1)) {
        last_sweep_ = now;
        sweep(now);
    }
    auto found = budgets_.find(sender);
    if (found == budgets_.end()) {
        const auto messages = static_cast<double>(messages_per_minute_);
        const auto per_minute = static_cast<double>(bytes_per_minute_);
        found = budgets_
                    .emplace(sender, Budget{TokenBucket(messages, messages, now),
                                            TokenBucket(per_minute, per_minute, now)})
                    .first;
    }
    Budget& budget = found->second;
    const auto cost = static_cast<double>(bytes);
    const double wait =
        std::max(budget.messages.wait_for(1, now), budget.bytes.wait_for(cost, now));
    if (wait > 0) {
        // Rounded up, because 0 means the message may go: a wait of 0.2 s becomes 1 and 2.3 s
        // becomes 3.
        return std::max(1L, static_cast<long>(std::ceil(wait)));
    }
    budget.messages.spend(1);
    budget.bytes.spend(cost);
    return 0;
}

void SenderBudgets::sweep(Clock::time_point now) {
    for (auto at = budgets_.begin(); at != budgets_.end();) {
        Budget& budget = at->second;
        at = budget.messages.full(now) && budget.bytes.full(now) ? budgets_.erase(at)
                                                                 : std::next(at);
    }
}
