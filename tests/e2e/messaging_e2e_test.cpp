// Messages between real pellio-cli processes through pellio-service: chat
// both ways, stored messages, nudges, groups, the bot and SMS.
#include "e2e/cli_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// Runs conversations between client processes by writing commands to their input and matching the
// JSON objects they print. Each test starts a service, logs in users by number and uses sent,
// received and nudged to wait for an object with the expected fields. The service's control
// commands hold or refuse requests and show its stored messages and SMS outbox. sent waits up to
// 40 s, longer than the client's own 30 s time-out, so that a "timeout" outcome can be seen as
// well.
bool sent(ChildProcess& cli, const std::string& kind, const std::string& text,
          const std::string& outcome = "sent") {
    return wait_for_object(
               cli, {{"type", "send"}, {"kind", kind}, {"text", text}, {"outcome", outcome}}, 40s)
        .has_value();
}

// Matches "raw", the message with its markup as it was sent; "text" holds it without the markup.
bool received(ChildProcess& cli, int from, const std::string& raw) {
    return wait_for_object(cli, {{"type", "message"}, {"from", from}, {"raw", raw}}).has_value();
}

// Both sides write at once: what each prints (its message received, its
// own send's outcome) comes in either order.
bool received_and_sent(ChildProcess& cli, int from, const std::string& raw,
                       const std::string& own) {
    // Waiting for one object and then the other could read past the second while looking for the
    // first. Both patterns are therefore held against every object that comes.
    std::vector<nlohmann::json> wanted{{{"type", "message"}, {"from", from}, {"raw", raw}},
                                       {{"type", "send"}, {"text", own}, {"outcome", "sent"}}};
    const auto until = std::chrono::steady_clock::now() + 40s;
    while (!wanted.empty() && std::chrono::steady_clock::now() < until) {
        // An empty pattern accepts any object. The 1 s slices bring the loop back to check its 40
        // s limit when a client stays quiet.
        const auto object = wait_for_object(cli, nlohmann::json::object(), 1s);
        if (!object) {
            continue;
        }
        // A pattern is struck off when all its fields are present and equal; further fields of the
        // object do not matter.
        std::erase_if(wanted, [&object](const nlohmann::json& fields) {
            for (const auto& [key, value] : fields.items()) {
                if (!object->contains(key) || (*object)[key] != value) {
                    return false;
                }
            }
            return true;
        });
    }
    return wanted.empty();
}

// The event's lparam carries the number of the user who nudged.
bool nudged(ChildProcess& cli, int by) {
    return wait_for_object(cli, {{"type", "event"}, {"code", 19}, {"lparam", by}}).has_value();
}

TEST(MessagingEndToEnd, TwoClientsChatBothWaysAndNudge) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    auto han = log_in(service, 2);
    // Li's client has to know that Meimei is there before it writes, so that the message goes to a
    // running dialog partner.
    ASSERT_TRUE(wait_for_object(*li, {{"type", "presence"}, {"id", 100000002}}).has_value());
    // The first message opens the dialog, the next ones go inside it.
    li->write_input("send 100000002 <Font Color=\"-16777216\" Size=\"9\">hello Meimei</Font>\n");
    auto arrived = wait_for_object(*han, {{"type", "message"}, {"from", 100000001}});
    ASSERT_TRUE(arrived.has_value());
    // The receiver gets the words without the Font tag, while the sender's own result, checked
    // below, repeats the text exactly as typed.
    EXPECT_EQ((*arrived)["text"], "hello Meimei");
    EXPECT_EQ((*arrived)["name"], "Lei");
    EXPECT_TRUE(sent(*li, "chat", "<Font Color=\"-16777216\" Size=\"9\">hello Meimei</Font>"));
    li->write_input("send 100000002 second\n");
    EXPECT_TRUE(received(*han, 100000001, "second"));
    han->write_input("send 100000001 hi Lei\n");
    EXPECT_TRUE(received(*li, 100000002, "hi Lei"));
    EXPECT_TRUE(sent(*han, "chat", "hi Lei"));
    li->write_input("nudge 100000002\n");
    EXPECT_TRUE(nudged(*han, 100000001));
    quit(*han);
    quit(*li);
}

// Li and Meimei write to each other at the same moment: both invitations
// cross at the service (each held 500 ms), each client takes the other's
// dialog, and one dialog stays between them. The next texts go inside it:
// an invitation from now on would be refused.
TEST(MessagingEndToEnd, CrossedInvitationsLeaveOneDialog) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    auto han = log_in(service, 2);
    ASSERT_TRUE(wait_for_object(*li, {{"type", "presence"}, {"id", 100000002}}).has_value());
    // Both invitations are held for 500 ms, time enough for each client to send its own before the
    // other's arrives.
    ASSERT_EQ(service.control("fault I delay:500 2"), "ok");
    li->write_input("send 100000002 first from Li\n");
    han->write_input("send 100000001 first from Meimei\n");
    EXPECT_TRUE(received_and_sent(*han, 100000001, "first from Li", "first from Meimei"));
    EXPECT_TRUE(received_and_sent(*li, 100000002, "first from Meimei", "first from Li"));
    // The next ten invitations would be refused, far more than these two texts could need, so a
    // client that opened a new dialog would not see its text sent.
    ASSERT_EQ(service.control("fault I 486 10"), "ok");
    li->write_input("send 100000002 again from Li\n");
    han->write_input("send 100000001 again from Meimei\n");
    EXPECT_TRUE(received_and_sent(*han, 100000001, "again from Li", "again from Meimei"));
    EXPECT_TRUE(received_and_sent(*li, 100000002, "again from Meimei", "again from Li"));
    quit(*han);
    quit(*li);
}

// What arrives and what is sent is kept: the history of a conversation,
// oldest first, the user's own lines with them.
TEST(MessagingEndToEnd, TheCliKeepsEachConversationsHistory) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    const std::string home = testing::TempDir() + "pellio-cli-history";
    // Lines kept from an earlier run would change the count "2 of 3" below.
    std::filesystem::remove_all(home);
    auto li = log_in(service, 1, {"--data-dir", home});
    auto han = log_in(service, 2);
    han->write_input("send 100000001 one\nsend 100000001 two\n");
    // Messages of one sender arrive in order, so once "two" is here "one" is in the history as
    // well.
    ASSERT_TRUE(received(*li, 100000002, "two"));
    li->write_input("send 100000002 three\n");
    ASSERT_TRUE(sent(*li, "chat", "three"));
    li->write_input("history 100000002 2\n");
    std::vector<nlohmann::json> lines;
    // The objects read on the way to the status line are collected in lines, and the history
    // entries are among them. Of one, two and three, a limit of 2 leaves the newest two, still
    // oldest first.
    ASSERT_TRUE(wait_for_object(*li, {{"type", "status"}, {"text", "2 of 3 lines with 100000002"}},
                                std::chrono::seconds(10), &lines));
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        if (line["type"] == "history") {
            texts.push_back(line["text"]);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"two", "three"}));
    quit(*han);
    quit(*li);
}

TEST(MessagingEndToEnd, StoredMessagesGroupMessagesAndTheBot) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    // Jim is not logged in yet: the service keeps the message, and its sender still sees "sent".
    li->write_input("send 100000003 are you there, Jim?\n");
    EXPECT_TRUE(sent(*li, "chat", "are you there, Jim?"));
    EXPECT_EQ(service.control("stored 100000003"), "ok 1");
    auto jim = log_in(service, 3);
    EXPECT_TRUE(received(*jim, 100000001, "are you there, Jim?"));
    // Jim's 200 for it reaches the service after his client printed it.
    EXPECT_EQ(service.control_until("stored 100000003", "ok 0"), "ok 0");

    auto han = log_in(service, 2);
    li->write_input("send 4001 hello everyone\n");
    // A group message comes "from" the group's number, and "real-sender" tells which member wrote
    // it.
    for (ChildProcess* member : {han.get(), jim.get()}) {
        const auto got = wait_for_object(
            *member, {{"type", "message"}, {"from", 4001}, {"raw", "hello everyone"}});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ((*got)["real-sender"], 100000001);
    }
    EXPECT_TRUE(sent(*li, "chat", "hello everyone"));

    li->write_input("send 100000010 hello\n");
    // The bot answers by itself, so one client is enough to see a message and a nudge come back.
    EXPECT_TRUE(received(*li, 100000010, "You said: hello"));
    li->write_input("nudge 100000010\n");
    EXPECT_TRUE(nudged(*li, 100000010));
    quit(*han);
    quit(*jim);
    quit(*li);
}

TEST(MessagingEndToEnd, SmsReachTheOutboxUpToTheLimit) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    // The order of the commands matters: the outbox is checked by position below.
    li->write_input("sms 100000002 to Meimei\nsms 4001 to the group\nsms-self to me\n"
                    "sms-mobile 13800000000 to a number\nsms 13900000099 to Mum\n");
    for (const char* text : {"to Meimei", "to the group", "to me", "to a number", "to Mum"}) {
        EXPECT_TRUE(sent(*li, "sms", text)) << text;
    }
    const std::string outbox = service.control("sms");
    // The reply is "ok " followed by a JSON array, so the prefix is checked and its three
    // characters are cut off before parsing.
    ASSERT_EQ(outbox.rfind("ok ", 0), 0u) << outbox;
    const auto sms = nlohmann::json::parse(outbox.substr(3));
    // An ASSERT, because the lines below index into the array.
    ASSERT_EQ(sms.size(), 5u);
    EXPECT_EQ(sms[0]["kind"], "SendSMS");
    EXPECT_EQ(sms[1]["kind"], "PGSendSMS");
    // The recipient decides the form of the address: a group and the user himself get a sip:
    // address, a plain mobile number or mobile buddy a tel: one.
    EXPECT_EQ(sms[1]["to"], "sip:PG4001@pellio.test;p=5000");
    EXPECT_EQ(sms[2]["to"], "sip:100000001@pellio.test;p=5000");
    EXPECT_EQ(sms[3]["to"], "tel:13800000000");
    EXPECT_EQ(sms[4]["to"], "tel:13900000099");

    li->write_input("longsms on\nsms 100000002 a long one\n");
    EXPECT_TRUE(sent(*li, "sms", "a long one"));
    // The sixth message, at index 5, goes out as another kind now that long SMS are switched on.
    EXPECT_EQ(nlohmann::json::parse(service.control("sms").substr(3))[5]["kind"], "SendCatSMS");

    // With a limit of 0 the very next SMS is over it, and the sender sees "limited" instead of
    // "sent".
    EXPECT_EQ(service.control("limit 100000001 0"), "ok");
    li->write_input("sms 100000002 one too many\n");
    EXPECT_TRUE(sent(*li, "sms", "one too many", "limited"));
    quit(*li);
}

// The service holds the answer past the client's 30 s: the time-out comes
// first, then the late answer with the same text.
TEST(MessagingEndToEnd, ASwallowedAnswerTimesOutThenTheLateOneCounts) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    // One answer is held for 31 s: the client reports "timeout" at 30 s and the late answer
    // arrives about a second later. Both waits below fit into the 40 s that sent allows, and their
    // order is part of the test.
    EXPECT_EQ(service.control("fault SendSMS delay:31000 1"), "ok");
    li->write_input("sms 100000002 slow\n");
    EXPECT_TRUE(sent(*li, "sms", "slow", "timeout"));
    EXPECT_TRUE(sent(*li, "sms", "slow", "sent"));
    quit(*li);
}

} // namespace
