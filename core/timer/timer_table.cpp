#include "timer/timer_table.h"

#include <algorithm>
#include <cstdlib>

namespace pellio {

namespace {

// A period below one tick still fires at most once per tick.
int64_t ticks_left(const Timer& timer) {
    return std::max<int64_t>(1, int64_t{timer.period} - timer.elapsed);
}

} // namespace

TimerTable::~TimerTable() {
    clear();
}

int TimerTable::find(int first_key, int second_key) const {
    for (int i = 0; i < count_; ++i) {
        if (slots_[i] != nullptr && slots_[i]->first_key == first_key &&
            slots_[i]->second_key == second_key) {
            return i;
        }
    }
    return -1;
}

bool TimerTable::add(int first_key, int second_key, int period, TimerHandler handler,
                     void* user_data) {
    std::lock_guard guard(lock_);
    if (count_ >= kSlots || find(first_key, second_key) >= 0) {
        return false;
    }
    auto* timer = static_cast<Timer*>(malloc(sizeof(Timer)));
    if (timer == nullptr) {
        return false;
    }
    *timer = Timer{first_key,
                   second_key,
                   period,
                   0,
                   handler == kNoTimerHandler ? nullptr : handler,
                   user_data == kNoTimerData ? nullptr : user_data};
    slots_[count_++] = timer;
    return true;
}

void TimerTable::remove(int first_key, int second_key) {
    std::lock_guard guard(lock_);
    const int slot = find(first_key, second_key);
    if (slot < 0) {
        return;
    }
    free(slots_[slot]);
    --count_;
    slots_[slot] = slots_[count_];
    slots_[count_] = nullptr;
}

void TimerTable::clear() {
    std::lock_guard guard(lock_);
    for (int i = 0; i < count_; ++i) {
        free(slots_[i]);
        slots_[i] = nullptr;
    }
    count_ = 0;
}

int TimerTable::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

bool TimerTable::timer_at(int slot, Timer* out) const {
    std::lock_guard guard(lock_);
    if (slot < 0 || slot >= count_ || slots_[slot] == nullptr) {
        return false;
    }
    *out = *slots_[slot];
    return true;
}

int64_t TimerTable::ticks_until_due() const {
    std::lock_guard guard(lock_);
    int64_t soonest = kNeverDue;
    for (int i = 0; i < count_; ++i) {
        if (slots_[i] != nullptr) {
            soonest = std::min(soonest, ticks_left(*slots_[i]));
        }
    }
    return soonest;
}

void TimerTable::advance_idle(int64_t count) {
    for (int i = 0; i < count_; ++i) {
        if (slots_[i] != nullptr) {
            slots_[i]->elapsed += static_cast<int>(count);
        }
    }
    ticks_.fetch_add(count, std::memory_order_acq_rel);
}

void TimerTable::run_ticks(int64_t count) {
    std::lock_guard guard(lock_);
    while (count > 0) {
        // Ticks before the next firing change nothing but the counts.
        const int64_t idle = std::min(ticks_until_due() - 1, count - 1);
        if (idle > 0) {
            advance_idle(idle);
            count -= idle;
        }
        run_one_tick();
        --count;
    }
}

void TimerTable::run_one_tick() {
    ticks_.fetch_add(1, std::memory_order_acq_rel);
    // count_ is read on every pass: handlers may add and remove timers.
    for (int i = 0; i < count_; ++i) {
        Timer* timer = slots_[i];
        if (timer == nullptr) {
            continue;
        }
        if (++timer->elapsed < timer->period) {
            continue;
        }
        timer->elapsed -= std::max(timer->period, 1);
        if (timer->handler == nullptr) {
            continue;
        }
        // The handler may free its own timer: keep what is needed afterwards.
        const int first_key = timer->first_key;
        const int second_key = timer->second_key;
        if (timer->handler(timer->user_data) == 0) {
            // One-shot. A timer moved into this slot is looked at next tick.
            remove(first_key, second_key);
        }
    }
}

} // namespace pellio
