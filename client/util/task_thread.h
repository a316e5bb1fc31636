// A thread of its own that runs posted jobs in order, and one timed job
// (re-armed or cancelled at will). Destroying it joins: after the jobs
// already posted when `finish_posted` is set, else after the one running.
// A job must not destroy its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace client {

class TaskThread {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    explicit TaskThread(std::string name, bool finish_posted = false);
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void post(Job job);
    // Runs `job` at `when`, replacing the timed job waiting (if any).
    void post_at(Clock::time_point when, Job job);
    void cancel_timed();
    bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::string name_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::optional<Clock::time_point> timed_at_;
    Job timed_;
    bool stopping_ = false;
    bool finish_posted_;
    std::thread thread_;
};

} // namespace client
