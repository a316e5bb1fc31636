#include "messaging/chat.h"

#include "contacts/model.h"
#include "engine/engine.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "messaging/dialogs.h"
#include "messaging/inbound.h"
#include "messaging/send_results.h"
#include "messaging/targets.h"
#include "pellio/pellio.h"
#include "sipc/sipc_codec.h"
#include "timer/timer_service.h"
#include "util/identifier.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pellio {

namespace {

constexpr int kDelayTicks = 300;
// A delayed send waits at most this many firings (30 s) for a dialog that
// keeps failing to open; then its text fails instead of waiting for ever.
constexpr int kDelayFirings = 10;

struct DelayedSend {
    int32_t contact;
    std::string text;
    EventTarget target;
    int firings;
};

using DelayedKey = int64_t; // in the order the texts were given, so they go out in it

TimerKey delayed_timer(DelayedKey key) {
    return {TimerKind::DelayedSend, key};
}

std::mutex delayed_lock; // the delayed sends only
DelayedKey last_delayed_key = 0;
std::map<DelayedKey, DelayedSend>& delayed() {
    static std::map<DelayedKey, DelayedSend> sends; // by the key of their timer
    return sends;
}

void add_chat_headers(SipcMessage* request, const std::string& uri) {
    sipc_add_header(request, "T", uri.c_str());
    sipc_add_header(request, "C", "text/html-fragment");
    sipc_add_header(request, "K", "SaveHistory");
}

// False, nothing sent or reported, when the text cannot go out tracked.
bool send_in_dialog(int call, int32_t contact, const std::string& uri, const char* text,
                    const EventTarget& target) {
    const int cseq = take_cseq(call);
    SipcPtr request(sipc_new_request("M", call, cseq, text));
    if (request == nullptr) {
        return false;
    }
    add_chat_headers(request.get(), uri);
    if (!send_pending_add(call, cseq, SendKind::Chat, contact, target,
                          send_record_new(contact, text), request.get())) {
        return false;
    }
    if (sipc_send(request.get()) == 0) {
        send_pending_withdraw(call, cseq);
        return false;
    }
    return true;
}

// A message the service keeps for an offline contact. Its call becomes the
// contact's dialog, so that the next messages follow in the same call.
bool send_stored(int32_t contact, const std::string& uri, const char* text,
                 const EventTarget& target) {
    constexpr int kStoredCseq = 2;
    const int call = next_call_id();
    SipcPtr request(sipc_new_request("M", call, kStoredCseq, text));
    if (request == nullptr) {
        return false;
    }
    add_chat_headers(request.get(), uri);
    if (long_sms_enabled()) {
        sipc_add_header(request.get(), "N", "CatMsg");
    }
    if (!send_pending_add(call, kStoredCseq, SendKind::Chat, contact, target,
                          send_record_new(contact, text), request.get())) {
        return false;
    }
    dialog_register(contact, call);
    transaction_register(request.get(), dialog_router, nullptr, nullptr);
    track_cseq(request.get()); // the next message in this call takes CSeq 3
    if (sipc_send(request.get()) == 0) {
        send_pending_withdraw(call, kStoredCseq);
        dialog_remove_by_call(call);
        return false;
    }
    return true;
}

bool counts_as_online(int32_t id) {
    return pl_is_qun_by_id(id) == 0 && pl_is_on_line_by_id(id) != 0;
}

std::optional<DelayedSend> take_delayed(DelayedKey key) {
    std::lock_guard guard(delayed_lock);
    const auto found = delayed().find(key);
    if (found == delayed().end()) {
        return std::nullopt;
    }
    DelayedSend send = std::move(found->second);
    delayed().erase(found);
    return send;
}

void fail_delayed(DelayedKey key) {
    if (auto send = take_delayed(key)) {
        send_report_now(SendKind::Chat, send->contact, send->target, send->text.c_str(),
                        SendOutcome::Failed);
    }
}

int chat_send(int32_t id, const char* text, const EventTarget& target);

bool has_delayed(int32_t contact) {
    std::lock_guard guard(delayed_lock);
    return std::any_of(delayed().begin(), delayed().end(),
                       [&](const auto& entry) { return entry.second.contact == contact; });
}

// Every text waiting for the contact goes now, oldest first: its dialog is
// open, or it is away and the first text opens the call the others follow.
void send_waiting(int32_t contact) {
    std::vector<std::pair<DelayedKey, DelayedSend>> taken;
    {
        std::lock_guard guard(delayed_lock);
        for (auto at = delayed().begin(); at != delayed().end();) {
            if (at->second.contact == contact) {
                taken.emplace_back(at->first, std::move(at->second));
                at = delayed().erase(at);
            } else {
                ++at;
            }
        }
    }
    for (const auto& [key, send] : taken) {
        timer_remove(delayed_timer(key));
        if (chat_send(send.contact, send.text.c_str(), send.target) == 0) {
            send_report_now(SendKind::Chat, send.contact, send.target, send.text.c_str(),
                            SendOutcome::Failed);
        }
    }
}

// Moves the contact's waiting texts on: they go when its dialog is open or
// it is away (stored); an online contact without a dialog is invited.
void resume_contact(int32_t contact, DialogState state) {
    if (state == DialogState::Open || (state == DialogState::None && !counts_as_online(contact))) {
        send_waiting(contact);
    } else if (state == DialogState::None) {
        dialog_invite(contact, nullptr, nullptr);
    }
}

// Timer thread, every 3 s until the text is sent or has failed.
int delayed_fire(void* data) {
    const auto key = static_cast<DelayedKey>(reinterpret_cast<intptr_t>(data));
    DelayedSend send;
    {
        std::lock_guard guard(delayed_lock);
        const auto found = delayed().find(key);
        if (found == delayed().end()) {
            return 0;
        }
        ++found->second.firings;
        send = found->second;
    }
    const std::string uri = uri_of(send.contact);
    if (uri.empty()) {
        fail_delayed(key); // the contact went away
        return 0;
    }
    if (!user_registered() || send_pending_holding()) {
        // The login is coming back (and what it held goes first): the text
        // waits for it, within its limit.
        if (send.firings >= kDelayFirings) {
            fail_delayed(key);
            return 0;
        }
        return 1;
    }
    int call = 0;
    const DialogState state = dialog_state(send.contact, &call);
    const bool stored = state == DialogState::None && !counts_as_online(send.contact);
    if (state != DialogState::Open && !stored) {
        if (send.firings >= kDelayFirings) {
            fail_delayed(key); // its dialog never opened
            return 0;
        }
        if (state == DialogState::Pending) {
            return 1;
        }
    }
    // Building and queueing a request need not hold up every other timer.
    timer_table_leave();
    resume_contact(send.contact, state); // this text among the contact's, in their order
    timer_table_enter();
    return state == DialogState::None && !stored ? 1 : 0; // invited: it waits on
}

bool arm_delayed(DelayedKey key) {
    return timer_add(delayed_timer(key), kDelayTicks, delayed_fire,
                     reinterpret_cast<void*>(static_cast<intptr_t>(key)));
}

// 0 when no timer could be armed for it.
DelayedKey schedule_delayed(int32_t contact, const char* text, const EventTarget& target) {
    DelayedKey key = 0;
    {
        std::lock_guard guard(delayed_lock);
        key = ++last_delayed_key;
        delayed()[key] = DelayedSend{contact, text, target, 0};
    }
    if (!arm_delayed(key)) {
        take_delayed(key);
        return 0;
    }
    return key;
}

int chat_send(int32_t id, const char* text, const EventTarget& target) {
    if (text == nullptr || id == 0 || !is_sid_id(id) || !sipc_body_fits(strlen(text))) {
        return 0;
    }
    const std::string uri = uri_of(id);
    if (uri.empty()) {
        return 0;
    }
    if (!user_registered() || send_pending_holding()) {
        // Logging in again: a request written now would be thrown away with
        // the old connection's queue, or overtake what the login will send
        // again, so the text waits for the login.
        return schedule_delayed(id, text, target) != 0 ? 1 : 0;
    }
    int call = 0;
    switch (dialog_state(id, &call)) {
    case DialogState::Pending:
        return schedule_delayed(id, text, target) != 0 ? 1 : 0;
    case DialogState::Open:
        if (has_delayed(id)) {
            // Older texts still wait for this contact: this one goes after them.
            if (schedule_delayed(id, text, target) == 0) {
                return 0;
            }
            send_waiting(id);
            return 1;
        }
        return send_in_dialog(call, id, uri, text, target) ? 1 : 0;
    case DialogState::None:
        break;
    }
    if (!counts_as_online(id)) {
        return send_stored(id, uri, text, target) ? 1 : 0;
    }
    const DelayedKey key = schedule_delayed(id, text, target);
    if (key == 0) {
        return 0;
    }
    if (dialog_invite(id, nullptr, nullptr) == 0) {
        timer_remove(delayed_timer(key));
        take_delayed(key);
        return 0;
    }
    return 1;
}

bool accepted(const SipcMessage* reply) {
    return reply->status == 200 || reply->status == 280 || text_casecmp(reply->target, "OK") == 0;
}

} // namespace

void chat_dialog_opened(int32_t contact) {
    send_waiting(contact);
}

void chat_login_resumed() {
    // What the lost connection took goes first, as it was, in its order.
    send_pending_resend_held();
    dialog_resend_nudges();
    std::vector<int32_t> contacts;
    {
        std::lock_guard guard(delayed_lock);
        for (const auto& [key, send] : delayed()) {
            if (std::find(contacts.begin(), contacts.end(), send.contact) == contacts.end()) {
                contacts.push_back(send.contact);
            }
        }
    }
    for (const int32_t contact : contacts) {
        resume_contact(contact, dialog_state(contact));
    }
}

void chat_message_in_dialog(SipcMessage* message, int32_t contact) {
    if (message->status == 0) {
        incoming_message(message);
    } else if (accepted(message)) {
        send_pending_finish(message->call_id, message->cseq, SendOutcome::Sent);
    } else if (message->status > 400 &&
               send_pending_finish(message->call_id, message->cseq, SendOutcome::Failed) &&
               message->status == 481 && contact != 0) {
        dialog_invite(contact, nullptr, nullptr); // the service lost the dialog: open a new one
    }
}

namespace {

void delayed_sends_clear(bool report) {
    std::map<DelayedKey, DelayedSend> taken;
    {
        std::lock_guard guard(delayed_lock);
        taken.swap(delayed());
    }
    for (const auto& [key, send] : taken) {
        timer_remove(delayed_timer(key));
        if (report) {
            send_report_now(SendKind::Chat, send.contact, send.target, send.text.c_str(),
                            SendOutcome::Failed);
        }
    }
}

} // namespace

void messaging_hold() {
    dialogs_end();
    // Every timer was cleared: the texts waiting for a dialog wait on.
    std::vector<DelayedKey> keys;
    {
        std::lock_guard guard(delayed_lock);
        for (const auto& [key, send] : delayed()) {
            keys.push_back(key);
        }
    }
    for (const DelayedKey key : keys) {
        timer_remove(delayed_timer(key));
        if (!arm_delayed(key)) {
            fail_delayed(key);
        }
    }
    send_pending_hold_all();
}

void messaging_clear(bool report) {
    dialogs_clear();
    delayed_sends_clear(report);
    if (report) {
        send_pending_fail_all();
    } else {
        send_pending_drop_all();
    }
}

extern "C" {

PL_API int pl_dialog_send(int32_t id, const char* text, SystemMsgCallback callback,
                          void* user_data) {
    return chat_send(id, text, EventTarget{callback, user_data});
}

} // extern "C"

} // namespace pellio
