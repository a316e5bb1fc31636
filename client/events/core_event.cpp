/*
 * Turns a core callback's code and two raw integers into a typed CoreEvent. rule_of finds the
 * code's Shape in kRules, and the switch in take_core_event lets that Shape decide how the
 * integers are read and which pointers are copied, freed or left to the core. The Shape thus
 * carries the ownership rule: a code listed under the wrong one could leak a payload or free
 * memory the core still uses. event_code and is_contact_refresh then work from the finished value
 * alone.
 */
#include "events/core_event.h"

#include "pellio/pellio.h"
#include "util/client_log.h"

#include <cstdlib>

namespace client {

namespace {

// What a code's two values are, and who owns what they point to.
enum class Shape {
    Login,      // no values
    Message,    // wParam: text valid during the call; lParam: sender
    Nudge,      // lParam: sender
    SendFinal,  // wParam: send record, now ours to release
    SendKept,   // wParam: send record the core keeps for the late result
    Dialog,     // wParam: call; lParam: contact
    File,       // wParam: receive-file record, ours to free
    Schedule,   // wParam: schedule id
    Lost,       // wParam: socket error
    Elsewhere,  // none
    OwnSetting, // wParam: the value asked for
    Contact,    // wParam: a number; lParam: contact
    HeapName,   // wParam: name (heap, may be NULL); lParam: id
    Request,    // wParam: description (heap); lParam: uri (heap)
};

// One line of kRules. A code belongs there once, since rule_of stops at the first match and would
// not reach a second entry.
struct Rule {
    int code;
    Shape shape;
};

// Every code the core raises.
constexpr Rule kRules[] = {
    {PL_LOGIN_CONNECTING, Shape::Login},
    {PL_LOGIN_AUTHENTICATING, Shape::Login},
    {PL_REGISTERED, Shape::Login},
    {PL_LOGIN_AUTH_FAILED, Shape::Login},
    {PL_LOGIN_NETWORK_ERROR, Shape::Login},
    {PL_LOGIN_UNKNOWN_ERROR, Shape::Login},
    {PL_LOGIN_BAD_ID, Shape::Login},
    {PL_LOGIN_LOADING_CONTACTS, Shape::Login},
    {PL_CONTACT_LIST_LOADED, Shape::Login},
    {PL_CONTACT_LIST_FAILED, Shape::Login},
    {PL_LOGIN_LOADING_CONTACT_INFO, Shape::Login},
    {PL_PRESENCE_SUBSCRIBED, Shape::Login},
    {PL_LOGIN_DONE, Shape::Login},
    {PL_QUN_LIST_LOADED, Shape::Login},
    {PL_QUN_LIST_FAILED, Shape::Login},
    {PL_QUN_SUBSCRIBED, Shape::Login},
    {PL_REREGISTER_REQUIRED, Shape::Login},
    {PL_MESSAGE_ARRIVED, Shape::Message},
    {PL_QUN_MESSAGE_ARRIVED, Shape::Message},
    {PL_NUDGE_ARRIVED, Shape::Nudge},
    {PL_SMS_SENT, Shape::SendFinal},
    {PL_SMS_FAILED, Shape::SendFinal},
    {PL_SMS_TIMEOUT, Shape::SendKept},
    {PL_SMS_LIMITED, Shape::SendFinal},
    {PL_DIALOG_TRYING, Shape::Dialog},
    {PL_DIALOG_READY, Shape::Dialog},
    {PL_DIALOG_FAILED, Shape::Dialog},
    {PL_DIA_SEND_OK, Shape::SendFinal},
    {PL_DIA_SEND_FAIL, Shape::SendFinal},
    {PL_DIA_SEND_TIMEOUT, Shape::SendKept},
    {PL_FILE_OFFERED, Shape::File},
    {PL_DIALOG_INVITED, Shape::Dialog},
    {PL_QUN_DIA_SEND_OK, Shape::SendFinal},
    {PL_QUN_DIA_SEND_TIMEOUT, Shape::SendKept},
    {PL_QUN_DIA_SEND_FAIL, Shape::SendFinal},
    {PL_QUN_SMS_SENT, Shape::SendFinal},
    {PL_QUN_SMS_TIMEOUT, Shape::SendKept},
    {PL_QUN_SMS_FAILED, Shape::SendFinal},
    {PL_QUN_SMS_LIMITED, Shape::SendFinal},
    {PL_SCHEDULE_SMS_SET_FAILED, Shape::Schedule},
    {PL_SCHEDULE_SMS_SET, Shape::Schedule},
    {PL_SCHEDULE_SMS_DELETE_FAILED, Shape::Schedule},
    {PL_SCHEDULE_SMS_DELETED, Shape::Schedule},
    {PL_SCHEDULE_SMS_LIST_LOADED, Shape::Schedule},
    {PL_SCHEDULE_SMS_LIST_FAILED, Shape::Schedule},
    {PL_CONNECTION_LOST, Shape::Lost},
    {PL_LOGGED_IN_ELSEWHERE, Shape::Elsewhere},
    {PL_STATE_SET, Shape::OwnSetting},
    {PL_STATE_SET_FAILED, Shape::OwnSetting},
    {PL_STATE_SET_TIMEOUT, Shape::OwnSetting},
    {PL_IMPRESA_SET, Shape::OwnSetting},
    {PL_IMPRESA_SET_FAILED, Shape::OwnSetting},
    {PL_NICKNAME_SET, Shape::OwnSetting},
    {PL_NICKNAME_SET_FAILED, Shape::OwnSetting},
    {PL_REFUSE_SMS_SET, Shape::OwnSetting},
    {PL_REFUSE_SMS_SET_FAILED, Shape::OwnSetting},
    {PL_STATE_ONLINE, Shape::Contact},
    {PL_STATE_BUSY, Shape::Contact},
    {PL_STATE_OFFLINE, Shape::Contact},
    {PL_STATE_AWAY, Shape::Contact},
    {PL_STATE_850, Shape::Contact},
    {PL_STATE_500, Shape::Contact},
    {PL_STATE_150, Shape::Contact},
    {PL_STATE_100, Shape::Contact},
    {PL_BUDDY_SMS_DAYS, Shape::Contact},
    {PL_BUDDY_CHANGED, Shape::Contact},
    {PL_BUDDYLIST_ADDED, Shape::HeapName},
    {PL_BUDDYLIST_ADD_FAILED, Shape::HeapName},
    {PL_BUDDYLIST_DELETED, Shape::HeapName},
    {PL_BUDDYLIST_DELETE_FAILED, Shape::HeapName},
    {PL_BUDDYLIST_NAME_SET, Shape::HeapName},
    {PL_BUDDYLIST_NAME_SET_FAILED, Shape::HeapName},
    {PL_LOCAL_NAME_SET, Shape::HeapName},
    {PL_LOCAL_NAME_SET_FAILED, Shape::HeapName},
    {PL_ADD_BUDDY_REQUEST, Shape::Request},
    {PL_BUDDY_ADDED, Shape::Contact},
    {PL_BLACKLIST_ADDED, Shape::Contact},
    {PL_BLACKLIST_ADD_FAILED, Shape::Contact},
    {PL_BLACKLIST_REMOVED, Shape::Contact},
    {PL_BLACKLIST_REMOVE_FAILED, Shape::Contact},
    {PL_BUDDY_DELETED, Shape::Contact},
    {PL_BUDDY_DELETE_FAILED, Shape::Contact},
    {PL_BUDDY_MOVED, Shape::Contact},
    {PL_BUDDY_MOVE_FAILED, Shape::Contact},
};

// The pointer leads into the static kRules table, so it stays valid for the whole program; nullptr
// means the table has no entry for the code.
const Rule* rule_of(int code) {
    for (const Rule& rule : kRules) {
        if (rule.code == code) {
            return &rule;
        }
    }
    return nullptr;
}

// NULL becomes an empty string here, because building a std::string from a null pointer is
// undefined.
std::string copy(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// A heap text handed over by the core: copied, then freed.
std::string take(intptr_t value) {
    char* text = reinterpret_cast<char*>(value);
    std::string copied = copy(text);
    // Freed only after the copy is made. For NULL the copy is empty and free does nothing.
    free(text);
    return copied;
}

// Splits the send codes by channel, direct and group alike; a send code without a case here is
// reported as a chat message.
bool is_sms(int code) {
    switch (code) {
    case PL_SMS_SENT:
    case PL_SMS_FAILED:
    case PL_SMS_TIMEOUT:
    case PL_SMS_LIMITED:
    case PL_QUN_SMS_SENT:
    case PL_QUN_SMS_TIMEOUT:
    case PL_QUN_SMS_FAILED:
    case PL_QUN_SMS_LIMITED:
        return true;
    default:
        return false;
    }
}

SendOutcome outcome_of(int code) {
    switch (code) {
    case PL_SMS_SENT:
    case PL_DIA_SEND_OK:
    case PL_QUN_DIA_SEND_OK:
    case PL_QUN_SMS_SENT:
        return SendOutcome::Sent;
    case PL_SMS_TIMEOUT:
    case PL_DIA_SEND_TIMEOUT:
    case PL_QUN_DIA_SEND_TIMEOUT:
    case PL_QUN_SMS_TIMEOUT:
        return SendOutcome::TimedOut;
    case PL_SMS_LIMITED:
    case PL_QUN_SMS_LIMITED:
        return SendOutcome::Limited;
    // The failure codes land here, and so would a new send code without a case above, even one
    // that means success.
    default:
        return SendOutcome::Failed;
    }
}

// `final` follows the Shape: true for SendFinal, where the record is released here, false for
// SendKept, where the core still needs it.
SendResult send_result(int code, intptr_t wparam, intptr_t lparam, uint64_t send_id, bool final) {
    Msg* record = reinterpret_cast<Msg*>(wparam);
    // The text is copied out while the record still exists, and the record's address is kept as a
    // plain number for matching a time-out with its late result. The group flag is a range check,
    // so it holds only while the group send codes (148-154 in core_event.h) stay numbered
    // together.
    SendResult result{code,
                      outcome_of(code),
                      is_sms(code),
                      code >= PL_QUN_DIA_SEND_OK && code <= PL_QUN_SMS_LIMITED,
                      static_cast<int32_t>(lparam),
                      record != nullptr ? copy(record->text) : std::string(),
                      reinterpret_cast<uintptr_t>(record),
                      send_id};
    if (final) {
        pl_destroy_msg(record);
    }
    return result;
}

FileOffered take_file_offer(intptr_t wparam, intptr_t lparam) {
    auto* offer = reinterpret_cast<FileOffer*>(wparam);
    if (offer == nullptr) {
        // Without a record the offer is still reported, with lparam as the sender, size 0 and
        // empty strings.
        return FileOffered{static_cast<int32_t>(lparam), {}, {}, {}, {}, 0, {}, {}};
    }
    // Each take copies and frees one string of the record; sender and size are plain numbers and
    // need no release.
    FileOffered value{offer->sender,
                      take(reinterpret_cast<intptr_t>(offer->file_id)),
                      take(reinterpret_cast<intptr_t>(offer->transfer_id)),
                      take(reinterpret_cast<intptr_t>(offer->url)),
                      take(reinterpret_cast<intptr_t>(offer->file_name)),
                      offer->size,
                      take(reinterpret_cast<intptr_t>(offer->md5)),
                      take(reinterpret_cast<intptr_t>(offer->transfer_type))};
    // The record itself goes last, because the string pointers above were read through it.
    free(offer);
    return value;
}

} // namespace

// Asks the same table as take_core_event, so the two cannot disagree, and touches no payload.
bool is_known_core_event(int code) {
    return rule_of(code) != nullptr;
}

// Call this once per event: a second call with the same values would free their heap payload
// again.
std::optional<CoreEvent> take_core_event(int code, intptr_t wparam, intptr_t lparam,
                                         uint64_t command) {
    const Rule* rule = rule_of(code);
    if (rule == nullptr) {
        client_log("core event %d is not known; dropped", code);
        return std::nullopt;
    }
    // Used only by shapes whose lparam is an identifier. For Request lparam is a pointer, and this
    // narrowed value is ignored.
    const auto id = static_cast<int32_t>(lparam);
    switch (rule->shape) {
    case Shape::Login:
        return LoginProgress{code};
    case Shape::Message:
        return MessageArrived{code, id, copy(reinterpret_cast<const char*>(wparam))};
    case Shape::Nudge:
        return NudgeArrived{id};
    case Shape::SendFinal:
        return send_result(code, wparam, lparam, command, true);
    case Shape::SendKept:
        // After a time-out the same record comes back with the late result. If PL_SMS_TIMEOUT
        // released it, a following PL_SMS_SENT would read and destroy freed memory.
        return send_result(code, wparam, lparam, command, false);
    case Shape::Dialog:
        return DialogEvent{code, static_cast<int32_t>(wparam), id, command};
    case Shape::File:
        return take_file_offer(wparam, lparam);
    case Shape::Schedule:
        return ScheduleSmsResult{code, static_cast<int32_t>(wparam), command};
    case Shape::Lost:
        return ConnectionLost{static_cast<int>(wparam)};
    case Shape::Elsewhere:
        return LoggedInElsewhere{};
    case Shape::OwnSetting:
        return OwnSettingResult{code, static_cast<int>(wparam), command};
    case Shape::Contact:
        return ContactEvent{code, id, static_cast<int>(wparam), command};
    case Shape::HeapName: {
        // Keeps NULL apart from an empty name: NULL leaves the optional unset, while "" gives a
        // set but empty string. Calling take alone would turn both into "".
        std::optional<std::string> name;
        if (wparam != 0) {
            name = take(wparam);
        }
        return NamedResult{code, id, std::move(name), command};
    }
    case Shape::Request: {
        // Both values are heap texts here, so both go through take; skipping either would leak it.
        // NULL becomes an empty string, unlike the optional name above.
        std::string description = take(wparam);
        return ContactRequest{std::move(description), take(lparam)};
    }
    }
    // Each Shape returns from the switch, so this is reached only if one is added without a case;
    // its payload would then not be freed.
    return std::nullopt;
}

// Event types that stand for a single code do not store it, so the visitor supplies the constant.
// A new alternative in CoreEvent without an overload here fails to compile.
int event_code(const CoreEvent& event) {
    struct Code {
        int operator()(const LoginProgress& e) const { return e.code; }
        int operator()(const MessageArrived& e) const { return e.code; }
        int operator()(const NudgeArrived&) const { return PL_NUDGE_ARRIVED; }
        int operator()(const SendResult& e) const { return e.code; }
        int operator()(const DialogEvent& e) const { return e.code; }
        int operator()(const FileOffered&) const { return PL_FILE_OFFERED; }
        int operator()(const ScheduleSmsResult& e) const { return e.code; }
        int operator()(const ConnectionLost&) const { return PL_CONNECTION_LOST; }
        int operator()(const LoggedInElsewhere&) const { return PL_LOGGED_IN_ELSEWHERE; }
        int operator()(const OwnSettingResult& e) const { return e.code; }
        int operator()(const ContactEvent& e) const { return e.code; }
        int operator()(const NamedResult& e) const { return e.code; }
        int operator()(const ContactRequest&) const { return PL_ADD_BUDDY_REQUEST; }
    };
    return std::visit(Code{}, event);
}

// Any alternative other than ContactEvent gives a null pointer and so false. The first test is a
// range, 66-73 by core_event.h, so a code numbered between PL_STATE_ONLINE and PL_STATE_100 counts
// as a refresh too.
bool is_contact_refresh(const CoreEvent& event) {
    const auto* contact = std::get_if<ContactEvent>(&event);
    return contact != nullptr &&
           ((contact->code >= PL_STATE_ONLINE && contact->code <= PL_STATE_100) ||
            contact->code == PL_BUDDY_SMS_DAYS || contact->code == PL_BUDDY_CHANGED);
}

} // namespace client
