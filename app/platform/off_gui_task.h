// One piece of blocking work (a network wait, an HTTPS request) run on a
// thread of its own, with its result handed back to the GUI thread. The
// task owns its thread: destroying it cancels the work and joins, and a
// result whose receiver is gone is never delivered.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <thread>

class OffGuiTask {
public:
    explicit OffGuiTask(QObject* receiver) : receiver_(receiver) {}
    OffGuiTask(const OffGuiTask&) = delete;
    OffGuiTask& operator=(const OffGuiTask&) = delete;
    ~OffGuiTask() { stop(); }

    // Runs `work` off the GUI thread (after the previous work has ended);
    // `done` gets its result on the receiver's thread unless cancelled first.
    template <typename Result>
    void run(std::function<Result(const std::atomic<bool>& cancel)> work,
             std::function<void(const Result&)> done) {
        stop();
        cancel_.store(false);
        const unsigned run = ++runs_; // a result of an earlier run is never delivered
        worker_ = std::thread([this, run, work = std::move(work), done = std::move(done)] {
            Result result = work(cancel_);
            QMetaObject::invokeMethod(
                receiver_,
                [this, run, result = std::move(result), done] {
                    if (run == runs_ && !cancel_.load()) {
                        done(result);
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Asks the work to end and drops its result; does not wait.
    void cancel() { cancel_.store(true); }

private:
    void stop() {
        cancel_.store(true);
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    QObject* receiver_;
    std::atomic<bool> cancel_{false};
    unsigned runs_ = 0; // GUI thread only
    std::thread worker_;
};
