// Runs work on another thread from inside a callback and tells whether it
// finished in time: a lock still held by the caller makes it wait. The thread
// is joined by the destructor, once the caller has let go of what it held.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

class OtherThread {
public:
    OtherThread() = default;
    OtherThread(const OtherThread&) = delete;
    OtherThread& operator=(const OtherThread&) = delete;
    ~OtherThread() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Starts `work` and waits up to `wait` for it to end.
    bool finishes(std::function<void()> work,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        thread_ = std::thread([work = std::move(work), done = std::move(done)]() mutable {
            work();
            done.set_value();
        });
        return ended.wait_for(wait) == std::future_status::ready;
    }

private:
    std::thread thread_;
};
