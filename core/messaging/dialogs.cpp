#include "messaging/dialogs.h"

#include "contacts/model.h"
#include "contacts/presence.h"
#include "engine/dispatch.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "messaging/chat.h"
#include "messaging/file_offers.h"
#include "messaging/inbound.h"
#include "messaging/send_results.h"
#include "messaging/targets.h"
#include "timer/timer_service.h"
#include "util/identifier.h"
#include "util/settings.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellio {

namespace {

constexpr char kNudgeBody[] = "<is-composing><state>nudge</state></is-composing>";
constexpr int64_t kNudgeGateTicks = 1000;
constexpr int kNudgeRetryTicks = 300;

struct Dialog {
    int32_t contact;
    int call;
    std::vector<PendingSend> pending;
    bool open;
};

// Our invitation that the contact's own crossed: the contact's dialog took
// its place; when the service accepts ours anyway, it is acknowledged and
// ended so that no half-used dialog stays open at the service.
struct Crossed {
    int call;
    int32_t contact;
};

std::mutex table_lock;
std::vector<Dialog> table;
std::vector<Crossed> crossed;
// Nudges sent and not answered yet: a lost connection sends them again, the
// same. Few (one may go every 10 s): the oldest goes past the cap.
constexpr size_t kNudgesKept = 8;
struct NudgeInFlight {
    std::shared_ptr<SipcMessage> request;
    int64_t sent_at; // a tick: one older than a send's time-out is not sent again
};
std::vector<NudgeInFlight> nudges_in_flight;
int64_t nudge_gate = 0;
bool nudge_gate_set = false;

Dialog* by_contact(int32_t contact) {
    for (Dialog& dialog : table) {
        if (dialog.contact == contact) {
            return &dialog;
        }
    }
    return nullptr;
}

Dialog* by_call(int call) {
    for (Dialog& dialog : table) {
        if (dialog.call == call) {
            return &dialog;
        }
    }
    return nullptr;
}

// Removes the first dialog that matches, and its call's transaction: what
// comes later in that call is no longer the dialog's. Chat messages still
// waiting in the call keep waiting for their answer (or their time-out).
void erase_where(bool (*match)(const Dialog&, int), int key) {
    int call = 0;
    {
        std::lock_guard guard(table_lock);
        const auto found = std::find_if(table.begin(), table.end(),
                                        [&](const Dialog& d) { return match(d, key); });
        if (found == table.end()) {
            return;
        }
        call = found->call;
        table.erase(found);
    }
    transaction_remove_call(call);
}

// A request in the dialog's call with the call's next CSeq.
SipcPtr request_in_call(const char* method, int call, const std::string& uri, const char* body) {
    SipcPtr request(sipc_new_request(method, call, take_cseq(call), body));
    if (request != nullptr) {
        sipc_add_header(request.get(), "T", uri.c_str());
    }
    return request;
}

void send_in_call(const char* method, int call, const std::string& uri, const char* body) {
    if (SipcPtr request = request_in_call(method, call, uri, body)) {
        sipc_send(request.get());
    }
}

// Kept until its answer comes, then sent.
void send_nudge_request(SipcMessage* request) {
    {
        std::lock_guard guard(table_lock);
        if (nudges_in_flight.size() >= kNudgesKept) {
            nudges_in_flight.erase(nudges_in_flight.begin());
        }
        nudges_in_flight.push_back(
            {std::shared_ptr<SipcMessage>(sipc_copy(request), sipc_free), timer_ticks()});
    }
    sipc_send(request);
}

void nudge_answered(const SipcMessage* answer) {
    std::lock_guard guard(table_lock);
    std::erase_if(nudges_in_flight, [answer](const NudgeInFlight& nudge) {
        return nudge.request == nullptr ||
               (nudge.request->call_id == answer->call_id && nudge.request->cseq == answer->cseq);
    });
}

// The ACK of an accepted invitation.
void send_ack(const SipcMessage* answer) {
    SipcPtr ack(sipc_new_request("A", answer->call_id, 1, nullptr));
    if (ack != nullptr) {
        sipc_add_header(ack.get(), "T", sipc_get_header(answer, "T"));
        sipc_send(ack.get());
    }
}

void report(const PendingSend& entry, int code, int call, int32_t contact) {
    if (entry.callback != nullptr) {
        entry.callback(code, call, contact, entry.user_data);
    }
}

// The answer to a request: a copy with status 200 (F removed when asked).
void answer_copy(const SipcMessage* request, bool without_from, const char* body) {
    SipcPtr answer(sipc_copy(request));
    if (answer == nullptr) {
        return;
    }
    sipc_set_status(answer.get(), 200);
    if (without_from) {
        sipc_remove_header(answer.get(), "F");
    }
    if (body != nullptr) {
        sipc_set_body(answer.get(), body);
    }
    sipc_send(answer.get());
}

void info(SipcMessage* message) {
    if (message->status == 200 || message->status == 280 ||
        (message->status != 0 && text_casecmp(message->target, "OK") == 0)) {
        nudge_answered(message);
        return;
    }
    if (text_casecmp(message->body, kNudgeBody) != 0) {
        file_offer(message);
        return;
    }
    answer_request_ok(message, "IN");
    emit_system_event(PL_NUDGE_ARRIVED, 0, uri_to_id(sipc_get_header(message, "F")));
}

void send_nudge_in(int call, int32_t contact) {
    if (SipcPtr request = request_in_call("IN", call, uri_of(contact), kNudgeBody)) {
        send_nudge_request(request.get());
    }
}

int nudge_retry(void* data) {
    const auto contact = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    int call = 0;
    switch (dialog_state(contact, &call)) {
    case DialogState::Pending:
        return 1;
    case DialogState::Open:
        timer_table_leave(); // sending need not hold up every other timer
        send_nudge_in(call, contact);
        timer_table_enter();
        return 0;
    case DialogState::None:
        if (pl_is_on_line_by_id(contact)) {
            dialog_invite(contact, nullptr, nullptr);
            return 1;
        }
        return 0;
    }
    return 0;
}

void schedule_nudge_retry(int32_t contact) {
    timer_add({TimerKind::NudgeRetry, next_call_id()}, kNudgeRetryTicks, nudge_retry,
              reinterpret_cast<void*>(static_cast<intptr_t>(contact)));
}

} // namespace

char* dialog_sdp_body() {
    std::string own;
    {
        std::lock_guard guard(model_lock());
        const UserRecord* user = user_record();
        if (user->own_uri != nullptr) {
            own = user->own_uri;
        } else if (user->uid != nullptr) {
            // Before the service named our uri: the one our number stands for.
            own = std::string("sip:") + user->uid + "@" + core_setting(CoreSetting::ServiceDomain);
        }
    }
    const std::string ip = get_ip_network();
    const int port = get_part_network();
    return text_printf(
        "v=0\r\no=-0 0 IN %s:%d\r\ns=session\r\nc=IN IP4 %s:%d\r\nt=0 0\r\nm=message %d sip %s",
        ip.c_str(), port, ip.c_str(), port, port, own.c_str());
}

DialogState dialog_state(int32_t contact, int* call) {
    std::lock_guard guard(table_lock);
    const Dialog* dialog = by_contact(contact);
    if (dialog == nullptr) {
        return DialogState::None;
    }
    if (call != nullptr) {
        *call = dialog->call;
    }
    return dialog->open ? DialogState::Open : DialogState::Pending;
}

namespace {

// Adds the dialog whole, in one step, replacing any other of its contact.
// The one replaced ends: its callbacks hear how, its call's transaction goes,
// unless it is our invitation crossed by the contact's (kept for its answer).
void put_dialog(Dialog dialog) {
    std::optional<Dialog> replaced;
    const int32_t contact = dialog.contact;
    const int call = dialog.call;
    const bool incoming_open = dialog.open;
    bool crossing = false;
    {
        std::lock_guard guard(table_lock);
        if (Dialog* old = by_contact(contact)) {
            replaced = std::move(*old);
            table.erase(table.begin() + (old - table.data()));
            crossing = incoming_open && !replaced->open && replaced->call != call;
            if (crossing) {
                crossed.push_back(Crossed{replaced->call, contact});
            }
        }
        table.push_back(std::move(dialog));
    }
    if (!replaced || replaced->call == call) {
        return;
    }
    if (!crossing) {
        transaction_remove_call(replaced->call);
    }
    for (const PendingSend& entry : replaced->pending) {
        // A dialog with the contact is open now when the contact's crossed ours.
        report(entry, crossing ? PL_DIALOG_READY : PL_DIALOG_FAILED, crossing ? call : 0, contact);
    }
}

// The answer to an invitation that was crossed: acknowledged and ended when
// accepted, forgotten when refused. False when the call was not one of them.
bool answer_crossed(const SipcMessage* message) {
    std::optional<Crossed> found;
    {
        std::lock_guard guard(table_lock);
        const auto at = std::find_if(crossed.begin(), crossed.end(),
                                     [&](const Crossed& c) { return c.call == message->call_id; });
        if (at == crossed.end()) {
            return false;
        }
        if (message->status < 200) {
            return true; // still trying
        }
        found = *at;
        crossed.erase(at);
    }
    if (message->status == 200) {
        send_ack(message);
        send_in_call("B", found->call, uri_of(found->contact), nullptr);
    }
    transaction_remove_call(found->call);
    return true;
}

} // namespace

void dialog_register(int32_t contact, int call) {
    put_dialog(Dialog{contact, call, {}, true});
}

void dialog_remove_by_contact(int32_t contact) {
    erase_where([](const Dialog& d, int key) { return d.contact == key; }, contact);
}

void dialog_remove_by_call(int call) {
    erase_where([](const Dialog& d, int key) { return d.call == key; }, call);
}

void dialog_add_pending(int call, const PendingSend& entry) {
    std::lock_guard guard(table_lock);
    if (Dialog* dialog = by_call(call)) {
        dialog->pending.push_back(entry);
    }
}

std::optional<PendingSend> dialog_find_pending(int call, int cseq) {
    std::lock_guard guard(table_lock);
    if (const Dialog* dialog = by_call(call)) {
        for (const PendingSend& entry : dialog->pending) {
            if (entry.cseq == cseq) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

void dialogs_clear() {
    dialogs_end();
    std::lock_guard guard(table_lock);
    nudges_in_flight.clear();
}

void dialogs_end() {
    std::lock_guard guard(table_lock);
    table.clear();
    crossed.clear();
}

void dialog_resend_nudges() {
    std::vector<NudgeInFlight> again;
    {
        std::lock_guard guard(table_lock);
        again.swap(nudges_in_flight);
    }
    const int64_t now = timer_ticks();
    for (const NudgeInFlight& nudge : again) {
        if (nudge.request != nullptr && now - nudge.sent_at < kSendTimeoutTicks) {
            send_nudge_request(nudge.request.get());
        }
    }
}

int dialog_invite(int32_t id, SystemMsgCallback callback, void* user_data) {
    if (!user_registered()) {
        return 0; // its invitation would be lost with the connection's queue
    }
    const std::string uri = uri_of(id);
    char* sdp = uri.empty() ? nullptr : dialog_sdp_body();
    if (sdp == nullptr) {
        return 0;
    }
    const int call = next_call_id();
    SipcPtr request(sipc_new_request("I", call, 1, sdp));
    free(sdp);
    if (request == nullptr) {
        return 0;
    }
    sipc_add_header(request.get(), "T", uri.c_str());
    sipc_add_header(request.get(), "C", "text/html-fragment");
    sipc_add_header(request.get(), "K", "multiparty");
    sipc_add_header(request.get(), "K", "nudge");
    put_dialog(Dialog{id, call, {PendingSend{1, callback, user_data, nullptr}}, false});
    transaction_register(request.get(), dialog_router, nullptr, nullptr);
    sipc_send(request.get());
    return 1;
}

int dialog_router(SipcMessage* message, void*) {
    int32_t contact = 0;
    {
        std::lock_guard guard(table_lock);
        if (const Dialog* dialog = by_call(message->call_id)) {
            contact = dialog->contact;
        }
    }
    if (contact == 0) {
        if (message->status == 0) {
            // A request in a call whose dialog has gone is a new happening
            // (a message after the contact came back): never dropped.
            unsolicited_dispatch(message);
        } else if (text_casecmp(message->method, "M") == 0) {
            // The answers to our messages sent in it still tell how they ended.
            chat_message_in_dialog(message, 0);
        } else if (text_casecmp(message->method, "I") == 0) {
            answer_crossed(message);
        } else if (text_casecmp(message->method, "IN") == 0) {
            nudge_answered(message);
        }
        return 0;
    }
    const char* method = message->method != nullptr ? message->method : "";
    const bool reply = message->status != 0;
    if (strcmp(method, "I") == 0 && reply) {
        const auto entry = dialog_find_pending(message->call_id, message->cseq);
        const bool trying =
            message->status == 100 ||
            (message->target != nullptr && strstr(message->target, "Trying") != nullptr);
        if (trying) {
            if (entry) {
                report(*entry, PL_DIALOG_TRYING, message->call_id, contact);
            }
        } else if (message->status == 200 && entry) {
            {
                std::lock_guard guard(table_lock);
                if (Dialog* dialog = by_call(message->call_id)) {
                    dialog->open = true;
                }
            }
            report(*entry, PL_DIALOG_READY, message->call_id, contact);
            send_ack(message);
            chat_dialog_opened(contact);
        } else if (message->status > 400 && entry) {
            report(*entry, PL_DIALOG_FAILED, message->call_id, contact);
            dialog_remove_by_call(message->call_id);
        }
    } else if (strcmp(method, "B") == 0 && message->status != 200) {
        dialog_remove_by_call(message->call_id);
        answer_copy(message, true, nullptr);
    } else if (strcmp(method, "IN") == 0) {
        info(message);
    } else if (strcmp(method, "M") == 0) {
        chat_message_in_dialog(message, contact);
    } else if (strcmp(method, "O") == 0) {
        content_share(message);
    }
    return 0;
}

namespace {

// A nudge outside any dialog is reported, not answered; an answer is to one
// of ours sent again after a relogin.
void unsolicited_info(SipcMessage* message) {
    if (message->status != 0) {
        nudge_answered(message);
    } else if (text_casecmp(message->body, kNudgeBody) == 0) {
        emit_system_event(PL_NUDGE_ARRIVED, 0, uri_to_id(sipc_get_header(message, "F")));
    }
}

void unsolicited_invite(SipcMessage* message) {
    if (message->status == 0) {
        dialog_incoming_invite(message);
    }
}

} // namespace

void messaging_install() {
    // A message, or the answer to ours in a call whose dialog went.
    dispatch_register_method("M", [](SipcMessage* message) { chat_message_in_dialog(message, 0); });
    dispatch_register_method("IN", unsolicited_info);
    dispatch_register_method("I", unsolicited_invite);
    presence_add_offline_hook(dialog_remove_by_contact);
    inbound_install();
}

void dialog_incoming_invite(SipcMessage* message) {
    char* sdp = dialog_sdp_body();
    if (sdp == nullptr) {
        return;
    }
    const int32_t sender = uri_to_id(sipc_get_header(message, "F"));
    dialog_register(sender, message->call_id);
    transaction_register(message, dialog_router, nullptr, nullptr);
    answer_copy(message, false, sdp);
    free(sdp);
    emit_system_event(PL_DIALOG_INVITED, 0, sender);
    chat_dialog_opened(sender);
}

extern "C" {

PL_API int pl_begin_dialog(int32_t id, SystemMsgCallback callback, void* user_data) {
    if (is_sid_id(id) && pl_is_on_line_by_id(id) && dialog_state(id) == DialogState::None) {
        return dialog_invite(id, callback, user_data);
    }
    if (callback != nullptr) {
        callback(PL_DIALOG_READY, 0, id, user_data);
    }
    return 1;
}

PL_API int pl_end_dialog(int32_t id) {
    int call = 0;
    if (!is_sid_id(id) || dialog_state(id, &call) == DialogState::None ||
        !pl_is_on_line_by_id(id)) {
        return 0;
    }
    send_in_call("B", call, uri_of(id), nullptr);
    dialog_remove_by_contact(id);
    return 1;
}

PL_API int pl_send_nudge(int32_t id) {
    const int64_t now = timer_ticks();
    {
        std::lock_guard guard(table_lock);
        if (nudge_gate_set && now - nudge_gate <= kNudgeGateTicks) {
            return 0;
        }
        nudge_gate = now;
        nudge_gate_set = true;
    }
    if (uri_of(id).empty() || !is_sid_id(id) || !pl_is_on_line_by_id(id)) {
        return 0;
    }
    int call = 0;
    switch (dialog_state(id, &call)) {
    case DialogState::Pending:
        schedule_nudge_retry(id);
        return 1;
    case DialogState::Open:
        send_nudge_in(call, id);
        return 1;
    case DialogState::None:
        schedule_nudge_retry(id);
        return dialog_invite(id, nullptr, nullptr);
    }
    return 0;
}

} // extern "C"

} // namespace pellio
