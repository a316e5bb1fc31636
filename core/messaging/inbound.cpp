#include "messaging/inbound.h"

#include "contacts/model.h"
#include "engine/events.h"
#include "engine/network_thread.h"
#include "engine/network_wake.h"
#include "engine/send_queue.h"
#include "pellio/pellio.h"
#include "util/identifier.h"
#include "util/log.h"
#include "util/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory_resource>
#include <mutex>
#include <string>
#include <unordered_set>

namespace pellio {

namespace {

// An application that takes its messages slower than they come must not
// grow the queue without end: at this many, or this many bytes of text,
// the network thread reads no more until the application takes some (the
// service, and the sender behind it, wait). Nothing is dropped.
constexpr size_t kQueueLimit = 10000;
constexpr size_t kQueueBytesLimit = 32 << 20;

std::mutex queue_lock; // the inbound queue and its byte count; never held while an event runs
std::deque<Msg*>& inbound() {
    static std::deque<Msg*> queue;
    return queue;
}
size_t queued_bytes = 0;   // of the texts in the queue
bool reading_held = false; // the network thread found the queue full and waits for room

bool full() {
    return inbound().size() >= kQueueLimit || queued_bytes >= kQueueBytesLimit;
}

// Network thread, before each message it routes.
bool has_room() {
    std::lock_guard guard(queue_lock);
    reading_held = full();
    return !reading_held;
}

// Under queue_lock, after messages left the queue: true when the network
// thread waits and should now go on.
bool reading_may_resume() {
    const bool resume = reading_held && !full();
    reading_held = reading_held && !resume;
    return resume;
}

size_t text_bytes(const Msg* msg) {
    return msg->text != nullptr ? strlen(msg->text) : 0;
}

// A message the service delivers again (its answer was lost with the
// connection) comes with the same call id, CSeq, date and text: it is
// answered again but not queued twice. Only dated messages are compared,
// so two equal texts sent apart are never taken for one.
class RecentMessages {
public:
    // A message comes again at the receiver's next login at the latest, after
    // however many others arrived meanwhile: room for many (8 bytes each).
    static constexpr size_t kRemembered = 65536;

    // False when the message was seen already; remembered otherwise.
    bool first_time(int32_t sender, const SipcMessage* request, const char* date) {
        const size_t key = std::hash<std::string>{}(
            std::to_string(sender) + '\n' + std::to_string(request->call_id) + '\n' +
            std::to_string(request->cseq) + '\n' + date + '\n' +
            (request->body != nullptr ? request->body : ""));
        std::lock_guard guard(lock_);
        if (!keys_.insert(key).second) {
            return false;
        }
        order_.push_back(key);
        if (order_.size() > kRemembered) {
            keys_.erase(order_.front());
            order_.pop_front();
        }
        return true;
    }

    void clear() {
        std::lock_guard guard(lock_);
        keys_.clear();
        order_.clear();
    }

private:
    std::mutex lock_;
    // A node each, from a pool of their own: scattered among the texts'
    // big blocks on the heap, each of these few bytes would keep a page of
    // it from going back to the system after a flood.
    std::pmr::unsynchronized_pool_resource pool_;
    std::pmr::unordered_set<size_t> keys_{&pool_};
    std::pmr::deque<size_t> order_{&pool_};
};

RecentMessages recent;

bool blocked(int32_t sender) {
    std::lock_guard guard(model_lock());
    return contact_list_is_blocked(user_record()->contact_list, sender);
}

} // namespace

void answer_request_ok(const SipcMessage* request, const char* method, const char* body) {
    SipcPtr answer(sipc_new());
    if (answer == nullptr) {
        return;
    }
    sipc_set_status(answer.get(), 200);
    sipc_add_header(answer.get(), "F", sipc_get_header(request, "F"));
    sipc_add_header(answer.get(), "I", std::to_string(request->call_id).c_str());
    sipc_add_header(answer.get(), "Q", (std::to_string(request->cseq) + " " + method).c_str());
    if (body != nullptr) {
        sipc_set_body(answer.get(), body);
    }
    sipc_send(answer.get());
}

void incoming_message(const SipcMessage* request) {
    // Without a receiver the message is left unanswered, so the service keeps it.
    if (!system_callback_installed()) {
        return;
    }
    {
        // (The network thread holds back what finds the queue full; this is
        // for a message routed in some other way.)
        std::lock_guard guard(queue_lock);
        if (full()) {
            core_log(LogLevel::Warn,
                     "%zu messages (%zu bytes) not taken: a new one is left unanswered",
                     inbound().size(), queued_bytes);
            return;
        }
    }
    const int32_t sender = uri_to_id(sipc_get_header(request, "F"));
    const char* date = sipc_get_header(request, "D");
    const bool repeated = date != nullptr && !recent.first_time(sender, request, date);
    if (!repeated && !blocked(sender)) {
        const char* real_sender = sipc_get_header(request, "SO");
        auto* msg = static_cast<Msg*>(calloc(1, sizeof(Msg)));
        if (msg != nullptr) {
            msg->sender = sender;
            msg->text = text_dup(request->body != nullptr ? request->body : "");
            msg->content_type = text_dup(sipc_get_header(request, "C"));
            msg->date = text_dup(date);
            msg->real_sender = real_sender != nullptr ? uri_to_id(real_sender) : 0;
            {
                std::lock_guard guard(queue_lock);
                inbound().push_back(msg);
                queued_bytes += text_bytes(msg);
            }
        }
        deliver_event(EventTo::System, nullptr,
                      real_sender != nullptr ? PL_QUN_MESSAGE_ARRIVED : PL_MESSAGE_ARRIVED,
                      reinterpret_cast<intptr_t>(request->body != nullptr ? request->body : ""),
                      sender);
    }
    // Answered after the event: a receiver that handles it at once delays the answer.
    answer_request_ok(request, "M");
}

void inbound_install() {
    network_thread_set_intake_room(has_room);
}

void inbound_clear() {
    std::deque<Msg*> queued;
    bool resume = false;
    {
        std::lock_guard guard(queue_lock);
        queued.swap(inbound());
        queued_bytes = 0;
        resume = reading_may_resume();
    }
    if (resume) {
        network_wake();
    }
    for (Msg* msg : queued) {
        pl_destroy_msg(msg);
    }
    recent.clear();
}

extern "C" PL_API Msg* pl_get_msg(int32_t sender) {
    if (sender == 0) {
        return nullptr;
    }
    Msg* msg = nullptr;
    bool resume = false;
    {
        std::lock_guard guard(queue_lock);
        auto& queue = inbound();
        const auto at = std::find_if(queue.begin(), queue.end(), [sender](const Msg* queued) {
            return queued->sender == sender;
        });
        if (at == queue.end()) {
            return nullptr;
        }
        msg = *at;
        queue.erase(at);
        queued_bytes -= text_bytes(msg);
        resume = reading_may_resume();
    }
    if (resume) {
        network_wake(); // what waits in the connection is read now
    }
    return msg;
}

extern "C" PL_API void pl_destroy_msg(Msg* msg) {
    if (msg == nullptr) {
        return;
    }
    free(msg->text);
    free(msg->content_type);
    free(msg->date);
    free(msg);
}

} // namespace pellio
