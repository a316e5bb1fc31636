/*
 * Sends the user's own settings to the service and reads the score, then carries the replies into
 * the model. Each request gets a SettingContext, which send_setting registers with the transaction
 * together with handle_setting and release_context. The reply handler stores what was accepted,
 * emits the matching event to the caller's callback and removes the transaction. State changes
 * also run against a timer, and score requests share a flag that lets one be open at a time.
 */
#include "contacts/personal_settings.h"

#include "contacts/model.h"
#include "contacts/presence.h"
#include "contacts/xml_reading.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "timer/timer_service.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace pellio {

namespace {

constexpr int kStateTimeoutTicks = 1500; // 15 s
constexpr size_t kImpresaLimit = 256;
constexpr size_t kNicknameLimit = 256;
// A nickname of 256 bytes goes out whole, while one of 257 bytes is cut to at most 64.
constexpr size_t kNicknameCut = 64;

enum class Setting { State, Impresa, Nickname, RefuseSms, Score };

// Belongs to send_setting until the transaction is registered, and to the transaction from then
// on; release_context deletes it.
struct SettingContext {
    EventTarget target;
    Setting setting;
    int requested; // the state code of a SetPresence
    int call_id;
};

// True from the moment get_score claims the request until its context is released.
std::atomic<bool> score_pending{false};
std::atomic<OwnStateHook> state_hook{nullptr};

// Keyed by call id, so that overlapping state changes each have a timer of their own.
TimerKey state_timer(int call) {
    return {TimerKind::StateTimeout, call};
}

void release_context(Transaction* transaction) {
    auto* context = static_cast<SettingContext*>(transaction->user_data);
    if (context != nullptr && context->setting == Setting::State) {
        timer_remove(state_timer(context->call_id)); // the time-out must not outlive its context
    }
    if (context != nullptr && context->setting == Setting::Score) {
        // Answered or dropped (relogin, logout): the next read may ask again.
        score_pending = false;
    }
    delete context;
}

// The transaction stays registered, so a caller can get PL_STATE_SET_TIMEOUT first and
// PL_STATE_SET or PL_STATE_SET_FAILED for the same request later.
int state_timed_out(void* data) {
    const auto* context = static_cast<const SettingContext*>(data);
    emit_event(&context->target, PL_STATE_SET_TIMEOUT, context->requested, 0);
    return 0; // once; a late reply is still handled
}

int handle_setting(SipcMessage* message, void* data);

// Takes over the context whatever happens: it is deleted here when no request can be built, and
// otherwise goes with the transaction. The result is 0 or 1 accordingly.
int send_setting(const char* command, const std::string& body, SettingContext* context) {
    context->call_id = next_call_id();
    SipcPtr request(
        sipc_new_request("S", context->call_id, 1, body.empty() ? nullptr : body.c_str()));
    if (request == nullptr) {
        delete context;
        return 0;
    }
    sipc_add_header(request.get(), "N", command);
    const bool timed = context->setting == Setting::State;
    transaction_register(request.get(), handle_setting, context, release_context);
    if (timed) {
        timer_add(state_timer(context->call_id), kStateTimeoutTicks, state_timed_out, context);
    }
    // Sent last, so that even a very quick reply finds its transaction and, for a state change,
    // its timer in place.
    sipc_send(request.get());
    return 1;
}

// Replaces a text of the own profile, when there is one.
void store_own_text(size_t offset, char* value) {
    std::lock_guard guard(model_lock());
    if (PersonalInfo* info = user_record()->personal_info) {
        model_store_text(reinterpret_cast<char**>(reinterpret_cast<char*>(info) + offset), value);
    }
    free(value);
}

int handle_setting(SipcMessage* message, void* data) {
    const auto* context = static_cast<const SettingContext*>(data);
    const bool ok = message->status == 200;
    switch (context->setting) {
    case Setting::State:
        // Stopped before anything else, so that an answered request does not go on to report a
        // time-out.
        timer_remove(state_timer(context->call_id));
        if (ok) {
            {
                // The inner block ends the lock before the hook and the event run, since both call
                // into other code.
                std::lock_guard guard(model_lock());
                model_store(&user_record()->own_state, context->requested);
            }
            // Loaded once into a local, so the pointer that is tested is also the one that is
            // called.
            if (const OwnStateHook hook = state_hook.load()) {
                hook(context->requested);
            }
        }
        emit_event(&context->target, ok ? PL_STATE_SET : PL_STATE_SET_FAILED, context->requested,
                   0);
        break;
    case Setting::Impresa:
        if (ok) {
            // Stores the text from the reply, not the one sent, so the model follows what the
            // service reports.
            store_own_text(offsetof(PersonalInfo, impresa),
                           xml_paser_usr_get_impresa(message->body));
        }
        emit_event(&context->target, ok ? PL_IMPRESA_SET : PL_IMPRESA_SET_FAILED, 0, 0);
        break;
    case Setting::Nickname:
        if (ok) {
            store_own_text(offsetof(PersonalInfo, nickname),
                           xml_paser_usr_get_nickname(message->body));
        }
        emit_event(&context->target, ok ? PL_NICKNAME_SET : PL_NICKNAME_SET_FAILED, 0, 0);
        break;
    case Setting::RefuseSms: {
        // The event carries the days read from the reply; a failed request reports 0 and leaves
        // the profile unchanged.
        const int days = ok ? xml_paser_usr_get_refuse_sms_day(message->body) : 0;
        if (ok) {
            std::lock_guard guard(model_lock());
            if (PersonalInfo* info = user_record()->personal_info) {
                model_store(&info->refuse_sms_day, days);
            }
        }
        emit_event(&context->target, ok ? PL_REFUSE_SMS_SET : PL_REFUSE_SMS_SET_FAILED, days, 0);
        break;
    }
    case Setting::Score: {
        // A body without a readable score gives 0. That replaces the -1, so pl_get_usr_score does
        // not ask again.
        const int score = xml_paser_score(message->body);
        std::lock_guard guard(model_lock());
        model_store(&user_record()->score, score);
        break;
    }
    }
    // Comes last because the context belongs to the transaction and must not be used after this
    // call.
    transaction_remove(message);
    return 0;
}

// The attribute of results/personal, copied; NULL when unusable.
char* personal_attribute(const char* body, const char* name) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return nullptr;
    }
    const tinyxml2::XMLElement* personal = child_at(&document, {"results", "personal"});
    // The attribute's text lives inside the document, which is destroyed on return, so it has to
    // be copied.
    return personal != nullptr ? text_dup(personal->Attribute(name)) : nullptr;
}

std::string personal_body(const char* attribute, const char* text, size_t limit, size_t cut) {
    std::string value = text != nullptr ? text : "";
    // The limit counts bytes of the unescaped text. Cutting before escaping keeps an entity such
    // as &amp; from being split, though the escaped value may be longer than the limit.
    if (value.size() > limit) {
        value = cut_utf8(value, cut);
    }
    char* escaped = xml_escape(value.c_str());
    std::string body =
        std::string("<args><personal ") + attribute + "=\"" + escaped + "\" /></args>";
    free(escaped);
    return body;
}

} // namespace

std::string cut_utf8(const std::string& text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    // text[end] is the first byte dropped; if it is a continuation byte, the cut falls inside a
    // character. With three-byte characters and a limit of 64, byte 64 belongs to the character
    // starting at 63, so 63 bytes or 21 characters remain.
    size_t end = limit;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

char* xml_paser_usr_get_impresa(const char* body) {
    return personal_attribute(body, "impresa");
}

char* xml_paser_usr_get_nickname(const char* body) {
    return personal_attribute(body, "nickname");
}

int xml_paser_usr_get_refuse_sms_day(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return 0;
    }
    const tinyxml2::XMLElement* extended = child_at(&document, {"results", "presence", "extended"});
    const char* text = extended != nullptr ? extended->GetText() : nullptr;
    const char* dot = text != nullptr ? strchr(text, '.') : nullptr;
    // The day count is the part before the dot: "7.00:00:00" gives 7. "00:00:00" has no dot and
    // gives 0, matching what pl_set_user_refuse_sms_day sends.
    return dot != nullptr ? read_decimal_int32(text, static_cast<size_t>(dot - text)) : 0;
}

int xml_paser_score(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return 0;
    }
    const tinyxml2::XMLElement* score = child_at(&document, {"results", "score"});
    return score != nullptr ? decimal_attribute(score, "value") : 0;
}

void personal_settings_on_state_set(OwnStateHook hook) {
    state_hook = hook;
}

void get_score() {
    // exchange tests and sets the flag in one step, so two threads cannot both go on to send.
    if (score_pending.exchange(true)) {
        return; // one question at a time
    }
    if (!send_setting("GetScore", "",
                      new SettingContext{{nullptr, nullptr}, Setting::Score, 0, 0})) {
        // No transaction was registered, so release_context will not run for this request and the
        // flag has to be cleared here.
        score_pending = false;
    }
}

extern "C" {

// Leaves own_state alone; it changes when the service answers 200. The return value is fixed, and
// the outcome arrives through the callback.
PL_API int pl_set_user_state(int state, const char*, SystemMsgCallback callback, void* user_data) {
    const std::string body = std::string("<args><presence><basic value=\"") +
                             state_to_presence_value(state) + "\" /></presence></args>";
    send_setting("SetPresence", body,
                 new SettingContext{{callback, user_data}, Setting::State, state, 0});
    return 0;
}

PL_API int pl_set_user_impresa(const char* impresa, SystemMsgCallback callback, void* user_data) {
    // Limit and cut are both 256 here, so a longer text loses little more than its excess.
    send_setting("SetPersonalInfo", personal_body("impresa", impresa, kImpresaLimit, kImpresaLimit),
                 new SettingContext{{callback, user_data}, Setting::Impresa, 0, 0});
    return 1;
}

PL_API int pl_set_user_nickname(const char* nickname, SystemMsgCallback callback, void* user_data) {
    send_setting("SetPersonalInfo",
                 personal_body("nickname", nickname, kNicknameLimit, kNicknameCut),
                 new SettingContext{{callback, user_data}, Setting::Nickname, 0, 0});
    return 1;
}

PL_API int pl_set_user_refuse_sms_day(int days, SystemMsgCallback callback, void* user_data) {
    // The day part is written only when there is one: 3 becomes "3.00:00:00" and 0 becomes
    // "00:00:00".
    const std::string extended = days != 0 ? std::to_string(days) + ".00:00:00" : "00:00:00";
    send_setting("SetPresence",
                 "<args><presence><extended type=\"sms\">" + extended +
                     "</extended></presence></args>",
                 new SettingContext{{callback, user_data}, Setting::RefuseSms, 0, 0});
    return 1;
}

// Does not wait: the first call starts the request and returns -1, and a call after the reply
// returns the stored score. The request has no callback, so callers have to ask again.
PL_API int pl_get_usr_score(void) {
    const int score = __atomic_load_n(&user_record()->score, __ATOMIC_ACQUIRE);
    if (score == -1) {
        get_score();
    }
    return score;
}

} // extern "C"

} // namespace pellio
