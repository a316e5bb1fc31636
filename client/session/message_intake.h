// Takes a sender's queued messages out of the core and turns each into the
// history line the conversation shows: plain text, the sender's name, and
// the time it was written (its date header, in local time).
#pragma once

#include "events/session_event.h"
#include "store/local_store.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace client {

struct TakenMessage {
    MsgLogRow row;         // as stored: conversation, sender name, local time, plain text
    MessageStored message; // as told to the front end
};

// Every message queued for `conversation` (a contact, a group or a stranger),
// oldest first; each is released in the core.
std::vector<TakenMessage> take_queued_messages(int32_t conversation, bool group, time_t arrival);

// The date header ("Mon, 14 Dec 2026 08:05:03 GMT", universal time) as
// seconds; nothing when it does not read as such a date.
std::optional<time_t> read_message_date(const char* date);

// The name a conversation goes by: a contact's show name, a group's name,
// else the number.
std::u16string conversation_name(int32_t id);

// A row for a line at `when` (local time).
MsgLogRow history_row(int32_t conversation, std::u16string sender, time_t when,
                      std::u16string text);

} // namespace client
