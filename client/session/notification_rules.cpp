#include "session/notification_rules.h"

namespace client {

std::optional<Notification> decide_notification(NotificationKind kind, std::u16string name,
                                                const NotificationOptions& options) {
    if (options.silence) {
        return std::nullopt;
    }
    switch (kind) {
    case NotificationKind::Online:
        if (!options.online) {
            return std::nullopt;
        }
        return Notification{kind, std::move(name), options.sound, false, 0, false};
    case NotificationKind::GroupMessage:
        if (options.shield_qun_message) {
            return std::nullopt;
        }
        // A group message switches the vibrator on and off again: no buzz.
        return Notification{kind, std::move(name), options.sound, false, 0, true};
    case NotificationKind::Nudge:
        // Asking for attention is what a nudge is: it alerts whatever the
        // vibration option says; only silence keeps it quiet. Its words
        // show on the page, never in a bubble.
        return Notification{kind, std::move(name), false, true, kMessageVibrationMs, false};
    case NotificationKind::Message:
        return Notification{
            kind, std::move(name), options.sound, options.vibrate, kMessageVibrationMs, true};
    }
    return std::nullopt;
}

NotificationAction notification_action(const Notification& notification, bool foreground) {
    if (!foreground && notification.bubble) {
        return NotificationAction{false, 0, true};
    }
    return NotificationAction{notification.sound,
                              notification.vibrate ? notification.vibrate_ms : 0, false};
}

} // namespace client
