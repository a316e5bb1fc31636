// Takes a sender's queued messages out of the core and turns each into the
// history line the conversation shows: plain text, the sender's name, and
// the time it was written (its date header, in local time).
#pragma once

#include "events/session_event.h"
#include "store/local_store.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace client {

struct TakenMessage {
    MsgLogRow row;         // as stored: conversation, sender name, local time, plain text
    MessageStored message; // as told to the front end
};

// The name a conversation or a sender goes by.
using NameOf = std::function<std::u16string(int32_t id)>;

// The messages queued for `conversation` (a contact, a group or a stranger),
// oldest first, `most` of them at the most; each is released in the core.
std::vector<TakenMessage> take_queued_messages(int32_t conversation, bool group, time_t arrival,
                                               const NameOf& name_of, size_t most = SIZE_MAX);

// What a taken message holds in memory until it is stored and shown.
size_t held_bytes(const TakenMessage& message);

// The date header ("Mon, 14 Dec 2026 08:05:03 GMT", universal time) as
// seconds; nothing when it does not read as such a date.
std::optional<time_t> read_message_date(const char* date);

// A row for a line at `when` (local time).
MsgLogRow history_row(int32_t conversation, std::u16string sender, time_t when, std::u16string text,
                      EntryKind kind);

} // namespace client
