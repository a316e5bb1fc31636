// The one receiver of the core's events in the process (the core is
// process-wide): it installs the core's system callback and is the callback
// of every command the client starts. Each event becomes a value before the
// core's callback returns, then goes to the sink on the core's thread.
#pragma once

#include "events/core_event.h"
#include "pellio/pellio.h"

#include <functional>

namespace client {

class CoreEventReceiver {
public:
    using Sink = std::function<void(CoreEvent&&)>;

    // Installs the system callback (again after every pl_init: call install()).
    explicit CoreEventReceiver(Sink sink);
    // Removes the system callback and waits for a sink call in flight; after
    // it, events are still taken (their payloads freed) and dropped.
    ~CoreEventReceiver();
    CoreEventReceiver(const CoreEventReceiver&) = delete;
    CoreEventReceiver& operator=(const CoreEventReceiver&) = delete;

    void install();

    // The callback and user data for a command; `send_id` comes back with
    // the command's results (0: none).
    static SystemMsgCallback callback() { return &on_core_event; }
    static void* user_data(uint64_t send_id) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(send_id));
    }

private:
    static void on_core_event(int code, intptr_t wparam, intptr_t lparam, void* user_data);

    Sink sink_;
};

} // namespace client
