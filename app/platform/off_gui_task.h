// One piece of blocking work (a network wait, an HTTPS request) run on a
// thread of its own, with its result handed back to the GUI thread. The GUI
// thread never waits for it: a new run or the task's end cancels the work
// in flight and drops its result, and the thread finishes by itself (a DNS
// lookup may not listen to cancel). The work must not touch the receiver.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class OffGuiTask {
public:
    explicit OffGuiTask(QObject* receiver) : receiver_(receiver) {}
    OffGuiTask(const OffGuiTask&) = delete;
    OffGuiTask& operator=(const OffGuiTask&) = delete;
    ~OffGuiTask() { cancel(); }

    // Runs `work` off the GUI thread; `done` gets its result on the
    // receiver's thread unless cancelled (or run again) first.
    template <typename Result>
    void run(std::function<Result(const std::atomic<bool>& cancel)> work,
             std::function<void(const Result&)> done) {
        cancel();
        auto attempt = std::make_shared<Attempt>();
        attempt->receiver = receiver_;
        current_ = attempt;
        std::thread([attempt, work = std::move(work), done = std::move(done)] {
            Result result = work(attempt->cancel);
            std::lock_guard guard(attempt->lock);
            if (attempt->receiver == nullptr || attempt->cancel.load()) {
                return;
            }
            // Posted while the receiver is known to be there; Qt drops what
            // was posted to a receiver that goes before it runs.
            QMetaObject::invokeMethod(
                attempt->receiver,
                [attempt, result = std::move(result), done] {
                    if (!attempt->cancel.load()) {
                        done(result);
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    }

    // Asks the work to end and drops its result; never waits.
    void cancel() {
        if (!current_) {
            return;
        }
        current_->cancel.store(true);
        std::lock_guard guard(current_->lock);
        current_->receiver = nullptr;
        current_.reset();
    }

private:
    struct Attempt {
        std::atomic<bool> cancel{false};
        std::mutex lock;
        QObject* receiver = nullptr;
    };

    QObject* receiver_;
    std::shared_ptr<Attempt> current_; // GUI thread only
};
