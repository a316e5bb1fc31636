/*
 * Prints what the core reports as one line per item, either readable text or a JSON object. The
 * printing methods build both forms and hand them to emit, which picks one by json_ and writes it
 * under a lock shared by the whole process. Code tables turn the core's numbers into words for the
 * event, presence and send lines. Names and numbers of contacts are looked up through contacts_,
 * so read_from must run before methods that need them, such as contacts, incoming or send_result.
 */
#include "output.h"

// The core's event and presence codes, which scripts read; nothing is called.
#include "pellio/pellio.h"
#include "text/terminal_text.h"
#include "text/text_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>

namespace {

// One lock for the process rather than one per Output, because stdout is shared. It is not
// recursive: code that runs while emit holds it must not print through emit again.
std::mutex print_lock;

struct StateName {
    int code;
    const char* name;
};

// Read in both directions: state_name looks up by code, state_code by name. The names also go into
// the JSON "state" field, so changing one changes what scripts have to match.
constexpr StateName kStates[] = {{PL_STATE_ONLINE, "online"},
                                 {PL_STATE_BUSY, "busy"},
                                 {PL_STATE_OFFLINE, "offline"},
                                 {PL_STATE_AWAY, "away"},
                                 {PL_STATE_NOT_ESTABLISHED, "not-authorised"},
                                 {PL_STATE_RELATION_2, "refused"},
                                 {PL_STATE_BLACKLISTED, "blocked"},
                                 {PL_STATE_MOBILE_ONLY, "mobile"}};

struct EventText {
    int code;
    const char* text;
};

// These words appear in the readable line only; the JSON object carries the code. event() may
// append ": " and details, so an entry ends without punctuation. A code without a row still
// prints, as "event" and its number.
constexpr EventText kEvents[] = {
    {PL_LOGIN_CONNECTING, "connecting"},
    {PL_LOGIN_AUTHENTICATING, "authenticating"},
    {PL_REGISTERED, "registered"},
    {PL_CONTACT_LIST_LOADED, "contacts loaded"},
    {PL_PRESENCE_SUBSCRIBED, "watching contacts' presence"},
    {PL_QUN_LIST_LOADED, "groups loaded"},
    {PL_QUN_SUBSCRIBED, "watching groups"},
    {PL_REREGISTER_REQUIRED, "the service asks for a new login"},
    {PL_DIALOG_TRYING, "opening a chat"},
    {PL_DIALOG_READY, "chat open"},
    {PL_DIALOG_FAILED, "chat not opened"},
    {PL_DIALOG_INVITED, "chat opened by"},
    {PL_IMPRESA_SET, "mood message set"},
    {PL_IMPRESA_SET_FAILED, "mood message not set"},
    {PL_NICKNAME_SET, "nickname set"},
    {PL_NICKNAME_SET_FAILED, "nickname not set"},
    {PL_REFUSE_SMS_SET, "SMS refusal set"},
    {PL_REFUSE_SMS_SET_FAILED, "SMS refusal not set"},
    {PL_BUDDY_SMS_DAYS, "contact's SMS refusal changed"},
    {PL_BUDDY_CHANGED, "contact's profile changed"},
    {PL_LOGIN_AUTH_FAILED, "login failed: wrong number or password"},
    {PL_LOGIN_NETWORK_ERROR, "login failed: the service cannot be reached"},
    {PL_LOGIN_UNKNOWN_ERROR, "login failed: the service refused the request"},
    {PL_LOGIN_BAD_ID, "login failed: unknown number"},
    {PL_LOGIN_LOADING_CONTACTS, "loading contacts"},
    {PL_CONTACT_LIST_FAILED, "login failed: the contact list was refused"},
    {PL_LOGIN_LOADING_CONTACT_INFO, "loading contact details"},
    {PL_LOGIN_DONE, "logged in"},
    {PL_QUN_LIST_FAILED, "login stopped: the group list was refused"},
    {PL_CONNECTION_LOST, "connection lost"},
    {PL_LOGGED_IN_ELSEWHERE, "logged in elsewhere; this session ends"},
    {PL_STATE_SET, "state set"},
    {PL_STATE_SET_FAILED, "state not set"},
    {PL_STATE_SET_TIMEOUT, "state change unanswered"},
    {PL_NUDGE_ARRIVED, "nudge"},
    {PL_MESSAGE_ARRIVED, "message"},
    {PL_QUN_MESSAGE_ARRIVED, "group message"},
    {PL_ADD_BUDDY_REQUEST, "contact request"},
    {PL_BUDDY_ADDED, "contact added"},
    {PL_BUDDYLIST_ADDED, "buddy list added"},
    {PL_BUDDYLIST_ADD_FAILED, "buddy list not added"},
    {PL_BUDDYLIST_DELETED, "buddy list deleted"},
    {PL_BUDDYLIST_DELETE_FAILED, "buddy list not deleted"},
    {PL_BUDDYLIST_NAME_SET, "buddy list renamed"},
    {PL_BUDDYLIST_NAME_SET_FAILED, "buddy list not renamed"},
    {PL_LOCAL_NAME_SET, "contact renamed"},
    {PL_LOCAL_NAME_SET_FAILED, "contact not renamed"},
    {PL_BLACKLIST_ADDED, "blocked"},
    {PL_BLACKLIST_ADD_FAILED, "not blocked"},
    {PL_BLACKLIST_REMOVED, "unblocked"},
    {PL_BLACKLIST_REMOVE_FAILED, "not unblocked"},
    {PL_BUDDY_DELETED, "contact deleted"},
    {PL_BUDDY_DELETE_FAILED, "contact not deleted"},
    {PL_BUDDY_MOVED, "contact moved"},
    {PL_BUDDY_MOVE_FAILED, "contact not moved"},
    {PL_SCHEDULE_SMS_SET, "SMS scheduled"},
    {PL_SCHEDULE_SMS_SET_FAILED, "SMS not scheduled"},
    {PL_SCHEDULE_SMS_DELETED, "scheduled SMS deleted"},
    {PL_SCHEDULE_SMS_DELETE_FAILED, "scheduled SMS not deleted"},
    {PL_SCHEDULE_SMS_LIST_LOADED, "scheduled SMS loaded"},
    {PL_SCHEDULE_SMS_LIST_FAILED, "scheduled SMS not loaded"},
    {PL_FILE_OFFERED, "file offered"},
};

// The two numbers an event carried, as scripts read them.
struct EventValues {
    using Pair = std::pair<long long, long long>;
    // The first number of each pair becomes "wparam" and the second "lparam": a message from 12345
    // gives {0, 12345}.
    Pair operator()(const client::MessageArrived& e) const { return {0, e.from}; }
    Pair operator()(const client::NudgeArrived& e) const { return {0, e.from}; }
    Pair operator()(const client::DialogEvent& e) const { return {e.call, e.contact}; }
    Pair operator()(const client::ScheduleSmsResult& e) const { return {e.schedule_id, 0}; }
    Pair operator()(const client::ConnectionLost& e) const { return {e.error, 0}; }
    Pair operator()(const client::OwnSettingResult& e) const { return {e.value, 0}; }
    Pair operator()(const client::ContactEvent& e) const { return {e.value, e.contact}; }
    Pair operator()(const client::SendResult& e) const { return {0, e.peer}; }
    // Catches the event types without an overload above. For a type that has one, the plain
    // overload wins over this template, so a new type that carries numbers needs its own overload
    // or it prints as 0 and 0.
    template <typename Other> Pair operator()(const Other&) const { return {0, 0}; }
};

std::pair<long long, long long> event_values(const client::CoreEvent& event) {
    return std::visit(EventValues{}, event);
}

// Returns nullptr for a code that has no row, which the caller must check before building a string
// from it.
const char* event_text(int code) {
    for (const EventText& known : kEvents) {
        if (known.code == code) {
            return known.text;
        }
    }
    return nullptr;
}

} // namespace

std::string requester_number(const std::string& uri) {
    // rfind with position 0 tests only for a prefix. In "sip:12345@domain" the number starts at 4
    // and the "@" is at 9, so five characters are taken. Without "sip:" it starts at 0, and
    // without "@" or ";" it runs to the end.
    const size_t start = uri.rfind("sip:", 0) == 0 ? 4 : 0;
    const size_t end = uri.find_first_of("@;", start);
    return uri.substr(start, end == std::string::npos ? end : end - start);
}

std::string state_name(int state) {
    for (const StateName& known : kStates) {
        if (known.code == state) {
            return known.name;
        }
    }
    return std::to_string(state);
}

int state_code(const std::string& name) {
    for (const StateName& known : kStates) {
        // Names of codes above PL_STATE_AWAY can be printed but not chosen. Such a word falls
        // through to the number check below and ends as 0, like an unknown word.
        if (name == known.name && known.code <= PL_STATE_AWAY) {
            return known.code;
        }
    }
    // atoi gives 0 for a word, and the range check turns numbers outside PL_STATE_ONLINE to
    // PL_STATE_100 into 0 as well, so the caller has one value to test for.
    const int number = atoi(name.c_str());
    return number >= PL_STATE_ONLINE && number <= PL_STATE_100 ? number : 0;
}

// Callers pass both forms already built, so work done for the readable text, such as looking up a
// name, also happens in JSON mode.
void Output::emit(const nlohmann::json& object, const std::string& text) {
    std::lock_guard guard(print_lock);
    // The indent of -1 keeps an object on one line, and dump escapes line breaks inside strings,
    // so a message of two lines still gives a script one line to read.
    if (json_) {
        // Texts from the service may hold broken UTF-8; never throw on them.
        const std::string line =
            object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        printf("%s\n", line.c_str());
    } else {
        // Names and messages from the service reach this point as they came; the readable form is
        // passed through terminal_safe here, so the callers need not do it.
        printf("%s\n", terminal_safe(text).c_str());
    }
    // When stdout is a pipe it is buffered in blocks, and a script would see events late without
    // this flush. It runs before the lock is released.
    fflush(stdout);
}

// Every object starts with its type and code. Contact requests, named results and file offers then
// add fields of their own; the other events get the two numbers from event_values.
void Output::event(const client::CoreEvent& event) {
    const int code = client::event_code(event);
    const char* text = event_text(code);
    std::string line = text != nullptr ? text : "event " + std::to_string(code);
    nlohmann::json object{{"type", "event"}, {"code", code}};
    if (const auto* request = std::get_if<client::ContactRequest>(&event)) {
        object["uri"] = request->uri;
        object["text"] = request->description;
        const std::string number = requester_number(request->uri);
        // The id is the numeric form of the number cut from the uri. If that part does not start
        // with digits it becomes 0, while "uri" still holds the full address.
        object["id"] = atol(number.c_str());
        line += ": " + request->uri + " says \"" + request->description + "\" (accept " + number +
                " / refuse " + number + ")";
    } else if (const auto* named = std::get_if<client::NamedResult>(&event)) {
        // The name is optional. An absent one is written as an empty string, so the "name" key is
        // there for each named result.
        object["name"] = named->name.value_or("");
        object["id"] = named->id;
        line += ": " + named->name.value_or("") + " (" + std::to_string(named->id) + ")";
    } else if (const auto* offer = std::get_if<client::FileOffered>(&event)) {
        object["name"] = offer->file_name;
        object["size"] = offer->size;
        object["from"] = offer->sender;
        line += ": " + offer->file_name + " (" + std::to_string(offer->size) + " bytes) from " +
                std::to_string(offer->sender);
    } else {
        const auto [wparam, lparam] = event_values(event);
        if (!json_ && (code == PL_BUDDY_CHANGED || code == PL_BUDDY_SMS_DAYS)) {
            return; // profile details; the JSON stream carries them for scripts
        }
        object["wparam"] = wparam;
        object["lparam"] = lparam;
        // Which contact it was about, in words.
        const auto* about = std::get_if<client::ContactEvent>(&event);
        const auto* dialog = std::get_if<client::DialogEvent>(&event);
        // A variant holds one type at a time, so at most one of the two pointers is set. 0 stands
        // for an event that names no contact.
        const int32_t contact = about != nullptr    ? about->contact
                                : dialog != nullptr ? dialog->contact
                                                    : 0;
        // Only the readable line is extended, as the object already has the contact in "lparam".
        // The lookup still runs in JSON mode, so contacts_ must be set by then in both modes.
        if (contact != 0) {
            line += ": " + contact_words(contact);
        }
    }
    emit(object, line);
}

std::string Output::contact_words(int32_t id) const {
    // A contact deleted meanwhile has no name left, but still its number.
    const client::ContactListModel::ContactRef contact = contacts_->list().contact(id);
    // With no contact found the name is empty and the result looks like " (12345)", the number
    // then coming from number_of.
    const std::string name = contact ? contact->show_name : std::string();
    const std::string number = contact ? contact->number : contacts_->number_of(id);
    return name + " (" + number + ")";
}

// The number in brackets is the contact's id here, whereas contact() prints contact.number.
void Output::presence(const client::ContactValue& contact) {
    const std::string state = state_name(contact.presence);
    emit({{"type", "presence"}, {"id", contact.id}, {"name", contact.show_name}, {"state", state}},
         contact.show_name + " (" + std::to_string(contact.id) + ") is " + state);
}

void Output::contact(const client::ContactValue& contact) {
    // Mobile-only contacts are shown with their number, not the internal identifier.
    const std::string state = state_name(contact.presence);
    // The keys are there even when a value is missing: no profile gives an empty nickname, and
    // list 0 gives an empty "buddy-lists". That field is a string, so list 3 is written as "3".
    // The two leading spaces of the readable line set the contact under its list heading.
    emit({{"type", "contact"},
          {"id", contact.id},
          {"number", contact.number},
          {"name", contact.show_name},
          {"nickname", contact.profile ? contact.profile->nickname : std::string()},
          {"state", state},
          {"buddy-lists", contact.list != 0 ? std::to_string(contact.list) : std::string()}},
         "  " + contact.show_name + " (" + contact.number + ") " + state);
}

// Makes three passes over a single snapshot: contacts by list, contacts left over, then groups.
// Since the passes share the data, the second can work out exactly which contacts the first has
// printed.
void Output::contacts() {
    const client::ContactListModel::Snapshot all = contacts_->list().snapshot();
    // Each list with its contacts under it; contacts in no known list last.
    const auto in = [](const client::ContactValue& contact, int32_t list) {
        // List 0 means that the contact is in no list, so it must not match even a list whose id
        // is 0.
        return contact.list != 0 && contact.list == list;
    };
    for (const client::BuddyListValue& list : all.lists) {
        // Appended rather than "[" + name + "]": GCC 12 at -O3 warns wrongly about that form.
        std::string line = "[";
        line.append(list.name).append("]");
        emit({{"type", "buddy-list"}, {"id", list.id}, {"name", list.name}}, line);
        for (const client::ContactListModel::ContactRef& contact : all.contacts) {
            if (in(*contact, list.id)) {
                // The loop variable hides the method of the same name, so "this->" is needed to
                // call it.
                this->contact(*contact);
            }
        }
    }
    // The heading waits for the first leftover contact, so none is printed when every contact is
    // in a known list.
    bool header = false;
    for (const client::ContactListModel::ContactRef& contact : all.contacts) {
        // A contact is left over if its list is 0 or is missing from the snapshot. With lists 1
        // and 2, a contact in list 9 is printed below instead of being dropped.
        if (std::any_of(
                all.lists.begin(), all.lists.end(),
                [&](const client::BuddyListValue& list) { return in(*contact, list.id); })) {
            continue; // listed above
        }
        if (!header && !json_) {
            // The empty object is never printed, because this branch runs in readable mode only.
            emit({}, "[no list]");
            header = true;
        }
        this->contact(*contact);
    }
    for (const client::ContactListModel::GroupRef& group : all.groups) {
        emit({{"type", "group"}, {"id", group->id}, {"name", group->show_name}},
             "group " + group->show_name + " (" + std::to_string(group->id) + ")");
    }
}

namespace {

struct SendOutcome {
    int code;
    const char* kind; // chat or sms
    const char* outcome;
    bool final; // a time-out is followed by the late result
};

// Contact and group codes share the same words: PL_SMS_SENT and PL_QUN_SMS_SENT both print as
// "sms" and "sent". A script that must tell them apart has to go by the target.
constexpr SendOutcome kSendOutcomes[] = {
    {PL_SMS_SENT, "sms", "sent", true},
    {PL_SMS_FAILED, "sms", "failed", true},
    {PL_SMS_TIMEOUT, "sms", "timeout", false},
    {PL_SMS_LIMITED, "sms", "limited", true},
    {PL_QUN_SMS_SENT, "sms", "sent", true},
    {PL_QUN_SMS_FAILED, "sms", "failed", true},
    {PL_QUN_SMS_TIMEOUT, "sms", "timeout", false},
    {PL_QUN_SMS_LIMITED, "sms", "limited", true},
    {PL_DIA_SEND_OK, "chat", "sent", true},
    {PL_DIA_SEND_FAIL, "chat", "failed", true},
    {PL_DIA_SEND_TIMEOUT, "chat", "timeout", false},
    {PL_QUN_DIA_SEND_OK, "chat", "sent", true},
    {PL_QUN_DIA_SEND_FAIL, "chat", "failed", true},
    {PL_QUN_DIA_SEND_TIMEOUT, "chat", "timeout", false},
};

// Gives the time of day in the local time zone. localtime_r fills a struct of the caller's, which
// matters because output may come from several threads and localtime shares one buffer. The text
// takes 8 characters and a terminator, well within 16.
std::string clock_time(int64_t when) {
    const std::time_t at = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

void Output::send_result(const client::SendResult& result) {
    const auto* known =
        std::find_if(std::begin(kSendOutcomes), std::end(kSendOutcomes),
                     [&result](const SendOutcome& o) { return o.code == result.code; });
    // A code without a row in kSendOutcomes prints nothing at all, unlike an unknown event code,
    // which is shown by number.
    if (known == std::end(kSendOutcomes)) {
        return;
    }
    emit({{"type", "send"},
          {"kind", known->kind},
          {"target", result.peer},
          {"outcome", known->outcome},
          {"text", result.text}},
         std::string(known->kind) + " to " + contacts_->display_name(result.peer) + " " +
             known->outcome + ": " + result.text);
}

// Uses the same type and keys as send_result, so scripts can handle both alike. Target 0 means
// that no recipient was found: the readable line shows "?" and the object keeps 0.
void Output::send_refused(const char* kind, int32_t target, const std::string& text) {
    emit({{"type", "send"},
          {"kind", kind},
          {"target", target},
          {"outcome", "refused"},
          {"text", text}},
         std::string(kind) + " to " +
             (target != 0 ? contacts_->display_name(target) : std::string("?")) +
             " refused: " + text);
}

void Output::incoming(const client::MessageStored& message) {
    const std::string plain = utf16_to_utf8(message.text);
    std::string from = contacts_->display_name(message.conversation);
    // A real sender is set when the conversation is not itself the author. The name then combines
    // both, as in "Ann in Friends", and the object's "name" gets this combined text too.
    if (message.real_sender != 0) {
        from = contacts_->display_name(message.real_sender) + " in " + from;
    }
    // The message's own date is preferred as it stands. Without one, clock_time supplies the time
    // of day, so "date" then holds no day.
    const std::string when = !message.date.empty() ? message.date : clock_time(message.unix_time);
    nlohmann::json object{{"type", "message"}, {"from", message.conversation}, {"name", from},
                          {"text", plain},     {"raw", message.raw},           {"date", when}};
    // The key is added only when there is such a sender, so scripts must test for it.
    if (message.real_sender != 0) {
        object["real-sender"] = message.real_sender;
    }
    emit(object, "[" + when + "] " + from + ": " + plain);
}

void Output::history(int32_t conversation, const MsgLogRow& row) {
    // A four-digit year makes 19 characters and a terminator. Should a row hold odd values,
    // snprintf cuts the text at the buffer's end.
    char when[32];
    snprintf(when, sizeof when, "%d-%02d-%02d %02d:%02d:%02d", row.year, row.month, row.day,
             row.hour, row.minute, row.second);
    const std::string sender = utf16_to_utf8(row.sender);
    const std::string text = utf16_to_utf8(row.msg);
    emit({{"type", "history"},
          {"id", conversation},
          {"sender", sender},
          {"time", when},
          {"text", text}},
         std::string("[") + when + "] " + sender + ": " + text);
}

// The objects match the list headings that contacts() emits; only the readable line differs, as it
// starts with the id.
void Output::buddy_lists() {
    for (const client::BuddyListValue& list : contacts_->list().lists()) {
        emit({{"type", "buddy-list"}, {"id", list.id}, {"name", list.name}},
             std::to_string(list.id) + " " + list.name);
    }
}

void Output::schedules() {
    for (const client::ScheduledSmsValue& sms : contacts_->list().scheduled()) {
        emit({{"type", "schedule"},
              {"id", sms.id},
              {"time", sms.send_time},
              {"receivers", sms.receivers},
              {"text", sms.message}},
             std::to_string(sms.id) + " at " + sms.send_time + " to " + sms.receivers + " " +
                 sms.message);
    }
}

// The kind becomes the object's "type", so one that equals a type used above, such as "send",
// would look like that to a script. The readable line leaves it out.
void Output::message(const std::string& kind, const std::string& text) {
    emit({{"type", kind}, {"text", text}}, text);
}
