#include "engine/dispatch.h"

#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "sipc/sipc_codec.h"
#include "util/log.h"
#include "util/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pellio {

namespace {

struct MethodEntry {
    const char* method; // a literal of the registering layer
    UnsolicitedHandler handler;
};
std::mutex methods_lock; // guards the table only, never held while a handler runs
MethodEntry methods[16];

// The 200 to an "N" goes out directly, ahead of anything queued.
void answer_notify(const SipcMessage* request) {
    SipcPtr answer(sipc_new());
    if (answer == nullptr) {
        return;
    }
    char value[32];
    sipc_set_status(answer.get(), 200);
    snprintf(value, sizeof value, "%d", request->call_id);
    sipc_add_header(answer.get(), "I", value);
    snprintf(value, sizeof value, "%d N", request->cseq);
    sipc_add_header(answer.get(), "Q", value);
    send_ahead(sipc_serialize(answer.get()));
}

} // namespace

// Slots fill from the front, so an empty one means the method has no entry yet. Registering a
// known method again replaces its handler, even when the table is full.
bool dispatch_register_method(const char* method, UnsolicitedHandler handler) {
    std::lock_guard guard(methods_lock);
    for (MethodEntry& entry : methods) {
        if (entry.handler == nullptr || text_casecmp(entry.method, method) == 0) {
            entry = MethodEntry{method, handler};
            return true;
        }
    }
    return false;
}

void unsolicited_dispatch(SipcMessage* message) {
    // The handler is copied out under the lock and called after it is released, so it may register
    // methods itself without deadlocking.
    UnsolicitedHandler handler = nullptr;
    {
        std::lock_guard guard(methods_lock);
        for (const MethodEntry& entry : methods) {
            if (entry.handler != nullptr && text_casecmp(entry.method, message->method) == 0) {
                handler = entry.handler;
                break;
            }
        }
    }
    if (handler != nullptr) {
        handler(message);
        return;
    }
    // Everything nobody registered for (unsolicited BN, stray responses) is
    // dropped unanswered.
    core_log(LogLevel::Debug, "unclaimed %s on call %d dropped", message->method, message->call_id);
}

void engine_route_message(SipcMessage* message) {
    if (message->method == nullptr) {
        core_log(LogLevel::Debug, "message without method on call %d dropped", message->call_id);
        return;
    }
    if (text_casecmp(message->method, "N") == 0) {
        answer_notify(message);
    }
    // An answered "N" still comes through here, because the 200 only acknowledges it and its
    // content has yet to be handled.
    if (!transaction_dispatch(message)) {
        unsolicited_dispatch(message);
    }
}

} // namespace pellio
