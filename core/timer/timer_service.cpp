#include "timer/timer_service.h"

#include "util/log.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <pthread.h>
#include <thread>

namespace pellio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kStartWait = std::chrono::milliseconds(2000);

struct TimerService {
    TimerTable table;

    // Guards everything below; taken inside the table lock at most, never
    // the other way round.
    std::mutex clock_lock;
    std::condition_variable wake;
    std::thread thread;
    bool running = false;
    uint64_t generation = 0; // a thread runs while this is the one it started with
    bool woken = false;
    bool busy = false; // ticks are being run (handlers may be running)
    bool manual = false;
    Clock::time_point last_tick; // when the last counted tick ended
    int64_t published = 0;       // highest value timer_ticks has returned
};

TimerService& service() {
    static TimerService instance;
    return instance;
}

void wake_thread() {
    TimerService& s = service();
    {
        std::lock_guard guard(s.clock_lock);
        s.woken = true;
    }
    s.wake.notify_one();
}

void thread_main(std::promise<void> ready, uint64_t generation) {
    pthread_setname_np(pthread_self(), "pellio-timer");
    TimerService& s = service();
    {
        std::lock_guard guard(s.clock_lock);
        s.last_tick = Clock::now();
    }
    ready.set_value();
    for (;;) {
        // The table lock is taken outside the clock lock; an add between
        // here and the wait sets `woken`, so no wake-up is lost.
        const int64_t due = s.table.ticks_until_due();
        std::unique_lock guard(s.clock_lock);
        // A thread stopped from its own handler is detached, and the next
        // start may come before it ends: it only ever obeys its own generation.
        const auto stopped = [&] { return s.generation != generation; };
        const auto ready_to_tick = [&] { return stopped() || s.woken; };
        if (due == TimerTable::kNeverDue) {
            s.wake.wait(guard, ready_to_tick);
        } else {
            s.wake.wait_until(guard, s.last_tick + due * kTick, ready_to_tick);
        }
        if (stopped()) {
            return;
        }
        s.woken = false;
        const int64_t passed = (Clock::now() - s.last_tick) / kTick;
        if (passed <= 0) {
            continue;
        }
        s.busy = true;
        guard.unlock();
        s.table.run_ticks(passed);
        guard.lock();
        if (stopped()) {
            return; // the clock is the next thread's now
        }
        s.busy = false;
        s.last_tick += passed * kTick;
        // Time the handlers took is not counted: the next tick starts now.
        if (Clock::now() - s.last_tick >= kTick) {
            s.last_tick = Clock::now();
        }
    }
}

} // namespace

bool timer_start_thread() {
    TimerService& s = service();
    std::lock_guard guard(s.clock_lock);
    if (s.running || s.manual) {
        s.running = true;
        return true;
    }
    s.woken = false;
    s.busy = false; // a detached predecessor may have left it set
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    s.thread = std::thread(thread_main, std::move(ready), s.generation);
    s.running = true;
    s.clock_lock.unlock();
    const bool in_time = started.wait_for(kStartWait) == std::future_status::ready;
    s.clock_lock.lock();
    if (!in_time) {
        core_log(LogLevel::Error, "timer thread did not start within 2 s");
    }
    return in_time;
}

void timer_stop_thread() {
    TimerService& s = service();
    std::thread thread;
    {
        std::lock_guard guard(s.clock_lock);
        s.running = false;
        ++s.generation;
        thread = std::move(s.thread);
    }
    s.wake.notify_one();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    } else if (thread.joinable()) {
        thread.detach();
    }
}

bool timer_add(TimerKey key, int period, TimerHandler handler, void* user_data) {
    // Counted from now, not from the last tick the thread ran: after a quiet
    // spell the thread has not counted the ticks that passed yet.
    bool soonest = false;
    const bool added =
        service().table.add(key, period, handler, user_data, timer_ticks(), &soonest);
    if (added && soonest) {
        wake_thread(); // it sleeps until a later timer, or for ever
    }
    return added;
}

void timer_remove(TimerKey key) {
    service().table.remove(key);
}

void timer_clear_all() {
    service().table.clear();
}

int64_t timer_ticks() {
    TimerService& s = service();
    std::lock_guard guard(s.clock_lock);
    int64_t now = s.table.ticks();
    if (s.running && !s.manual && !s.busy) {
        now += (Clock::now() - s.last_tick) / kTick;
    }
    // Never step backwards, whatever the thread is doing.
    s.published = std::max(s.published, now);
    return s.published;
}

void timer_table_leave() {
    service().table.lock().unlock();
}

void timer_table_enter() {
    service().table.lock().lock();
}

void timer_use_manual_clock(bool manual) {
    TimerService& s = service();
    std::lock_guard guard(s.clock_lock);
    s.manual = manual;
}

void timer_run_ticks(int64_t count) {
    service().table.run_ticks(count);
}

} // namespace pellio
