// The decisions the session makes for every front end: how a message, a
// nudge or a contact coming online is announced, and what a send result reads as.
#include "session/message_intake.h"
#include "session/notification_rules.h"
#include "session/send_tracker.h"
#include "text/text_codec.h"

#include <gtest/gtest.h>

namespace {

using namespace client;

struct NotifyCase {
    const char* what;
    NotificationKind kind;
    NotificationOptions options;
    bool foreground;
    bool announced;
    NotificationAction action;
};

constexpr NotificationOptions kDefaults{};                             // sound on, rest off
constexpr NotificationOptions kSilence{true, true, true, true, false}; // everything, but silence
constexpr NotificationOptions kShield{true, true, true, false, true};
constexpr NotificationOptions kOnlineSound{true, false, true, false, false};
constexpr NotificationOptions kOnlineMute{false, false, true, false, false};
constexpr NotificationOptions kVibrate{false, true, false, false, false};

const NotifyCase kNotifyCases[] = {
    {"a message in front", NotificationKind::Message, kDefaults, true, true, {true, 0, false}},
    {"a message behind: the bubble only",
     NotificationKind::Message,
     kDefaults,
     false,
     true,
     {false, 0, true}},
    {"vibration on", NotificationKind::Message, kVibrate, true, true, {false, 1000, false}},
    {"silence wins", NotificationKind::Message, kSilence, true, false, {}},
    {"silence, group", NotificationKind::GroupMessage, kSilence, false, false, {}},
    {"silence, online", NotificationKind::Online, kSilence, true, false, {}},
    {"shielded group", NotificationKind::GroupMessage, kShield, false, false, {}},
    {"shield leaves contacts", NotificationKind::Message, kShield, true, true, {true, 1000, false}},
    {"group: no buzz", NotificationKind::GroupMessage, kVibrate, true, true, {false, 0, false}},
    {"online off", NotificationKind::Online, kDefaults, true, false, {}},
    {"online with sound", NotificationKind::Online, kOnlineSound, true, true, {true, 0, false}},
    {"online never bubbles", NotificationKind::Online, kOnlineSound, false, true, {true, 0, false}},
    {"online without sound is silent",
     NotificationKind::Online,
     kOnlineMute,
     true,
     true,
     {false, 0, false}},
    // A nudge asks for attention: it alerts with vibration off, in the
    // background too, and never makes a sound or a bubble; silence wins.
    {"a nudge alerts", NotificationKind::Nudge, kDefaults, true, true, {false, 1000, false}},
    {"a nudge behind: no bubble",
     NotificationKind::Nudge,
     kDefaults,
     false,
     true,
     {false, 1000, false}},
    {"silence, nudge", NotificationKind::Nudge, kSilence, false, false, {}},
};

TEST(SessionRules, NotificationsFollowTheUsersOptions) {
    for (const NotifyCase& c : kNotifyCases) {
        const auto notice = decide_notification(c.kind, u"Jim", c.options);
        ASSERT_EQ(notice.has_value(), c.announced) << c.what;
        if (!notice) {
            continue;
        }
        EXPECT_EQ(notice->name, u"Jim") << c.what;
        const NotificationAction action = notification_action(*notice, c.foreground);
        EXPECT_EQ(action.sound, c.action.sound) << c.what;
        EXPECT_EQ(action.vibrate_ms, c.action.vibrate_ms) << c.what;
        EXPECT_EQ(action.bubble, c.action.bubble) << c.what;
    }
}

SendResult result(SendOutcome outcome, uintptr_t record) {
    return SendResult{0, outcome, false, false, 501, "text", record, 1};
}

TEST(SessionRules, ASendReadsAsItsStoryGoes) {
    SendTracker sends;
    EXPECT_EQ(sends.status_text(result(SendOutcome::Sent, 1)), u""); // through at once: nothing
    EXPECT_EQ(sends.status_text(result(SendOutcome::TimedOut, 2)), u"发送超时");
    EXPECT_EQ(sends.waiting_after_time_out(), 1u);
    EXPECT_EQ(sends.status_text(result(SendOutcome::Sent, 2)), u"自动重发OK");
    EXPECT_EQ(sends.status_text(result(SendOutcome::Sent, 2)), u""); // the record is new again
    EXPECT_EQ(sends.status_text(result(SendOutcome::TimedOut, 3)), u"发送超时");
    EXPECT_EQ(sends.status_text(result(SendOutcome::Failed, 3)), u"发送失败");
    EXPECT_EQ(sends.status_text(result(SendOutcome::Limited, 4)), u"发送数目限制");
    EXPECT_EQ(sends.waiting_after_time_out(), 0u);
}

TEST(SessionRules, MessageDatesAreReadWithinBounds) {
    EXPECT_EQ(read_message_date("Mon, 14 Dec 2026 08:05:03 GMT"), 1797235503);
    EXPECT_EQ(read_message_date("Wed, 9 Dec 2009 00:05:03 GMT"), 1260317103);
    for (const char* bad :
         {"", "garbage", "Mon, 14 Foo 2026 08:05:03 GMT", "Mon, 32 Dec 2026 08:05:03 GMT",
          "Mon, 14 Dec 2026 25:05:03 GMT", "Mon,14Dec"}) {
        EXPECT_EQ(read_message_date(bad), std::nullopt) << bad;
    }
    // Overlong words are cut by the field widths, never written past them.
    const std::string huge = std::string(5000, 'A') + " 14 Dec 2026 08:05:03 GMT";
    EXPECT_EQ(read_message_date(huge.c_str()), std::nullopt);
    EXPECT_EQ(read_message_date(nullptr), std::nullopt);
}

// A history line keeps at most the service's 1,024 bytes of its sender's
// name (every line holds it), cut between characters.
TEST(SessionRules, AHistoryLineKeepsABoundedName) {
    std::u16string emoji;
    for (int i = 0; i < 300; ++i) {
        emoji += u"😀";
    }
    const struct {
        std::u16string name;
        std::u16string kept;
    } cases[] = {
        {u"韩梅梅", u"韩梅梅"},
        {std::u16string(10000, u'x'), std::u16string(1024, u'x')},
        {std::u16string(1000, u'天'), std::u16string(341, u'天')}, // 1,023 bytes
        {u"a" + emoji, u"a" + emoji.substr(0, 2 * 255)},           // 1 + 255 × 4 bytes
    };
    for (const auto& c : cases) {
        const MsgLogRow row = history_row(5, c.name, 0, u"hi", EntryKind::Peer);
        EXPECT_EQ(row.sender, c.kept) << c.name.size();
        EXPECT_LE(utf16_to_utf8(row.sender).size(), kKeptNameBytes);
        EXPECT_EQ(row.msg, u"hi");
    }
}

} // namespace
