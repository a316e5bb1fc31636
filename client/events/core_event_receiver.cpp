#include "events/core_event_receiver.h"

#include "util/client_log.h"

#include <mutex>
#include <shared_mutex>

namespace client {

namespace {

// The receiver of the moment. A sink runs under the shared lock, so the
// receiver cannot go away under it; a sink must not destroy its receiver.
std::shared_mutex receiver_lock;
CoreEventReceiver* current = nullptr;

} // namespace

CoreEventReceiver::CoreEventReceiver(Sink sink) : sink_(std::move(sink)) {
    {
        std::unique_lock guard(receiver_lock);
        if (current != nullptr) {
            client_log("a second core event receiver replaces the first");
        }
        current = this;
    }
    install();
}

CoreEventReceiver::~CoreEventReceiver() {
    // The core's slot first, outside our lock: a core thread may be waiting
    // for that lock inside the callback.
    bool mine = false;
    {
        std::shared_lock guard(receiver_lock);
        mine = current == this;
    }
    if (mine) {
        pl_set_system_msg_cb(nullptr, nullptr);
    }
    std::unique_lock guard(receiver_lock);
    if (current == this) {
        current = nullptr;
    }
}

void CoreEventReceiver::install() {
    pl_set_system_msg_cb(&on_core_event, nullptr);
}

void CoreEventReceiver::on_core_event(int code, intptr_t wparam, intptr_t lparam, void* user_data) {
    std::optional<CoreEvent> event = take_core_event(
        code, wparam, lparam, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user_data)));
    if (!event) {
        return;
    }
    std::shared_lock guard(receiver_lock);
    if (current != nullptr && current->sink_) {
        current->sink_(std::move(*event));
    }
}

} // namespace client
