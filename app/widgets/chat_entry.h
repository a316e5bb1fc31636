// One entry of a conversation as the chat page and the history viewer draw
// it: who (and what kind of line), when, and the text. Made from what the
// session reports as it happens, or from a stored history line.
#pragma once

#include "store/local_store.h"

#include <QString>

#include <cstdint>
#include <string>

struct ChatEntry {
    EntryKind kind = EntryKind::Peer; // never Unknown
    QString sender;                   // a person's name; for a send result, its words
    QString when;                     // the time it was written, as shown
    QString text;                     // plain text, as sent or received
};

// An entry of something happening now; `unix_time` in seconds.
ChatEntry chat_entry(EntryKind kind, const std::u16string& sender, int64_t unix_time,
                     const std::u16string& text);

// A stored line. A line whose kind was not kept is the user's own when its
// sender is the user's name `own_name`, else the other side's.
ChatEntry chat_entry(const MsgLogRow& row, const QString& own_name);
