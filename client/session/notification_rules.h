// When and how the user hears of a message, a nudge or a contact coming online, by
// the user's options. The front end only draws what this decides.
#pragma once

#include "events/session_event.h"
#include "settings/user_settings.h"

#include <optional>

namespace client {

inline constexpr int kMessageVibrationMs = 1000;

// What happened, before the user's options have their say.
struct Happening {
    NotificationKind kind;
    int32_t conversation; // the contact, group chat or stranger it is about
    bool group;
    std::u16string name;
    std::u16string text{}; // a message's words (the latest); empty for other notices
};

// The announcement of `happening`, or nothing at all.
std::optional<Notification> decide_notification(Happening happening,
                                                const NotificationOptions& options);

// Where the user is, as the front end sees it at the moment it announces.
struct Attention {
    bool foreground = false; // one of the program's windows is active
    // The notice's conversation is the current page of the chat window,
    // which is active and not minimised: the user reads it as it comes.
    bool watching = false;
};

// What the front end does with it: in the background a bubble stands in for
// sound and vibration (online notices never bubble); a message for the page
// in front of the user is not announced at all.
struct NotificationAction {
    bool sound;
    int vibrate_ms; // 0: none
    bool bubble;
    bool any() const { return sound || vibrate_ms > 0 || bubble; }
};
NotificationAction notification_action(const Notification& notification, Attention attention);

} // namespace client
