// SMS to a contact, a group, the user's own handset or any mobile number:
// an "M" request named by its N header, answered 280 when accepted.
#include "contacts/model.h"
#include "engine/engine.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "messaging/chat.h"
#include "messaging/send_results.h"
#include "messaging/targets.h"
#include "pellio/pellio.h"
#include "sipc/sipc_codec.h"
#include "util/identifier.h"

#include <atomic>
#include <cstring>
#include <string>

namespace pellio {

namespace {

std::atomic<int> long_sms{0};

int sms_reply(SipcMessage* message, void*) {
    // A provisional status counts as a failure too: the send has no other end.
    const SendOutcome outcome = message->status == 280   ? SendOutcome::Sent
                                : message->status == 486 ? SendOutcome::Limited
                                                         : SendOutcome::Failed;
    send_pending_finish(message->call_id, message->cseq, outcome);
    transaction_remove(message);
    return 0;
}

// The transaction goes without its reply (logout, relogin, a reply with
// another CSeq): the SMS still waiting failed.
void sms_release(Transaction* transaction) {
    send_pending_fail_call(transaction->call_id);
}

// Sent again after a relogin: its answer comes to the transaction again.
void register_reply(SipcMessage* request) {
    transaction_register(request, sms_reply, nullptr, sms_release);
}

int send_sms_to(const std::string& uri, int32_t receiver, const char* command, const char* text,
                SystemMsgCallback callback, void* user_data) {
    // A text that could never be written is refused; one handed in while the
    // login is coming back waits for it; logged out, there is nobody to send it.
    if (!sipc_body_fits(strlen(text))) {
        return 0;
    }
    const int call = next_call_id();
    SipcPtr request(sipc_new_request("M", call, 1, text));
    if (request == nullptr) {
        return 0;
    }
    sipc_add_header(request.get(), "T", uri.c_str());
    sipc_add_header(request.get(), "N", command);
    bool held = false;
    if (!send_pending_add(call, 1, SendKind::Sms, receiver, EventTarget{callback, user_data},
                          send_record_new(receiver, text), request.get(), register_reply, &held)) {
        return 0;
    }
    if (held) {
        return 1; // goes with the others when the login is back
    }
    if (!user_registered()) {
        send_pending_withdraw(call, 1);
        return 0;
    }
    register_reply(request.get());
    if (sipc_send(request.get()) == 0) {
        // Withdrawn first: the transaction's release must not report it.
        send_pending_withdraw(call, 1);
        transaction_remove(request.get());
        return 0;
    }
    return 1;
}

const char* person_command() {
    return long_sms.load() != 0 ? "SendCatSMS" : "SendSMS";
}

bool has_control_characters(const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        if (static_cast<unsigned char>(*at) < 0x20 || *at == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

bool long_sms_enabled() {
    return long_sms.load() != 0;
}

extern "C" {

PL_API void pl_set_longsms(int flag) {
    long_sms = flag;
}

PL_API int pl_send_sms(int32_t id, const char* text, SystemMsgCallback callback, void* user_data) {
    if (text == nullptr || *text == '\0' || id == 0) {
        return 0;
    }
    const std::string uri = is_own_id(id) ? own_uri() : uri_of(id);
    if (uri.empty()) {
        return 0;
    }
    const char* command = pl_is_qun_by_id(id) != 0 ? "PGSendSMS" : person_command();
    return send_sms_to(uri, id, command, text, callback, user_data);
}

PL_API int pl_send_sms_to_self(const char* text, SystemMsgCallback callback, void* user_data) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    const std::string uri = own_uri();
    if (uri.empty()) {
        return 0;
    }
    return send_sms_to(uri, uri_to_id(uri.c_str()), person_command(), text, callback, user_data);
}

PL_API int pl_send_sms_by_mobile_no(const char* mobile_no, const char* text,
                                    SystemMsgCallback callback, void* user_data) {
    // A line break in the number would add headers of its own to the request.
    if (mobile_no == nullptr || text == nullptr || has_control_characters(mobile_no)) {
        return 0;
    }
    const std::string uri = std::string("tel:") + mobile_no;
    return send_sms_to(uri, uri_to_id(uri.c_str()), person_command(), text, callback, user_data);
}

} // extern "C"

} // namespace pellio
