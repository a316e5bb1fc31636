// The HTTP servers' workers: as many as the machine has cores to begin
// with, one more whenever a request finds them all busy (a slow or silent
// client holds one for up to two seconds), up to a cap. An idle service
// keeps only the first ones.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(size_t first, size_t most);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;
    size_t workers() const;
    size_t idle_workers() const;

    // The cores of this machine (at least 2): the pool's first workers.
    static size_t machine_workers();

private:
    void work();
    void add_worker(); // lock_ held

    const size_t most_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};
