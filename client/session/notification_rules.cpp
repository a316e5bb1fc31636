#include "session/notification_rules.h"

namespace client {

namespace {

bool is_message(NotificationKind kind) {
    return kind == NotificationKind::Message || kind == NotificationKind::GroupMessage;
}

// At most `length` UTF-16 units, never half a surrogate pair.
std::u16string cut(std::u16string text, size_t length) {
    if (text.size() <= length) {
        return text;
    }
    const bool splits_pair = text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF;
    text.resize(splits_pair ? length - 1 : length);
    return text;
}

} // namespace

std::optional<Notification> decide_notification(Happening happening,
                                                const NotificationOptions& options) {
    if (options.silence) {
        return std::nullopt;
    }
    std::optional<Notification> notice;
    switch (happening.kind) {
    case NotificationKind::Online:
        if (!options.online) {
            return std::nullopt;
        }
        notice =
            Notification{happening.kind, std::move(happening.name), options.sound, false, 0, false};
        break;
    case NotificationKind::GroupMessage:
        if (options.shield_qun_message) {
            return std::nullopt;
        }
        // A group message switches the vibrator on and off again: no buzz.
        notice =
            Notification{happening.kind, std::move(happening.name), options.sound, false, 0, true};
        break;
    case NotificationKind::Nudge:
        // Asking for attention is what a nudge is: it alerts whatever the
        // vibration option says; only silence keeps it quiet. Its words
        // show on the page, never in a bubble.
        notice = Notification{happening.kind, std::move(happening.name), false,
                              true,           kMessageVibrationMs,       false};
        break;
    case NotificationKind::Message:
        notice = Notification{happening.kind,  std::move(happening.name), options.sound,
                              options.vibrate, kMessageVibrationMs,       true};
        break;
    }
    if (!notice) {
        return std::nullopt;
    }
    notice->conversation = happening.conversation;
    notice->group = happening.group;
    if (is_message(happening.kind) && !options.hide_text) {
        // Enough for a glance; a flood of long texts keeps no more than this per notice.
        notice->text = cut(std::move(happening.text), kNotificationTextLength);
    }
    return notice;
}

NotificationAction notification_action(const Notification& notification, Attention attention) {
    if (attention.watching && is_message(notification.kind)) {
        return NotificationAction{false, 0, false}; // it shows where the user looks
    }
    if (!attention.foreground && notification.bubble) {
        return NotificationAction{false, 0, true};
    }
    return NotificationAction{notification.sound,
                              notification.vibrate ? notification.vibrate_ms : 0, false};
}

} // namespace client
