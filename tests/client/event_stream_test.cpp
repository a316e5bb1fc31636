#include "events/event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace client;

MessageStored message(int32_t from) {
    return MessageStored{from, false, 0, u"Jim", u"hi", 0, "hi", ""};
}

// What the front end sees: a refresh as its contact, anything else as -1.
std::vector<int32_t> drain(EventStream& stream) {
    std::vector<int32_t> seen;
    while (auto event = stream.next()) {
        const auto* refresh = std::get_if<ContactListChanged>(&*event);
        seen.push_back(refresh != nullptr ? refresh->id : -1);
    }
    return seen;
}

TEST(EventStream, RefreshesCoalesceAndStayAheadOfWhatFollows) {
    int wakes = 0;
    EventStream stream([&wakes] { ++wakes; });
    for (const int32_t contact : {5, 6, 5, 5, 6}) {
        stream.push(contact_refresh(contact));
    }
    stream.push(message(5));
    stream.push(contact_refresh(5)); // still waiting ahead of the message: shows this change too
    stream.push(contact_refresh(7));
    EXPECT_EQ(wakes, 1); // once until the front end finds the stream empty
    EXPECT_EQ(stream.waiting(), 4u);
    EXPECT_EQ(drain(stream), (std::vector<int32_t>{5, 6, -1, 7}));

    stream.push(contact_refresh(5)); // taken before: waits again
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(drain(stream), (std::vector<int32_t>{5}));
}

// Only a contact's Changed coalesces: an added, moved or removed contact is
// a change of its own, told in its place.
TEST(EventStream, OnlyAContactsChangeCoalesces) {
    EventStream stream;
    const ContactListChanged moved{ListSubject::Contact, ListChange::Moved, 5};
    const ContactListChanged list{ListSubject::BuddyList, ListChange::Changed, 5};
    for (const ContactListChanged& change :
         {contact_refresh(5), moved, contact_refresh(5), moved, list, list}) {
        stream.push(change);
    }
    std::vector<ListChange> seen;
    while (auto event = stream.next()) {
        seen.push_back(std::get<ContactListChanged>(*event).change);
    }
    EXPECT_EQ(seen,
              (std::vector<ListChange>{ListChange::Changed, ListChange::Moved, ListChange::Moved,
                                       ListChange::Changed, ListChange::Changed}));
}

// A flood of messages is one notification per conversation and kind while
// it waits, counting them all and showing the newest words; two senders of
// one name stay apart, and so do a contact and a group chat of one number.
// Once taken, the next one waits anew.
TEST(EventStream, NotificationsCoalescePerKindAndConversationCountingWhatTheyStandFor) {
    struct Pushed {
        NotificationKind kind;
        int32_t conversation;
        bool group;
        const char16_t* name;
        const char16_t* text;
    };
    const auto notice = [](const Pushed& p) {
        Notification n{p.kind, p.name, true, false, 0, true};
        n.conversation = p.conversation;
        n.group = p.group;
        n.text = p.text;
        return n;
    };
    using Seen = std::tuple<NotificationKind, int32_t, bool, std::u16string, std::u16string, int>;
    EventStream stream;
    const Pushed pushed[] = {
        {NotificationKind::Message, 5, false, u"Jim", u"one"},
        {NotificationKind::Message, 5, false, u"Jim", u"two"},
        {NotificationKind::Online, 5, false, u"Jim", u""},
        {NotificationKind::Message, 6, false, u"Lucy", u"hi"},
        {NotificationKind::Message, 7, false, u"Jim", u"another Jim"},
        {NotificationKind::Message, 5, false, u"Jim Green", u"three"}, // renamed meanwhile
        {NotificationKind::GroupMessage, 5, true, u"Jim's group", u"all"},
        {NotificationKind::Online, 5, false, u"Jim Green", u""},
    };
    for (const Pushed& p : pushed) {
        stream.push(notice(p));
    }
    stream.push(message(5));
    // Still waiting ahead of the message.
    stream.push(notice({NotificationKind::Message, 5, false, u"Jim Green", u"four"}));
    std::vector<Seen> seen;
    auto take = [&] {
        seen.clear();
        while (auto event = stream.next()) {
            if (const auto* n = std::get_if<Notification>(&*event)) {
                seen.emplace_back(n->kind, n->conversation, n->group, n->name, n->text, n->count);
            }
        }
    };
    take();
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {NotificationKind::Message, 5, false, u"Jim Green", u"four", 4},
                        {NotificationKind::Online, 5, false, u"Jim Green", u"", 2},
                        {NotificationKind::Message, 6, false, u"Lucy", u"hi", 1},
                        {NotificationKind::Message, 7, false, u"Jim", u"another Jim", 1},
                        {NotificationKind::GroupMessage, 5, true, u"Jim's group", u"all", 1}}));
    stream.push(notice({NotificationKind::Message, 5, false, u"Jim Green", u"five"}));
    take();
    EXPECT_EQ(seen,
              (std::vector<Seen>{{NotificationKind::Message, 5, false, u"Jim Green", u"five", 1}}));
}

TEST(EventStream, AFrontEndTakingPartOfTheStreamIsNotWokenAgainUntilEmpty) {
    int wakes = 0;
    EventStream stream([&wakes] { ++wakes; });
    for (int32_t contact = 1; contact <= 10; ++contact) {
        stream.push(contact_refresh(contact));
    }
    ASSERT_TRUE(stream.next()); // one frame's budget
    stream.push(contact_refresh(11));
    EXPECT_EQ(wakes, 1); // it knows it left some; it comes back by itself
    EXPECT_EQ(drain(stream).size(), 10u);
}

// A storm from a core thread while the front end takes: every contact that
// changed is seen after its last change, and the message pushed after the
// storm comes after all of it.
TEST(EventStream, AStormFromAnotherThreadLosesNoContact) {
    std::atomic<int> wakes{0};
    EventStream stream([&wakes] { ++wakes; });
    constexpr int32_t kContacts = 500;
    std::thread core([&stream] {
        for (int round = 0; round < 100; ++round) {
            for (int32_t contact = 1; contact <= kContacts; ++contact) {
                stream.push(contact_refresh(contact));
            }
        }
        stream.push(message(1));
    });
    std::set<int32_t> since_last_round;
    bool message_seen = false;
    while (!message_seen) {
        auto event = stream.next();
        if (!event) {
            std::this_thread::yield();
            continue;
        }
        if (const auto* refresh = std::get_if<ContactListChanged>(&*event)) {
            since_last_round.insert(refresh->id);
        } else {
            message_seen = true;
        }
    }
    core.join();
    EXPECT_EQ(since_last_round.size(), static_cast<size_t>(kContacts));
    EXPECT_FALSE(stream.next().has_value());
}

} // namespace
