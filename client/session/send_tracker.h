// Follows each send to its final result: a time-out is remembered until the
// late result of the same record arrives, which then reads "自动重发OK".
// Called from the core's threads.
#pragma once

#include "events/core_event.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace client {

class SendTracker {
public:
    // The line the conversation shows for this result; empty when a send
    // went through at once (nothing to say).
    std::u16string status_text(const SendResult& result);

    // Sends whose time-out came and whose final result has not.
    size_t waiting_after_time_out() const;

    // A logout ends every pending send in the core: forget them.
    void clear();

private:
    mutable std::mutex lock_;
    std::unordered_set<uintptr_t> timed_out_;
};

} // namespace client
