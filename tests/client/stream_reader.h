// The front end of the session tests: it wakes on the stream, takes events
// on the test's thread and keeps what came. `on_event` sees each event as
// it is taken (a check of what the session holds at that moment).
#pragma once

#include "events/event_stream.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class StreamReader {
public:
    explicit StreamReader(client::EventStream& stream) : stream_(stream) {
        stream_.set_wake([this] {
            std::lock_guard guard(lock_);
            woken_ = true;
            wake_.notify_all();
        });
    }
    ~StreamReader() { stream_.set_wake({}); }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Takes events until one matches; the events taken stay in `seen`.
    template <typename Match>
    bool wait_for(Match match, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            while (auto event = stream_.next()) {
                if (on_event) {
                    on_event(*event);
                }
                seen.push_back(*event);
                if (match(seen.back())) {
                    return true;
                }
            }
            std::unique_lock guard(lock_);
            if (!wake_.wait_until(guard, until, [this] { return woken_; })) {
                return false;
            }
            woken_ = false;
        }
    }

    bool wait_for_state(client::SessionState state,
                        std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        return wait_for(
            [state](const client::SessionEvent& event) {
                const auto* changed = std::get_if<client::SessionStateChanged>(&event);
                return changed != nullptr && changed->state == state;
            },
            wait);
    }

    template <typename T> size_t count(std::function<bool(const T&)> match) const {
        size_t n = 0;
        for (const client::SessionEvent& event : seen) {
            const auto* value = std::get_if<T>(&event);
            n += value != nullptr && match(*value) ? 1 : 0;
        }
        return n;
    }

    std::function<void(const client::SessionEvent&)> on_event;
    std::vector<client::SessionEvent> seen;

private:
    client::EventStream& stream_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool woken_ = false;
};
