/*
 * Runs queued jobs on threads that share one queue, with lock_ guarding the queue, the thread list
 * and both counters. enqueue() adds a job and perhaps a thread, and work() takes jobs in order. A
 * worker returns only when stopping_ is set and the queue is empty, so jobs accepted before
 * shutdown() still run.
 */
#include "worker_pool.h"

#include <algorithm>
#include <utility>

WorkerPool::WorkerPool(size_t first, size_t most) : most_(std::max<size_t>(most, 1)) {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < std::min(std::max<size_t>(first, 1), most_); ++i) {
        add_worker();
    }
}

WorkerPool::~WorkerPool() {
    shutdown();
}

size_t WorkerPool::machine_workers() {
    return std::max<size_t>(std::thread::hardware_concurrency(), 2);
}

void WorkerPool::add_worker() {
    threads_.emplace_back([this] { work(); });
}

void WorkerPool::enqueue(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
        // Every idle worker is already spoken for: one more, within the cap.
        if (jobs_.size() > idle_ && threads_.size() < most_) {
            add_worker();
        }
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            ++idle_;
            wake_.wait(guard, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (jobs_.empty()) {
                return; // stopping, nothing left
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run without lock_, so other workers can take jobs meanwhile.
        job();
    }
}

void WorkerPool::shutdown() {
    std::vector<std::thread> stopping;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        stopping.swap(threads_);
    }
    wake_.notify_all();
    // Joined without lock_, which the workers need to finish.
    for (std::thread& thread : stopping) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

size_t WorkerPool::idle_workers() const {
    std::lock_guard guard(lock_);
    return idle_;
}

size_t WorkerPool::workers() const {
    std::lock_guard guard(lock_);
    return threads_.size();
}
