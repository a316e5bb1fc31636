// What the client layer tells a front end, in one ordered stream: the
// core's events as values, and what the session made of them.
#pragma once

#include "events/core_event.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace client {

// The contact list (the session's ContactListModel) after login: read it whole.
struct ContactListLoaded {};

enum class ListSubject { BuddyList, Contact, GroupChat, OwnUser, ScheduledSms };
enum class ListChange { Added, Changed, Moved, Removed };

// One change of the contact list, already made: read the list for the news.
// A contact's Changed (its presence or profile) is coalesced: it waits in
// the stream once, however often the contact changed.
struct ContactListChanged {
    ListSubject subject;
    ListChange change;
    int32_t id; // the list, contact, group chat or scheduled SMS; the own id
};

inline ContactListChanged contact_refresh(int32_t contact) {
    return ContactListChanged{ListSubject::Contact, ListChange::Changed, contact};
}
inline bool is_contact_refresh(const ContactListChanged& change) {
    return change.subject == ListSubject::Contact && change.change == ListChange::Changed;
}

enum class CommandKind {
    AddBuddyList,
    RenameBuddyList,
    DeleteBuddyList,
    AddContact,
    AcceptRequest,
    RefuseRequest,
    MoveContact,
    RenameContact,
    Block,
    Unblock,
    DeleteContact,
    SetPresence,
    SetNickname,
    SetImpresa,
    ScheduleSms,
    DeleteScheduledSms,
    Nudge,
    BeginChat,
    EndChat,
    RefreshProfile,
};

// The result of a command the core carries out at once (no event of its
// own follows): tied to the command by its handle.
struct CommandDone {
    uint64_t command;
    CommandKind kind;
    int32_t id; // the contact, or 0
};

// A message taken from the core and stored in the history before anyone
// draws it.
struct MessageStored {
    int32_t conversation; // the contact, or the group of a group message
    bool group;
    int32_t real_sender; // the member who wrote a group message; 0 otherwise
    std::u16string sender_name;
    std::u16string text; // plain text, as stored
    int64_t unix_time;   // when it was written, by its date header; else arrival
    std::string raw;     // the body as received (UTF-8; a Font fragment from desktop clients)
    std::string date;    // the date header as received; empty when there was none
    // The message's share of the session's intake budget, held until the
    // front end is done with this event (any copy).
    std::shared_ptr<const void> held{};
};

enum class NotificationKind { Message, GroupMessage, Online, Nudge };

// How a front end announces something, decided by the user's options.
struct Notification {
    NotificationKind kind;
    std::u16string name; // the sender's or group's show name
    bool sound;          // play the kind's sound
    bool vibrate;        // alert for `vibrate_ms`
    int vibrate_ms;
    bool bubble; // a desktop notification instead of sound and vibration
    // How many happenings it stands for: one waiting in the stream takes in
    // the next of its kind and conversation.
    int count = 1;
    // Whose page it is about: the contact (also the one who came online or
    // nudged), the group chat, or a stranger's number.
    int32_t conversation = 0;
    bool group = false;
    // The latest message's words, cut to kNotificationTextLength; empty
    // when the user hides them, and for notices that are no message.
    std::u16string text{};
};

inline constexpr size_t kNotificationTextLength = 256;

enum class SessionState { LoggedOut, LoggingIn, LoggedIn, Reconnecting, Ended };

struct SessionStateChanged {
    SessionState state;
};

// A send result the way the conversation shows it ("发送超时", "自动重发OK",
// "发送失败", "发送数目限制"), already written to the history.
struct SendStatus {
    SendResult result;
    std::u16string status_text; // empty when there is nothing to show
    std::u16string plain_text;  // the message as the history line holds it
    int64_t unix_time = 0;      // when the line was written
};

// The steps of the login road before the core's own (which come as
// LoginProgress events).
enum class LoginStepKind {
    WaitingForNetwork,
    NetworkReady,
    NetworkFailed,
    SigningIn,    // asking the sign-in service for the service number
    SignInFailed, // `sign_in_code`: 301/401 refused, 404 no answer, else unknown
    LoggingIn,    // the core's login has started
    Refused,      // the core would not start a login
    Cancelled,
    StoreFailed, // logged in, but the history file cannot be used: lines kept in memory
};

struct LoginStep {
    LoginStepKind kind;
    int sign_in_code = 0;
    std::string service_number; // with LoggingIn: the number the core logs in
};

// While reconnecting: when the next attempt to log in again starts.
struct ReloginPlanned {
    int64_t after_ms; // 0: at once
};

// History lines wait for a database that cannot be written (another
// program holds it locked, the disk is full) and have reached their cap:
// newer lines are not kept until the database takes them again.
struct HistoryBacklog {
    size_t waiting;
};

using SessionEvent = std::variant<CoreEvent, ContactListLoaded, ContactListChanged, CommandDone,
                                  MessageStored, Notification, SessionStateChanged, SendStatus,
                                  LoginStep, ReloginPlanned, HistoryBacklog>;

} // namespace client
