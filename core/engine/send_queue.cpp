/*
 * Holds serialized messages between the threads that send and the network thread that writes them
 * out. Each text has one owner: the queue while it is in there, then whoever took it, who either
 * frees it or puts it back.
 */
#include "engine/send_queue.h"

#include "engine/network_wake.h"
#include "engine/transactions.h"
#include "sipc/sipc_codec.h"
#include "sipc/sipc_stream.h"
#include "util/log.h"

#include <cstdlib>
#include <deque>
#include <mutex>

namespace pellio {

namespace {

std::deque<char*>& queue() {
    static std::deque<char*> texts;
    return texts;
}

} // namespace

int sipc_send(SipcMessage* message) {
    if (message == nullptr) {
        return 0;
    }
    // The CSeq is tracked before the text is made, and a message that then fails to serialize is
    // not queued.
    track_cseq(message);
    char* text = sipc_serialize(message);
    if (text == nullptr) {
        core_log(LogLevel::Warn, "request %s (call %d) not queued",
                 message->method ? message->method : "?", message->call_id);
        return 0;
    }
    {
        std::lock_guard guard(sipc_queue_lock());
        queue().push_back(text);
    }
    network_wake();
    return 1;
}

char* send_queue_take() {
    std::lock_guard guard(sipc_queue_lock());
    if (queue().empty()) {
        return nullptr;
    }
    char* text = queue().front();
    queue().pop_front();
    return text;
}

// Going back to the front keeps the order: with B and C waiting, a refused A is again sent before
// them.
void send_queue_put_back(char* text) {
    std::lock_guard guard(sipc_queue_lock());
    queue().push_front(text);
}

size_t send_queue_length() {
    std::lock_guard guard(sipc_queue_lock());
    return queue().size();
}

void engine_discard_queues() {
    // Swapping the texts out keeps the lock short; they are freed after it is released.
    std::deque<char*> discarded;
    {
        std::lock_guard guard(sipc_queue_lock());
        discarded.swap(queue());
    }
    for (char* text : discarded) {
        free(text);
    }
    sipc_clear_received();
}

} // namespace pellio
