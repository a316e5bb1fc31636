#include "timer/timer_table.h"

#include <algorithm>

namespace pellio {

namespace {

// A period below one tick still fires at most once per tick.
int64_t step(int period) {
    return std::max(period, 1);
}

} // namespace

bool TimerTable::add(TimerKey key, int period, TimerHandler handler, void* user_data, int64_t now,
                     bool* soonest) {
    std::lock_guard guard(lock_);
    if (timers_.size() >= static_cast<size_t>(kMaxTimers) || timers_.count(key) != 0) {
        return false;
    }
    // The default now of -1 loses to the table's tick: at tick 100 a period of 5 is due at 105,
    // while a now of 140 gives 145.
    const int64_t due = std::max(now, ticks()) + step(period);
    timers_.emplace(key, Timer{key, period, due, handler == kNoTimerHandler ? nullptr : handler,
                               user_data == kNoTimerData ? nullptr : user_data, next_serial_++});
    const auto placed = schedule_.emplace(due, key).first;
    if (soonest != nullptr) {
        *soonest = placed == schedule_.begin();
    }
    return true;
}

void TimerTable::remove(TimerKey key) {
    std::lock_guard guard(lock_);
    const auto found = timers_.find(key);
    if (found == timers_.end()) {
        return;
    }
    // Finds nothing to erase when the timer's own handler is running, since run_ticks has already
    // taken the entry out.
    schedule_.erase({found->second.due, key});
    timers_.erase(found);
}

void TimerTable::clear() {
    std::lock_guard guard(lock_);
    timers_.clear();
    schedule_.clear();
}

int TimerTable::count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(timers_.size());
}

bool TimerTable::find(TimerKey key, Timer* out) const {
    std::lock_guard guard(lock_);
    const auto found = timers_.find(key);
    if (found == timers_.end()) {
        return false;
    }
    *out = found->second;
    return true;
}

int64_t TimerTable::ticks_until_due() const {
    std::lock_guard guard(lock_);
    if (schedule_.empty()) {
        return kNeverDue;
    }
    return std::max<int64_t>(1, schedule_.begin()->first - ticks());
}

void TimerTable::run_ticks(int64_t count) {
    std::lock_guard guard(lock_);
    const int64_t target = ticks() + std::max<int64_t>(count, 0);
    while (!schedule_.empty() && schedule_.begin()->first <= target) {
        const auto [due, key] = *schedule_.begin();
        schedule_.erase(schedule_.begin());
        if (due > ticks()) {
            ticks_.store(due, std::memory_order_release);
        }
        const Timer fired = timers_.at(key);
        // The handler may remove its timer, or remove it and add one again
        // under its key: only the same timer is kept or rescheduled here.
        const int keep = fired.handler != nullptr ? fired.handler(fired.user_data) : 1;
        const auto still = timers_.find(key);
        if (still == timers_.end() || still->second.serial != fired.serial) {
            continue;
        }
        if (keep == 0) {
            timers_.erase(still);
            continue;
        }
        // At most once a run: due again within it, it counts on from the run's end.
        const int64_t period = step(still->second.period);
        still->second.due = ticks() + period <= target ? target + period : ticks() + period;
        schedule_.emplace(still->second.due, key);
    }
    ticks_.store(target, std::memory_order_release);
}

} // namespace pellio
