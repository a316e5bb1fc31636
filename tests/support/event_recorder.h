// Records the events delivered to a SystemMsgCallback, with bounded waits.
#pragma once

#include "pellio/pellio.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct RecordedEvent {
    int code;
    intptr_t wparam;
    intptr_t lparam;
};

class EventRecorder {
public:
    static void callback(int code, intptr_t wparam, intptr_t lparam, void* user_data) {
        auto* self = static_cast<EventRecorder*>(user_data);
        // Notified under the lock: once a waiter has seen the event, the
        // callback no longer touches the recorder, which may then go away.
        std::lock_guard guard(self->lock_);
        self->events_.push_back({code, wparam, lparam});
        self->arrived_.notify_all();
    }

    // The first recorded event with `code`, waiting up to `wait` for it.
    std::optional<RecordedEvent>
    wait_for(int code, std::chrono::milliseconds wait = std::chrono::seconds(3)) {
        std::unique_lock guard(lock_);
        std::optional<RecordedEvent> found;
        arrived_.wait_for(guard, wait, [&] {
            for (const RecordedEvent& event : events_) {
                if (event.code == code) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<RecordedEvent> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }

    // The codes of the recorded events, in the order they came.
    std::vector<int> codes() const {
        std::lock_guard guard(lock_);
        std::vector<int> result;
        for (const RecordedEvent& event : events_) {
            result.push_back(event.code);
        }
        return result;
    }

    int count(int code) const {
        std::lock_guard guard(lock_);
        int n = 0;
        for (const RecordedEvent& event : events_) {
            n += event.code == code ? 1 : 0;
        }
        return n;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<RecordedEvent> events_;
};
