// What the main window asks of the chat window: its pages, one per contact
// or group chat. The main window works without one (every arrival then
// counts as unseen); the chat window plugs in here. It lives below both, so
// that neither window family includes the other.
#pragma once

#include "widgets/chat_entry.h"

#include <QString>

#include <cstdint>

// The service's own identity: its notices come as messages from it.
inline constexpr int32_t kSystemId = 10000;

class ChatLink {
public:
    virtual ~ChatLink() = default;
    // Opens or finds the page of `id` and shows `entry` there; true when the
    // user has not seen it (the chat window hidden or another page current).
    virtual bool deliver(int32_t id, bool group, const ChatEntry& entry) = 0;
    virtual bool is_shown() const = 0;
    // True when the user reads the page of `id` as lines come: the chat
    // window active, not minimised, that page current.
    virtual bool in_front(int32_t id, bool group) const = 0;
    // Shows the chat window with the page of `id` current (`self`: the
    // user's own SMS page).
    virtual void open(int32_t id, bool group, bool self) = 0;
    virtual void contact_changed(int32_t id) = 0;
    // `id` nudged the user: said on the page of `id` (opened when there is none).
    virtual void nudged(int32_t id) = 0;
    virtual void set_logged_in(bool logged_in) = 0;
};
