#include "timer/timer_service.h"

#include "util/log.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

namespace pellio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kStartWait = std::chrono::milliseconds(2000);

struct TimerService {
    TimerTable table;

    // Guards everything below; never held together with the table lock.
    std::mutex clock_lock;
    std::condition_variable wake;
    std::thread thread;
    bool running = false;
    bool stop = false;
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

void thread_main(std::promise<void> ready) {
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
        const auto ready_to_tick = [&] { return s.stop || s.woken; };
        if (due == TimerTable::kNeverDue) {
            s.wake.wait(guard, ready_to_tick);
        } else {
            s.wake.wait_until(guard, s.last_tick + due * kTick, ready_to_tick);
        }
        if (s.stop) {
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
    s.stop = false;
    s.woken = false;
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    s.thread = std::thread(thread_main, std::move(ready));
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
        s.stop = true;
        thread = std::move(s.thread);
    }
    s.wake.notify_one();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    } else if (thread.joinable()) {
        thread.detach();
    }
}

bool timer_add(int first_key, int second_key, int period, TimerHandler handler, void* user_data) {
    const bool added = service().table.add(first_key, second_key, period, handler, user_data);
    if (added) {
        wake_thread();
    }
    return added;
}

void timer_remove(int first_key, int second_key) {
    service().table.remove(first_key, second_key);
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
