// The table of timers, keyed by what they are for, ordered by the tick at
// which each is due. A handler's result decides whether its timer stays
// (non-zero) or goes (0). The table has no clock of its own: the timer
// service (or a test) tells it how many ticks have passed, and a new timer
// counts its period from the tick it was added at, never from the last tick
// the table happened to run.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace pellio {

using TimerHandler = int (*)(void* user_data);

// Every kind of timer the core runs; a key is its kind and an identifier
// within the kind (a call id, a contact, a packed call id and CSeq).
enum class TimerKind : int {
    LoginTask = 1,
    KeepAlive,
    OfflineMessages,
    Score,
    ScheduleSmsList,
    RegisterTimeout,
    SendTimeout,
    DelayedSend,
    NudgeRetry,
    StateTimeout,
    Test, // the tests' and benchmarks' own
};

struct TimerKey {
    TimerKind kind;
    int64_t id = 0;
    auto operator<=>(const TimerKey&) const = default;
};

struct Timer {
    TimerKey key;
    int period;  // ticks between firings
    int64_t due; // the tick it fires at next
    TimerHandler handler;
    void* user_data;
    uint64_t serial; // tells a timer added again under the same key from the one that ran
};

// Passing this as handler or user data leaves the field empty.
inline TimerHandler const kNoTimerHandler = reinterpret_cast<TimerHandler>(intptr_t{-1});
inline void* const kNoTimerData = reinterpret_cast<void*>(intptr_t{-1});

class TimerTable {
public:
    // More timers than anything the core keeps waiting; past it add refuses.
    static constexpr int kMaxTimers = 65536;
    static constexpr int64_t kNeverDue = INT64_MAX;
    // Tell add to count from the table's own tick.
    static constexpr int64_t kFromTableTick = -1;

    TimerTable() = default;
    TimerTable(const TimerTable&) = delete;
    TimerTable& operator=(const TimerTable&) = delete;

    // Due `period` ticks after `now` (the caller's current tick; never before
    // the table's). False, adding nothing, when the key is taken or the table
    // is full. *soonest tells whether it is now the first timer due.
    bool add(TimerKey key, int period, TimerHandler handler, void* user_data,
             int64_t now = kFromTableTick, bool* soonest = nullptr);
    void remove(TimerKey key);
    void clear();

    // Runs `count` ticks with the lock held (handlers may add and remove
    // timers, their own included). Every timer due in them fires once, at its
    // tick, in the order they are due; a periodic one is due again a period
    // after the tick it fired at, or, when that falls within these ticks
    // too, a period after the last of them: it fires at most once a run, so
    // a late run never fires it in a burst.
    void run_ticks(int64_t count);
    int64_t ticks() const { return ticks_.load(std::memory_order_acquire); }
    // Ticks until the first timer fires (at least 1), or kNeverDue.
    int64_t ticks_until_due() const;

    int count() const;
    // A copy of the timer with that key; false when there is none.
    bool find(TimerKey key, Timer* out) const;

    // The re-entrant table lock: held while handlers run.
    std::recursive_mutex& lock() { return lock_; }

private:
    mutable std::recursive_mutex lock_;
    std::map<TimerKey, Timer> timers_;
    std::set<std::pair<int64_t, TimerKey>> schedule_; // (due, key): not the one running
    uint64_t next_serial_ = 1;
    std::atomic<int64_t> ticks_{0};
};

} // namespace pellio
