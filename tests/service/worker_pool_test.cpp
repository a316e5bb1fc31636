// The HTTP workers: as many as asked at first, one more whenever every one
// is busy, never past the cap, and every job runs.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Jobs that hold their worker until let go, as a silent client does.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int inside = 0;
    std::atomic<int> done{0};

    void hold() {
        std::unique_lock guard(lock);
        ++inside;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
        ++done;
    }
    bool wait_inside(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return inside >= count; });
    }
    void let_go() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(WorkerPool, GrowsOnlyWhileEveryWorkerIsBusyUpToItsCap) {
    WorkerPool pool(2, 5);
    EXPECT_EQ(pool.workers(), 2u);
    Gate gate;
    for (int i = 0; i < 5; ++i) {
        pool.enqueue([&gate] { gate.hold(); });
    }
    ASSERT_TRUE(gate.wait_inside(5)); // five busy at once: the pool grew
    EXPECT_EQ(pool.workers(), 5u);
    for (int i = 0; i < 3; ++i) {
        pool.enqueue([&gate] { gate.hold(); }); // wait for a worker: the cap holds
    }
    EXPECT_EQ(pool.workers(), 5u);
    gate.let_go();
    pool.shutdown(); // runs what waits, then joins
    EXPECT_EQ(gate.done.load(), 8);
}

// Requests one after another, each finding the workers idle, never add one.
TEST(WorkerPool, RequestsOneAtATimeKeepTheFirstWorkers) {
    WorkerPool pool(WorkerPool::machine_workers(), 128);
    const auto all_idle = [&pool] {
        for (int i = 0; i < 10000 && pool.idle_workers() < pool.workers(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return pool.idle_workers() == pool.workers();
    };
    ASSERT_TRUE(all_idle());
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i) {
        pool.enqueue([&ran] { ++ran; });
        while (ran.load() <= i) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(all_idle());
    }
    EXPECT_EQ(ran.load(), 100);
    EXPECT_EQ(pool.workers(), WorkerPool::machine_workers());
    EXPECT_GE(WorkerPool::machine_workers(), 2u);
}

} // namespace
