#include "engine/send_queue.h"

#include "engine/network_wake.h"
#include "engine/platform_ops.h"
#include "engine/transactions.h"
#include "sipc/sipc_codec.h"
#include "sipc/sipc_stream.h"
#include "util/log.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace pellio {

namespace {

// Guarded by sipc_queue_lock().
struct Outgoing {
    std::string rest;        // the unwritten end of a text written in part: first out
    std::deque<char*> ahead; // answers that go before the queue
    std::deque<char*> texts; // requests, oldest first
    uint64_t generation = 0; // counts discards: a rest of an older connection is dropped

    bool empty() const { return rest.empty() && ahead.empty() && texts.empty(); }
};

Outgoing& outgoing() {
    static Outgoing queue;
    return queue;
}

std::atomic<bool> writer_taken{false};

bool take_writer() {
    return !writer_taken.exchange(true, std::memory_order_acquire);
}

// Whatever was queued while the writer was out is the network thread's.
void give_back_writer() {
    writer_taken.store(false, std::memory_order_release);
    bool waiting = false;
    {
        std::lock_guard guard(sipc_queue_lock());
        waiting = !outgoing().empty();
    }
    if (waiting) {
        network_wake();
    }
}

// Holding the writer: what `try_send` left unwritten of `text` waits for
// the network thread, ahead of anything queued since.
void keep_unwritten(char* text, size_t length, int written, uint64_t generation) {
    std::lock_guard guard(sipc_queue_lock());
    Outgoing& queue = outgoing();
    if (queue.generation != generation) {
        free(text); // discarded meanwhile with everything else
        return;
    }
    if (written <= 0) {
        queue.texts.push_front(text);
        return;
    }
    queue.rest.assign(text + written, length - static_cast<size_t>(written));
    free(text);
}

// Holding the writer: writes the text at the head of `from` (false when it
// could not be written: it stays there).
bool write_head(std::deque<char*> Outgoing::*from) {
    char* text = nullptr;
    {
        std::lock_guard guard(sipc_queue_lock());
        std::deque<char*>& texts = outgoing().*from;
        if (texts.empty()) {
            return true;
        }
        text = texts.front();
        texts.pop_front();
    }
    if (ops_send(text, static_cast<int>(strlen(text))) < 1) {
        std::lock_guard guard(sipc_queue_lock());
        (outgoing().*from).push_front(text);
        return false;
    }
    free(text);
    return true;
}

// Holding the writer: the end of a text written in part. Dropped when it
// fails: half a message must never begin the next connection.
bool write_rest() {
    std::string rest;
    {
        std::lock_guard guard(sipc_queue_lock());
        rest.swap(outgoing().rest);
    }
    if (rest.empty() || ops_send(rest.data(), static_cast<int>(rest.size())) >= 1) {
        return true;
    }
    core_log(LogLevel::Info, "a request written in part was lost with its connection");
    return false;
}

bool queued(std::deque<char*> Outgoing::*in) {
    std::lock_guard guard(sipc_queue_lock());
    return !(outgoing().*in).empty();
}

} // namespace

int sipc_send(SipcMessage* message) {
    if (message == nullptr) {
        return 0;
    }
    track_cseq(message);
    char* text = sipc_serialize(message);
    if (text == nullptr) {
        core_log(LogLevel::Warn, "request %s (call %d) not queued",
                 message->method ? message->method : "?", message->call_id);
        return 0;
    }
    bool write_now = false;
    uint64_t generation = 0;
    {
        std::lock_guard guard(sipc_queue_lock());
        Outgoing& queue = outgoing();
        // In order: only when nothing waits before it, and nobody is writing.
        write_now = ops_can_try_send() && queue.empty() && take_writer();
        generation = queue.generation;
        if (!write_now) {
            queue.texts.push_back(text);
        }
    }
    if (!write_now) {
        network_wake();
        return 1;
    }
    const size_t length = strlen(text);
    const int written = ops_try_send(text, static_cast<int>(length));
    if (written == static_cast<int>(length)) {
        free(text);
    } else {
        keep_unwritten(text, length, written, generation);
    }
    give_back_writer();
    return 1;
}

void send_ahead(char* text) {
    if (text == nullptr) {
        return;
    }
    {
        std::lock_guard guard(sipc_queue_lock());
        outgoing().ahead.push_back(text);
    }
    if (!take_writer()) {
        return; // the writer gives it to the network thread when done
    }
    bool written = write_rest();
    while (written && queued(&Outgoing::ahead)) {
        written = write_head(&Outgoing::ahead);
    }
    give_back_writer();
}

bool send_queue_flush() {
    if (!take_writer()) {
        return true; // the writer wakes this thread when it is done
    }
    bool written = write_rest();
    while (written && queued(&Outgoing::ahead)) {
        written = write_head(&Outgoing::ahead);
    }
    while (written && queued(&Outgoing::texts)) {
        written = write_head(&Outgoing::texts);
    }
    writer_taken.store(false, std::memory_order_release);
    // What was queued meanwhile is written on the next pass (its sender woke this thread).
    return written;
}

size_t send_queue_length() {
    std::lock_guard guard(sipc_queue_lock());
    const Outgoing& queue = outgoing();
    return queue.texts.size() + queue.ahead.size() + (queue.rest.empty() ? 0 : 1);
}

void engine_discard_queues() {
    std::deque<char*> discarded;
    std::deque<char*> answers;
    {
        std::lock_guard guard(sipc_queue_lock());
        Outgoing& queue = outgoing();
        discarded.swap(queue.texts);
        answers.swap(queue.ahead);
        queue.rest.clear();
        ++queue.generation;
    }
    for (char* text : discarded) {
        free(text);
    }
    for (char* text : answers) {
        free(text);
    }
    sipc_clear_received();
}

} // namespace pellio
