#include "timer/timer_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

class TimerServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(timer_start_thread()); }
    void TearDown() override {
        timer_clear_all();
        timer_stop_thread();
    }
};

TimerKey key(int64_t id) {
    return {TimerKind::Test, id};
}

int fulfil_once(void* data) {
    static_cast<std::promise<int64_t>*>(data)->set_value(timer_ticks());
    return 0;
}

TEST_F(TimerServiceTest, TheThreadFiresDueTimersAndTheClockMovesForward) {
    std::promise<int64_t> fired;
    const int64_t added_at = timer_ticks();
    ASSERT_TRUE(timer_add(key(1), 5, fulfil_once, &fired));
    auto done = fired.get_future();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_GE(done.get(), added_at + 5);
    EXPECT_GE(timer_ticks(), added_at + 5);
}

// Ticks at which a timer fired, against the clock its test reads.
struct Firings {
    std::mutex lock;
    std::vector<int64_t> ticks;
    int keep = 1;
    static int record(void* data) {
        auto* firings = static_cast<Firings*>(data);
        std::lock_guard guard(firings->lock);
        firings->ticks.push_back(timer_ticks());
        return firings->keep;
    }
    std::vector<int64_t> taken() {
        std::lock_guard guard(lock);
        return ticks;
    }
};

// The thread sleeps while no timer is due; a timer added after that quiet
// spell counts its period from its own start, not from the thread's last
// tick. Both kinds: a one-shot first, then a periodic one that must not
// fire in a burst to catch up.
TEST_F(TimerServiceTest, ATimerAddedAfterAQuietSpellWaitsItsWholePeriod) {
    for (const int keep : {0, 1}) {
        timer_clear_all();
        std::this_thread::sleep_for(600ms); // nothing due: the thread sleeps
        Firings firings;
        firings.keep = keep;
        const int64_t added_at = timer_ticks();
        ASSERT_TRUE(timer_add(key(10), 20, Firings::record, &firings));
        std::this_thread::sleep_for(100ms); // 10 ticks: half the period
        EXPECT_TRUE(firings.taken().empty()) << "fired early, keep " << keep;
        for (int waited = 0; firings.taken().size() < (keep != 0 ? 3u : 1u) && waited < 500;
             ++waited) {
            std::this_thread::sleep_for(10ms);
        }
        timer_remove(key(10));
        const std::vector<int64_t> fired = firings.taken();
        ASSERT_FALSE(fired.empty()) << keep;
        EXPECT_GE(fired[0], added_at + 20) << keep;
        for (size_t i = 1; i < fired.size(); ++i) {
            EXPECT_GE(fired[i] - fired[i - 1], 20) << "periodic firing " << i;
        }
    }
}

// A long handler lets other threads use the table while it works.
struct LongWork {
    std::promise<void> left_table;
    std::future<void> other_done;
    bool other_finished = false;
    std::promise<void> back_in_table;
};

int leave_during_work(void* data) {
    auto* work = static_cast<LongWork*>(data);
    timer_table_leave();
    work->left_table.set_value();
    work->other_finished = work->other_done.wait_for(5s) == std::future_status::ready;
    timer_table_enter();
    work->back_in_table.set_value();
    return 0;
}

TEST_F(TimerServiceTest, AHandlerThatLeavesTheTableLetsOthersAddTimers) {
    LongWork work;
    std::promise<void> other;
    work.other_done = other.get_future();
    auto left = work.left_table.get_future();
    ASSERT_TRUE(timer_add(key(2), 1, leave_during_work, &work));
    ASSERT_EQ(left.wait_for(5s), std::future_status::ready);
    // With the table still held this add would wait for the handler.
    auto added =
        std::async(std::launch::async, [] { return timer_add(key(7), 1000, nullptr, nullptr); });
    ASSERT_EQ(added.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(added.get());
    auto back = work.back_in_table.get_future();
    other.set_value();
    ASSERT_EQ(back.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(work.other_finished);
}

TEST(TimerServiceManual, ManualClockRunsTicksOnlyWhenAsked) {
    timer_use_manual_clock(true);
    ASSERT_TRUE(timer_start_thread());
    std::promise<int64_t> fired;
    const int64_t start = timer_ticks();
    ASSERT_TRUE(timer_add(key(3), 3, fulfil_once, &fired));
    timer_run_ticks(2);
    auto done = fired.get_future();
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
    timer_run_ticks(1);
    ASSERT_EQ(done.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(done.get(), start + 3);
    timer_stop_thread();
    timer_use_manual_clock(false);
}

} // namespace
