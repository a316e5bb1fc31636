// The decisions the session makes for every front end: how a message, a
// nudge or a contact coming online is announced, and what a send result reads as.
#include "session/announced_conversations.h"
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
    Attention attention;
    bool announced;
    NotificationAction action;
};

constexpr NotificationOptions kDefaults{};                             // sound on, rest off
constexpr NotificationOptions kSilence{true, true, true, true, false}; // everything, but silence
constexpr NotificationOptions kShield{true, true, true, false, true};
constexpr NotificationOptions kOnlineSound{true, false, true, false, false};
constexpr NotificationOptions kOnlineMute{false, false, true, false, false};
constexpr NotificationOptions kVibrate{false, true, false, false, false};
constexpr NotificationOptions kLoud{true, true, true, false, false};

constexpr Attention kInFront{true, false}; // a window of ours active, another page
constexpr Attention kBehind{false, false}; // the user is elsewhere
constexpr Attention kWatching{true, true}; // the conversation's page in front

const NotifyCase kNotifyCases[] = {
    {"a message in front", NotificationKind::Message, kDefaults, kInFront, true, {true, 0, false}},
    {"a message behind: the bubble only",
     NotificationKind::Message,
     kDefaults,
     kBehind,
     true,
     {false, 0, true}},
    {"vibration on", NotificationKind::Message, kVibrate, kInFront, true, {false, 1000, false}},
    {"silence wins", NotificationKind::Message, kSilence, kInFront, false, {}},
    {"silence, group", NotificationKind::GroupMessage, kSilence, kBehind, false, {}},
    {"silence, online", NotificationKind::Online, kSilence, kInFront, false, {}},
    {"shielded group", NotificationKind::GroupMessage, kShield, kBehind, false, {}},
    {"shield leaves contacts",
     NotificationKind::Message,
     kShield,
     kInFront,
     true,
     {true, 1000, false}},
    {"group: no buzz", NotificationKind::GroupMessage, kVibrate, kInFront, true, {false, 0, false}},
    {"online off", NotificationKind::Online, kDefaults, kInFront, false, {}},
    {"online with sound", NotificationKind::Online, kOnlineSound, kInFront, true, {true, 0, false}},
    {"online never bubbles",
     NotificationKind::Online,
     kOnlineSound,
     kBehind,
     true,
     {true, 0, false}},
    {"online without sound is silent",
     NotificationKind::Online,
     kOnlineMute,
     kInFront,
     true,
     {false, 0, false}},
    // A nudge asks for attention: it alerts with vibration off, in the
    // background too, and never makes a sound or a bubble; silence wins.
    {"a nudge alerts", NotificationKind::Nudge, kDefaults, kInFront, true, {false, 1000, false}},
    {"a nudge behind: no bubble",
     NotificationKind::Nudge,
     kDefaults,
     kBehind,
     true,
     {false, 1000, false}},
    {"silence, nudge", NotificationKind::Nudge, kSilence, kBehind, false, {}},
    // The page the user reads: its lines come without sound, buzz or bubble;
    // what asks for attention on its own still does.
    {"a message on the page in front: nothing",
     NotificationKind::Message,
     kLoud,
     kWatching,
     true,
     {false, 0, false}},
    {"a group message on its page in front: nothing",
     NotificationKind::GroupMessage,
     kLoud,
     kWatching,
     true,
     {false, 0, false}},
    {"a nudge on the page in front still alerts",
     NotificationKind::Nudge,
     kLoud,
     kWatching,
     true,
     {false, 1000, false}},
    {"coming online while the page is in front",
     NotificationKind::Online,
     kLoud,
     kWatching,
     true,
     {true, 0, false}},
};

TEST(SessionRules, NotificationsFollowTheUsersOptionsAndWhereTheUserLooks) {
    for (const NotifyCase& c : kNotifyCases) {
        const auto notice = decide_notification({c.kind, 42, false, u"Jim"}, c.options);
        ASSERT_EQ(notice.has_value(), c.announced) << c.what;
        if (!notice) {
            continue;
        }
        EXPECT_EQ(notice->name, u"Jim") << c.what;
        EXPECT_EQ(notice->conversation, 42) << c.what;
        const NotificationAction action = notification_action(*notice, c.attention);
        EXPECT_EQ(action.sound, c.action.sound) << c.what;
        EXPECT_EQ(action.vibrate_ms, c.action.vibrate_ms) << c.what;
        EXPECT_EQ(action.bubble, c.action.bubble) << c.what;
    }
}

// A message's words go with its notice unless the user hides them; other
// notices carry none; long words are cut between characters.
TEST(SessionRules, ANoticeCarriesTheWordsUnlessTheUserHidesThem) {
    NotificationOptions hidden;
    hidden.hide_text = true;
    NotificationOptions loud = kLoud;
    std::u16string long_text(kNotificationTextLength - 1, u'x');
    long_text += u"😀😀"; // the first emoji would be split by a cut at the length
    const struct {
        const char* what;
        NotificationKind kind;
        bool group;
        std::u16string text;
        NotificationOptions options;
        std::u16string carried;
    } cases[] = {
        {"a message", NotificationKind::Message, false, u"see you at 5", kDefaults,
         u"see you at 5"},
        {"a group message", NotificationKind::GroupMessage, true, u"lunch?", kDefaults, u"lunch?"},
        {"hidden", NotificationKind::Message, false, u"see you at 5", hidden, u""},
        {"hidden, group", NotificationKind::GroupMessage, true, u"lunch?", hidden, u""},
        {"a nudge has no words", NotificationKind::Nudge, false, u"ignored", loud, u""},
        {"online has no words", NotificationKind::Online, false, u"ignored", loud, u""},
        {"cut, not split", NotificationKind::Message, false, long_text, kDefaults,
         std::u16string(kNotificationTextLength - 1, u'x')},
    };
    for (const auto& c : cases) {
        const auto notice = decide_notification({c.kind, 7, c.group, u"Lucy", c.text}, c.options);
        ASSERT_TRUE(notice.has_value()) << c.what;
        EXPECT_EQ(notice->text, c.carried) << c.what;
        EXPECT_EQ(notice->name, u"Lucy") << c.what; // the sender is always named
        EXPECT_EQ(notice->group, c.group) << c.what;
    }
}

// A notification that stands for several conversations opens the oldest
// one still unread; a contact and a group chat of one number are two; a
// flood of strangers keeps the newest kMost.
TEST(SessionRules, ANotificationOpensTheOldestConversationStillUnread) {
    AnnouncedConversations announced;
    EXPECT_EQ(announced.to_open(), std::nullopt);
    announced.announced({5, false});
    announced.announced({5, true});
    announced.announced({5, false}); // keeps its place
    EXPECT_EQ(announced.to_open(), (Conversation{5, false}));
    announced.seen({5, false});
    EXPECT_EQ(announced.to_open(), (Conversation{5, true}));
    announced.seen({5, true});
    EXPECT_TRUE(announced.empty());
    for (int32_t stranger = 1; stranger <= int32_t(AnnouncedConversations::kMost) + 3; ++stranger) {
        announced.announced({stranger, false});
    }
    EXPECT_EQ(announced.to_open(), (Conversation{4, false}));
    for (const Conversation c : {Conversation{100000002, false}, Conversation{4001, true},
                                 Conversation{2147483647, true}, Conversation{0, false}}) {
        EXPECT_EQ(tagged_conversation(conversation_tag(c)), c);
    }
    EXPECT_NE(conversation_tag({5, false}), conversation_tag({5, true}));
}

// Results differ only in outcome and record here, so the record is what ties a late result to the
// message that timed out before.
SendResult result(SendOutcome outcome, uintptr_t record) {
    return SendResult{0, outcome, false, false, 501, "text", record, 1};
}

TEST(SessionRules, ASendReadsAsItsStoryGoes) {
    SendTracker sends;
    EXPECT_EQ(sends.status_text(result(SendOutcome::Sent, 1)), u""); // through at once: nothing
    EXPECT_EQ(sends.status_text(result(SendOutcome::TimedOut, 2)), u"发送超时");
    // Record 2 alone is waiting now. Its late Sent reads as an automatic resend and takes it off,
    // which is why the same result then reads as nothing.
    EXPECT_EQ(sends.waiting_after_time_out(), 1u);
    EXPECT_EQ(sends.status_text(result(SendOutcome::Sent, 2)), u"自动重发OK");
    EXPECT_EQ(sends.status_text(result(SendOutcome::Sent, 2)), u""); // the record is new again
    EXPECT_EQ(sends.status_text(result(SendOutcome::TimedOut, 3)), u"发送超时");
    EXPECT_EQ(sends.status_text(result(SendOutcome::Failed, 3)), u"发送失败");
    EXPECT_EQ(sends.status_text(result(SendOutcome::Limited, 4)), u"发送数目限制");
    // The failure took record 3 off as well, and a Limited result puts nothing on.
    EXPECT_EQ(sends.waiting_after_time_out(), 0u);
}

TEST(SessionRules, MessageDatesAreReadWithinBounds) {
    EXPECT_EQ(read_message_date("Mon, 14 Dec 2026 08:05:03 GMT"), 1797235503);
    // Seconds since 1970 in GMT: 14587 days of 86400 seconds plus 303 for 00:05:03 make
    // 1260317103.
    EXPECT_EQ(read_message_date("Wed, 9 Dec 2009 00:05:03 GMT"), 1260317103);
    for (const char* bad :
         {"", "garbage", "Mon, 14 Foo 2026 08:05:03 GMT", "Mon, 32 Dec 2026 08:05:03 GMT",
          "Mon, 14 Dec 2026 25:05:03 GMT", "Mon,14Dec"}) {
        // An impossible day or hour gives no date at all; it is not carried over into the next
        // month or day.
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
