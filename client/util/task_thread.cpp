/*
 * Runs jobs one at a time on a worker thread. Callers change the queue or the single timed slot
 * under lock_ and signal wake_; run() takes work out under the same lock but executes it unlocked,
 * so a job may post again. Queued jobs go before a due timed job.
 */
#include "util/task_thread.h"

#include <pthread.h>

namespace client {

// thread_ is declared last, so the other members exist before run() starts.
TaskThread::TaskThread(std::string name, bool finish_posted)
    : name_(std::move(name)), finish_posted_(finish_posted), thread_([this] { run(); }) {}

TaskThread::~TaskThread() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TaskThread::post(Job job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TaskThread::post_at(Clock::time_point when, Job job) {
    {
        std::lock_guard guard(lock_);
        timed_at_ = when;
        timed_ = std::move(job);
    }
    wake_.notify_one();
}

void TaskThread::cancel_timed() {
    std::lock_guard guard(lock_);
    timed_at_.reset();
    timed_ = nullptr;
}

void TaskThread::run() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock guard(lock_);
    // With finish_posted_ set, jobs still queued at the stop are run; a waiting timed job is
    // dropped.
    while (!stopping_ || (finish_posted_ && !jobs_.empty())) {
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            guard.unlock();
            job();
            guard.lock();
            continue;
        }
        if (stopping_) {
            break;
        }
        if (timed_at_ && Clock::now() >= *timed_at_) {
            Job job = std::move(timed_);
            timed_at_.reset();
            timed_ = nullptr;
            guard.unlock();
            if (job) {
                job();
            }
            guard.lock();
            continue;
        }
        if (timed_at_) {
            wake_.wait_until(guard, *timed_at_);
        } else {
            wake_.wait(guard);
        }
    }
}

} // namespace client
