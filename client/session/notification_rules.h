// When and how the user hears of a message, a nudge or a contact coming online, by
// the user's options. The front end only draws what this decides.
#pragma once

#include "events/session_event.h"
#include "settings/user_settings.h"

#include <optional>

namespace client {

inline constexpr int kMessageVibrationMs = 1000;

// The announcement for `kind` from `name`, or nothing at all.
std::optional<Notification> decide_notification(NotificationKind kind, std::u16string name,
                                                const NotificationOptions& options);

// What the front end does with it: in the background a bubble stands in for
// sound and vibration (online notices never bubble).
struct NotificationAction {
    bool sound;
    int vibrate_ms; // 0: none
    bool bubble;
};
NotificationAction notification_action(const Notification& notification, bool foreground);

} // namespace client
