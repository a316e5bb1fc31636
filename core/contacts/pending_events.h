// Events gathered while the model lock is held and delivered after it is released.
#pragma once

#include "engine/events.h"

#include <vector>

namespace pellio {

struct PendingEvent {
    int code;
    intptr_t wparam;
    intptr_t lparam;
};

class PendingEvents {
public:
    void add(int code, intptr_t wparam, intptr_t lparam) {
        events_.push_back({code, wparam, lparam});
    }
    const std::vector<PendingEvent>& events() const { return events_; }
    // To the system callback, in the order gathered; the rest is dropped
    // when a callback stopped the core.
    void deliver() {
        const uint64_t started = events_generation();
        for (const PendingEvent& event : events_) {
            if (events_generation() != started) {
                break;
            }
            emit_system_event(event.code, event.wparam, event.lparam);
        }
        events_.clear();
    }

private:
    std::vector<PendingEvent> events_;
};

} // namespace pellio
