// The table of timers: 128 slots keyed by a pair of integers, advanced one
// tick (about 10 ms) at a time. A handler's result decides whether its
// timer stays (non-zero) or goes (0). The table has no clock of its own:
// the timer service (or a test) tells it how many ticks have passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace pellio {

using TimerHandler = int (*)(void* user_data);

struct Timer {
    int first_key;
    int second_key;
    int period;  // ticks between firings
    int elapsed; // ticks since it last fired
    TimerHandler handler;
    void* user_data;
};

// Passing this as handler or user data leaves the field empty.
inline TimerHandler const kNoTimerHandler = reinterpret_cast<TimerHandler>(intptr_t{-1});
inline void* const kNoTimerData = reinterpret_cast<void*>(intptr_t{-1});

class TimerTable {
public:
    static constexpr int kSlots = 128;
    static constexpr int64_t kNeverDue = INT64_MAX;

    TimerTable() = default;
    ~TimerTable();
    TimerTable(const TimerTable&) = delete;
    TimerTable& operator=(const TimerTable&) = delete;

    // False, adding nothing, when the table is full or holds the pair already.
    bool add(int first_key, int second_key, int period, TimerHandler handler, void* user_data);
    // Frees the timer; the last timer of the table takes its slot.
    void remove(int first_key, int second_key);
    void clear();

    // Runs `count` ticks with the lock held (handlers may add and remove
    // timers). Ticks in which nothing fires are counted in one step.
    void run_ticks(int64_t count);
    int64_t ticks() const { return ticks_.load(std::memory_order_acquire); }
    // Ticks until the first timer fires, or kNeverDue.
    int64_t ticks_until_due() const;

    int count() const;
    // A copy of the timer in `slot`; false when the slot is empty or past the count.
    bool timer_at(int slot, Timer* out) const;

    // The re-entrant table lock: held while handlers run.
    std::recursive_mutex& lock() { return lock_; }

private:
    void run_one_tick();
    void advance_idle(int64_t count);
    int find(int first_key, int second_key) const;

    mutable std::recursive_mutex lock_;
    Timer* slots_[kSlots] = {};
    int count_ = 0;
    std::atomic<int64_t> ticks_{0};
};

} // namespace pellio
