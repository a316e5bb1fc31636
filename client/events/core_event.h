// The core's events as values their receiver owns. The core hands out
// pointers whose lifetime depends on the code (a text valid only during the
// callback, heap names the receiver frees, send records kept across a
// time-out); `take_core_event` turns each into a value while the callback
// runs and frees what the core handed over, exactly once, whoever listens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace client {

// A step or the end of a login (1-12, 14, 145-147, 242).
struct LoginProgress {
    int code;
};

// 16 / 17: a message was queued in the core for `from` (a contact or a group).
struct MessageArrived {
    int code;
    int32_t from;
    std::string text; // the body as announced; the queued Msg is taken separately
};

// 19
struct NudgeArrived {
    int32_t from;
};

enum class SendOutcome { Sent, Failed, TimedOut, Limited };

// 32-36, 52-54, 148-154: the result of a chat message or SMS.
struct SendResult {
    int code;
    SendOutcome outcome;
    bool sms;
    bool group;
    int32_t peer;
    std::string text;
    // The core's record: the same value comes with a time-out and with the
    // late result that follows it (never dereferenced here).
    uintptr_t record;
    // The number the client gave the send; 0 for a send it did not start.
    uint64_t send_id;
};

// 48, 49, 50, 137
struct DialogEvent {
    int code;
    int32_t call;
    int32_t contact;
    uint64_t command = 0; // the handle of the command it answers; 0: none
};

// 135
struct FileOffered {
    int32_t sender;
    std::string file_id;
    std::string transfer_id;
    std::string url;
    std::string file_name;
    int32_t size;
    std::string md5;
    std::string transfer_type;
};

// 119, 120, 122, 123, 244, 245
struct ScheduleSmsResult {
    int code;
    int32_t schedule_id;
    uint64_t command = 0;
};

// 97
struct ConnectionLost {
    int error;
};

// 98
struct LoggedInElsewhere {};

// 99-107: the user's own presence, impresa, nickname and refuse-SMS days.
struct OwnSettingResult {
    int code;
    int value; // the requested presence code, or the refuse-SMS days
    uint64_t command = 0;
};

// 66-73, 79, 80 (presence and profile changes) and the contact command
// results 94, 113, 114, 116, 117, 129, 130, 132, 133.
struct ContactEvent {
    int code;
    int32_t contact;
    int value;            // the refuse-SMS days (79), the list (132, 133), else 0
    uint64_t command = 0; // the handle of the command it answers; 0: none
};

// 81-91: buddy-list and local-name results, with the name they carried.
struct NamedResult {
    int code;
    int32_t id;
    std::optional<std::string> name;
    uint64_t command = 0;
};

// 93: someone asks to add the user.
struct ContactRequest {
    std::string description;
    std::string uri;
};

using CoreEvent = std::variant<LoginProgress, MessageArrived, NudgeArrived, SendResult, DialogEvent,
                               FileOffered, ScheduleSmsResult, ConnectionLost, LoggedInElsewhere,
                               OwnSettingResult, ContactEvent, NamedResult, ContactRequest>;

int event_code(const CoreEvent& event);

// The value of one core event; frees what the core handed over with it.
// Unknown codes are logged and give nothing (nothing of theirs is freed:
// what they carry is not known). `command` is the user data of the
// callback: the handle of the send or command the event answers.
std::optional<CoreEvent> take_core_event(int code, intptr_t wparam, intptr_t lparam,
                                         uint64_t command);

// True for the codes `take_core_event` knows.
bool is_known_core_event(int code);

// Presence and profile changes: the ones a front end may see coalesced.
bool is_contact_refresh(const CoreEvent& event);

} // namespace client
