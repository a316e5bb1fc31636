/*
 * Signs the user in by REGISTER requests on one SIP-C dialog and keeps the registration state in
 * the user record. start_registration connects and sends the request with cseq 1; from then on
 * handle_register_response drives everything, sending each message to the challenge, second-answer
 * or later path by cseq and by whether the user is registered. Progress and failures go out as
 * events to the EventTarget that the transaction holds as context. An unanswered login REGISTER is
 * ended by a timer, which has to be armed before its request is sent.
 */
#include "login/registration.h"

#include "contacts/contact_events.h"
#include "contacts/model.h"
#include "contacts/personal_info_xml.h"
#include "contacts/presence.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/platform_ops.h"
#include "engine/send_queue.h"
#include "engine/service_request.h"
#include "engine/transactions.h"
#include "net/server_config.h"
#include "timer/timer_service.h"
#include "util/log.h"
#include "util/settings.h"
#include "util/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace pellio {

namespace {

constexpr int kMaxRepeatedChallenges = 2;
// A REGISTER of the login that the service never answers ends the login.
constexpr int kRegisterTimeoutTicks = 3000;
constexpr TimerKey kRegisterTimer{TimerKind::RegisterTimeout};
constexpr char kNonceMarker[] = "nonce=\"";

// Answers that reached second_answer in the current login. Reset at the start, on the first
// challenge and on success; later_message also uses it to tell a login still under way from one
// that ran out of tries.
std::atomic<int> challenges{0};

// Guards timeout_target, which is written while a REGISTER is prepared and read on the timer
// thread.
std::mutex timeout_lock;
EventTarget timeout_target{nullptr, nullptr}; // the login waiting for the answer

// Timer thread: the answer to the login's REGISTER did not come.
int register_timed_out(void*) {
    EventTarget target{nullptr, nullptr};
    {
        // Copied out so the lock is free before the event goes out: a handler that began another
        // registration on this thread would come back to arm_register_timeout and block on the
        // same mutex.
        std::lock_guard guard(timeout_lock);
        target = timeout_target;
    }
    core_log(LogLevel::Info, "no answer to the registration within 30 s");
    timer_table_leave(); // closing is network work
    ops_close();
    timer_table_enter();
    emit_event(&target, PL_LOGIN_NETWORK_ERROR, 0, 0);
    return 0;
}

// Keeps a copy of the target, not the pointer, since the context belongs to the transaction and
// may be released before the timer fires. Removing the timer first gives each REGISTER the full
// 3000 ticks instead of what the previous one left.
void arm_register_timeout(const EventTarget* context) {
    {
        std::lock_guard guard(timeout_lock);
        timeout_target = *context;
    }
    timer_remove(kRegisterTimer);
    timer_add(kRegisterTimer, kRegisterTimeoutTicks, register_timed_out, nullptr);
}

// Counterpart of the `new EventTarget` in start_registration and second_answer; a context passed
// with this function must come from `new`.
void release_context(Transaction* transaction) {
    delete static_cast<EventTarget*>(transaction->user_data);
}

// MD5 of the bytes, raw (16 bytes) into `out`.
bool md5(const void* data, size_t size, unsigned char out[16]) {
    unsigned int length = 0;
    return EVP_Digest(data, size, out, &length, EVP_md5(), nullptr) == 1 && length == 16;
}

// Upper-case hexadecimal MD5 of the text, or an empty string.
std::string md5_hex(const std::string& text) {
    unsigned char digest[16];
    char hex[33] = {};
    if (!md5(text.data(), text.size(), digest) || hex_encode_upper(hex, 32, digest, 16) != 32) {
        return {};
    }
    return std::string(hex, 32);
}

// An acquire load, because callers ask without holding model_lock.
bool is_registered() {
    return __atomic_load_n(&user_record()->registered, __ATOMIC_ACQUIRE) != 0;
}

void send_register(int cseq, const char* authorization, const EventTarget* context) {
    char* body = registration_body();
    SipcPtr request(sipc_new_request("R", kRegistrationCallId, cseq, body));
    free(body);
    if (request == nullptr) {
        return;
    }
    if (authorization != nullptr) {
        sipc_add_header(request.get(), "A", authorization);
    }
    // Armed before sending: an answer that came in between would find no timer to remove, and the
    // one armed afterwards would end a login already answered.
    arm_register_timeout(context);
    sipc_send(request.get());
}

// Closes the connection, then reports the status as a login event. Statuses not listed, such as
// 503, count as a network error. For 410 the code is PL_REREGISTER_REQUIRED, which
// login_final_failure doesn't count as the end of the login.
void refuse(const SipcMessage* answer, const EventTarget* context) {
    ops_close();
    int code = PL_LOGIN_NETWORK_ERROR;
    switch (answer->status) {
    case 400:
        code = PL_LOGIN_UNKNOWN_ERROR;
        break;
    case 401:
    case 406:
        code = PL_LOGIN_AUTH_FAILED;
        break;
    case 404:
        code = PL_LOGIN_BAD_ID;
        break;
    case 410:
        code = PL_REREGISTER_REQUIRED;
        break;
    default:
        break;
    }
    core_log(LogLevel::Info, "registration refused with status %d", answer->status);
    emit_event(context, code, 0, 0);
}

// Answers the nonce in header W with a new REGISTER on the same dialog; an answer without W can't
// be a challenge and is refused. When no digest can be formed, the login gets
// PL_LOGIN_UNKNOWN_ERROR and nothing is sent.
void answer_challenge(const SipcMessage* answer, const EventTarget* context) {
    if (sipc_get_header(answer, "W") == nullptr) {
        refuse(answer, context);
        return;
    }
    char* authorization = compute_digest_response(answer);
    if (authorization == nullptr) {
        emit_event(context, PL_LOGIN_UNKNOWN_ERROR, 0, 0);
        return;
    }
    emit_event(context, PL_LOGIN_AUTHENTICATING, 0, 0);
    // The answer to cseq 1 leads to a request with cseq 2, the number handle_register_response
    // uses to recognise the second answer.
    send_register(answer->cseq + 1, authorization, context);
    OPENSSL_cleanse(authorization, strlen(authorization));
    free(authorization);
}

// Keeps the stored value when X is absent. pl_loginout polls this field for 0 to learn that the
// deregistration was answered.
void store_expires(const SipcMessage* answer) {
    std::lock_guard guard(model_lock());
    if (const char* expires = sipc_get_header(answer, "X")) {
        model_store(&user_record()->expires, read_decimal_int32(expires, strlen(expires)));
    }
}

void become_registered() {
    const int presence = server_config().login_presence;
    std::lock_guard guard(model_lock());
    UserRecord* user = user_record();
    model_store(&user->registered, 1);
    // A configured presence of -1 means none was chosen, so the user appears online.
    model_store(&user->own_state, presence == -1 ? PL_STATE_ONLINE : presence);
}

void second_answer(SipcMessage* answer, const EventTarget* context) {
    // Counts before deciding. If the service challenges every time, the answers to cseq 2 and 3
    // give counts 1 and 2 and are answered with cseq 3 and 4; the answer to cseq 4 gives 3, so its
    // challenge is no longer answered and the status decides.
    const int count = ++challenges;
    if (sipc_get_header(answer, "W") != nullptr && count <= kMaxRepeatedChallenges) {
        answer_challenge(answer, context);
        return;
    }
    if (answer->status != 200) {
        refuse(answer, context);
        return;
    }
    if (is_registered()) {
        return;
    }
    // The accepting answer names the user's own uri and mobile number.
    xml_paser_own_user(answer->body);
    emit_event(context, PL_REGISTERED, 0, 0);
    store_expires(answer); // without X the previous value stays
    become_registered();
    // From now on the dialog reports to the system callback.
    transaction_register(answer, handle_register_response, new EventTarget{nullptr, nullptr},
                         release_context);
    challenges = 0;
}

void notification(const SipcMessage* message) {
    const char* kind = sipc_get_header(message, "N");
    if (kind == nullptr) {
        return;
    }
    if (strstr("registration", kind) != nullptr) {
        if (message->body != nullptr && strstr(message->body, "deregistered") != nullptr) {
            core_log(LogLevel::Info, "logged in elsewhere");
            ops_close();
            emit_system_event(PL_LOGGED_IN_ELSEWHERE, 0, 0);
        }
    } else if (strstr("contact", kind) != nullptr) {
        xml_paser_login(message->body);
    }
}

void later_message(SipcMessage* message, const EventTarget* context) {
    // Status 0 marks a request from the service rather than an answer to one of ours.
    if (text_casecmp(message->method, "BN") == 0 && message->status == 0) {
        notification(message);
        return;
    }
    // Answers to cseq 3 and 4 arrive here while the login is still being challenged, and are
    // handled like the one to cseq 2.
    if (!is_registered() && challenges.load() <= kMaxRepeatedChallenges) {
        second_answer(message, context);
        return;
    }
    if (message->status != 200) {
        return;
    }
    // Reached only with the challenge count above its limit, when a 200 still comes after the
    // login's last try.
    if (!is_registered()) {
        become_registered();
        emit_event(context, PL_REGISTERED, 0, 0);
    }
    if (const char* expires = sipc_get_header(message, "X")) {
        store_expires(message);
        if (read_decimal_int32(expires, strlen(expires)) == 0) {
            ops_close(); // the service ended the registration
        }
    }
}

} // namespace

// The text is allocated; the caller releases it with free().
char* registration_body() {
    return text_printf(
        "<args><device type=\"PC\" version=\"284571220\" client-version=\"3.3.0370\" />"
        "<caps value=\"simple-im;im-session;temp-group;personal-group\" />"
        "<events value=\"contact;permission;system-message;personal-group\" />"
        "<user-info attributes=\"all\" /><presence><basic value=\"%s\" desc=\"\" "
        "/></presence></args>",
        state_to_presence_value(server_config().login_presence));
}

// Returns false only for a null argument. A failed connection still returns true, because it is
// reported through the callback as PL_LOGIN_NETWORK_ERROR.
bool start_registration(const char* uid, const char* password, SystemMsgCallback callback,
                        void* user_data) {
    if (uid == nullptr || password == nullptr) {
        return false;
    }
    {
        std::lock_guard guard(model_lock());
        // Cleared first, since handle_register_response takes the login path only while the user
        // isn't registered.
        model_store(&user_record()->registered, 0);
    }
    // compute_digest_response reads the credentials from the user record, so they must be there
    // before the first challenge comes.
    user_record_set_login(uid, password);
    auto* context = new EventTarget{callback, user_data};
    engine_discard_queues();
    ops_close();
    if (!ops_connect()) {
        emit_event(context, PL_LOGIN_NETWORK_ERROR, 0, 0);
        delete context;
        return true;
    }
    challenges = 0;
    char* body = registration_body();
    SipcPtr request(sipc_new_request("R", kRegistrationCallId, 1, body));
    free(body);
    // The transaction owns context from here on; on the failed connection above it was still ours
    // to delete.
    transaction_register(request.get(), handle_register_response, context, release_context);
    emit_event(context, PL_LOGIN_CONNECTING, 0, 0);
    arm_register_timeout(context);
    sipc_send(request.get());
    return true;
}

// Any answer stops the timeout, whatever its status; requests from the service leave it running.
// Once registered, even answers with cseq 1 or 2 go to later_message.
int handle_register_response(SipcMessage* message, void* context) {
    const auto* target = static_cast<const EventTarget*>(context);
    const bool answer = message->status != 0;
    if (answer) {
        timer_remove(kRegisterTimer); // re-armed when the challenge is answered
    }
    if (answer && !is_registered() && message->cseq == 1) {
        challenges = 0;
        answer_challenge(message, target);
    } else if (answer && !is_registered() && message->cseq == 2) {
        second_answer(message, target);
    } else {
        later_message(message, target);
    }
    return 0;
}

// Builds the value of header A, or returns null when the nonce, the credentials or a hash is not
// available. The caller owns the text and wipes it before freeing.
char* compute_digest_response(const SipcMessage* challenge) {
    const char* w = sipc_get_header(challenge, "W");
    const char* start = w != nullptr ? strstr(w, kNonceMarker) : nullptr;
    const char* end = start != nullptr ? strchr(start + strlen(kNonceMarker), '"') : nullptr;
    if (end == nullptr) {
        return nullptr;
    }
    // The text between the marker and the next quote: nonce="41F0" gives 41F0. Without a closing
    // quote, end is null and the function has already returned.
    const std::string nonce(start + strlen(kNonceMarker), end);
    const UserRecord* user = user_record();
    if (user->uid == nullptr || user->password == nullptr) {
        return nullptr;
    }
    const std::string uid = user->uid;
    const std::string cnonce = md5_hex(core_setting(CoreSetting::ClientNonceSeed));
    std::string secret =
        uid + ":" + core_setting(CoreSetting::ServiceDomain) + ":" + user->password;
    unsigned char key[16];
    const bool keyed = md5(secret.data(), secret.size(), key);
    OPENSSL_cleanse(secret.data(), secret.size());
    if (!keyed || cnonce.empty()) {
        return nullptr;
    }
    // The raw 16 bytes go in, not their hexadecimal form. The length is given because a digest may
    // contain zero bytes, at which a C string would end.
    std::string h1_input(reinterpret_cast<const char*>(key), sizeof key);
    h1_input += ":" + nonce + ":" + cnonce;
    std::string h1 = md5_hex(h1_input);
    const std::string h2 = md5_hex("REGISTER:" + uid);
    std::string response = md5_hex(h1 + ":" + nonce + ":" + h2);
    // These intermediates derive from the password, so they are wiped like the secret itself once
    // the response is computed.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(h1_input.data(), h1_input.size());
    OPENSSL_cleanse(h1.data(), h1.size());
    char* value = response.empty() ? nullptr
                                   : text_printf("Digest response=\"%s\",cnonce=\"%s\"",
                                                 response.c_str(), cnonce.c_str());
    OPENSSL_cleanse(response.data(), response.size());
    return value;
}

// A REGISTER without body or credentials, numbered by the dialog's next cseq. Unlike the login's
// requests it arms no timeout, so a missing answer doesn't end anything here.
int send_keep_alive(void*) {
    SipcPtr request(
        sipc_new_request("R", kRegistrationCallId, take_cseq(kRegistrationCallId), nullptr));
    if (request != nullptr) {
        sipc_send(request.get());
    }
    return 1;
}

// X 0 asks for the registration to end. When the 200 repeats X 0, later_message stores it and
// closes the connection.
void send_deregister() {
    SipcPtr request(
        sipc_new_request("R", kRegistrationCallId, take_cseq(kRegistrationCallId), nullptr));
    if (request != nullptr) {
        sipc_add_header(request.get(), "X", "0");
        sipc_send(request.get());
    }
}

namespace {

// The first message on this transaction ends it, whatever its status.
int end_offline_request(SipcMessage* message, void*) {
    transaction_remove(message);
    return 0;
}

} // namespace

void request_offline_messages() {
    send_service_request("S", "GetOfflineMessages", nullptr, end_offline_request, nullptr, nullptr);
}

// Undoes become_registered under the same lock, so code holding model_lock never sees a user
// registered but offline halfway through. The stored expires value is left as it was.
void registration_connection_lost() {
    std::lock_guard guard(model_lock());
    UserRecord* user = user_record();
    model_store(&user->registered, 0);
    model_store(&user->own_state, PL_STATE_OFFLINE);
}

} // namespace pellio
