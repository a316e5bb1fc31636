// Contact management between real pellio-cli processes through
// pellio-service: buddy lists, adding (by number, and a mobile number of
// nobody), a request accepted, moving, renaming, blocking, deleting,
// scheduled SMS across logins, and presence mended after a lost connection.
#include "e2e/cli_session.h"
#include "support/service_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool event(ChildProcess& cli, int code, const nlohmann::json& more = nlohmann::json::object()) {
    nlohmann::json wanted = more;
    wanted["type"] = "event";
    wanted["code"] = code;
    return wait_for_object(cli, wanted).has_value();
}

// What "list" prints, read up to the group (4001, every demo user's) that
// ends it: the buddy lists' ids and the contact lines by id.
struct Listing {
    std::vector<int> lists;
    std::map<int, nlohmann::json> contacts;
};

Listing listing(ChildProcess& cli) {
    cli.write_input("list\n");
    std::vector<nlohmann::json> lines;
    EXPECT_TRUE(wait_for_object(cli, {{"type", "group"}, {"id", 4001}}, 10s, &lines).has_value());
    Listing listed;
    for (const nlohmann::json& line : lines) {
        if (line.value("type", "") == "buddy-list") {
            listed.lists.push_back(line["id"].get<int>());
        } else if (line.value("type", "") == "contact") {
            listed.contacts[line["id"].get<int>()] = line;
        }
    }
    return listed;
}

// The listing shows each command's change once its result is printed.
TEST(ContactsEndToEnd, TheListingFollowsAcceptedRequestsAndListCommands) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto han = log_in(service, 2);
    auto jim = log_in(service, 3);
    jim->write_input("add 100000002 call me Boss\n");
    ASSERT_TRUE(event(*jim, 94, {{"lparam", 100000002}}));
    // Asked without a local name: she goes by her number until she answers.
    Listing asked = listing(*jim);
    ASSERT_EQ(asked.contacts.count(100000002), 1u);
    EXPECT_EQ(asked.contacts[100000002]["name"], "100000002");
    ASSERT_TRUE(event(*han, 93, {{"id", 100000003}, {"text", "call me Boss"}}));
    han->write_input("accept 100000003\n");
    std::vector<nlohmann::json> before;
    ASSERT_TRUE(
        wait_for_object(*han, {{"type", "status"}, {"text", "accepted 100000003"}}, 10s, &before)
            .has_value());
    // Its names come with its first presence, which may come before the
    // answer is said (the service can answer the subscription first).
    const bool presence_first =
        std::any_of(before.begin(), before.end(), [](const nlohmann::json& line) {
            return line.value("type", "") == "presence" && line.value("id", 0) == 100000003;
        });
    if (!presence_first) {
        ASSERT_TRUE(wait_for_object(*han, {{"type", "presence"}, {"id", 100000003}}).has_value());
    }
    // Accepted into no list, under the name Jim gives himself, not his request's text.
    Listing listed = listing(*han);
    ASSERT_EQ(listed.contacts.count(100000003), 1u);
    EXPECT_EQ(listed.contacts[100000003]["buddy-lists"], "");
    EXPECT_EQ(listed.contacts[100000003]["name"], "Jim Green");

    han->write_input("add-list Family\n");
    const auto added = wait_for_object(*han, {{"type", "event"}, {"code", 81}, {"name", "Family"}});
    ASSERT_TRUE(added.has_value());
    const int family = (*added)["id"].get<int>();
    han->write_input("lists\n");
    EXPECT_TRUE(wait_for_object(*han, {{"type", "buddy-list"}, {"id", family}, {"name", "Family"}})
                    .has_value());
    han->write_input("move 100000003 " + std::to_string(family) + "\n");
    ASSERT_TRUE(event(*han, 132, {{"wparam", family}, {"lparam", 100000003}}));
    listed = listing(*han);
    EXPECT_EQ(listed.contacts[100000003]["buddy-lists"], std::to_string(family));

    han->write_input("delete 100000003\n");
    ASSERT_TRUE(event(*han, 129, {{"lparam", 100000003}}));
    han->write_input("del-list " + std::to_string(family) + "\n");
    ASSERT_TRUE(event(*han, 84, {{"id", family}}));
    listed = listing(*han);
    EXPECT_EQ(listed.contacts.count(100000003), 0u);
    EXPECT_EQ(std::count(listed.lists.begin(), listed.lists.end(), family), 0);
    EXPECT_FALSE(listed.lists.empty());
    quit(*jim);
    quit(*han);
}

TEST(ContactsEndToEnd, ListsContactsRequestsAndTheBlacklist) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    li->write_input("add-list Family\n");
    const auto added = wait_for_object(*li, {{"type", "event"}, {"code", 81}, {"name", "Family"}});
    ASSERT_TRUE(added.has_value());
    const std::string id = std::to_string((*added)["id"].get<int>());
    li->write_input("rename-list " + id + " Kin\n");
    EXPECT_TRUE(event(*li, 87, {{"name", "Kin"}}));
    li->write_input("del-list " + id + "\n");
    EXPECT_TRUE(event(*li, 84, {{"name", "Kin"}}));

    // Jim asks Meimei; she accepts.
    auto han = log_in(service, 2);
    auto jim = log_in(service, 3);
    jim->write_input("add 100000002 hello from Jim\n");
    EXPECT_TRUE(event(*jim, 94, {{"lparam", 100000002}}));
    EXPECT_TRUE(event(*han, 93, {{"id", 100000003}, {"text", "hello from Jim"}}));
    han->write_input("accept 100000003\n");
    EXPECT_TRUE(
        wait_for_object(*han, {{"type", "status"}, {"text", "accepted 100000003"}}).has_value());
    // A mobile number of nobody here becomes a mobile buddy.
    jim->write_input("add 13800000077\n");
    EXPECT_TRUE(event(*jim, 94));

    li->write_input("move 100000003 1\n");
    EXPECT_TRUE(event(*li, 132, {{"wparam", 1}, {"lparam", 100000003}}));
    li->write_input("rename 100000003 Jimmy\n");
    EXPECT_TRUE(event(*li, 90, {{"name", "Jimmy"}}));
    // A blocked contact's messages are refused by the service and never arrive.
    li->write_input("block 100000002\n");
    EXPECT_TRUE(event(*li, 113, {{"lparam", 100000002}}));
    han->write_input("send 100000001 can you hear me?\n");
    // Her client tries to open a dialog for a while, then reports the failure.
    EXPECT_TRUE(wait_for_object(*han, {{"type", "send"}, {"outcome", "failed"}}, 40s).has_value());
    // The message path itself, outside any dialog, from a client that tries no invitation.
    quit(*jim);
    li->write_input("block 100000003\n");
    EXPECT_TRUE(event(*li, 113, {{"lparam", 100000003}}));
    ServiceClient raw_jim(service.sipc_port);
    ASSERT_TRUE(raw_jim.register_as("100000003", "demo-password-3"));
    raw_jim.send(raw_jim.request("M", 5, "", "let me in", "T: sip:100000001@pellio.test\r\n"));
    EXPECT_EQ(raw_jim.status_of(5), 403);
    li->write_input("unblock 100000002\n");
    std::vector<nlohmann::json> meanwhile;
    EXPECT_TRUE(wait_for_object(*li, {{"type", "event"}, {"code", 116}, {"lparam", 100000002}}, 10s,
                                &meanwhile)
                    .has_value());
    for (const nlohmann::json& line : meanwhile) {
        EXPECT_NE(line.value("type", ""), "message") << line.dump();
    }
    li->write_input("delete 100000003\n");
    EXPECT_TRUE(event(*li, 129, {{"lparam", 100000003}}));
    quit(*han);
    quit(*li);
}

TEST(ContactsEndToEnd, ScheduledSmsOutliveTheSession) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    li->write_input("schedule 2026-12-24T08:00 100000002 100000003 Merry Christmas\n");
    const auto set = wait_for_object(*li, {{"type", "event"}, {"code", 120}});
    ASSERT_TRUE(set.has_value());
    const std::string id = std::to_string((*set)["wparam"].get<long long>());
    quit(*li);

    li = log_in(service, 1);
    EXPECT_TRUE(event(*li, 244));
    li->write_input("schedules\n");
    const auto listed = wait_for_object(*li, {{"type", "schedule"}, {"text", "Merry Christmas"}});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ((*listed)["time"], "2026-12-24T08:00");
    EXPECT_EQ((*listed)["receivers"], "Meimei:Jim Green:");
    li->write_input("unschedule " + id + "\n");
    EXPECT_TRUE(event(*li, 123));
    quit(*li);
}

// Another client (a raw one here: pellio-cli offers no files) opens a dialog
// and offers a file in it.
TEST(ContactsEndToEnd, AFileOfferedInADialogIsReported) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const std::string to_li = "T: sip:100000001@pellio.test\r\n";
    han.send(han.request("I", 9, "", "v=0", to_li));
    Message accepted = han.answer_to(9);
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(accepted->status, 200);
    const std::string offer =
        "<action><transmit type=\"tcp\" session-id=\"s-1\" /><file id=\"f-1\" "
        "name=\"notes.txt\" size=\"1234\" url=\"http://127.0.0.1/f-1\" md5=\"00\" /></action>";
    han.send(han.request("IN", 9, "", offer, to_li, 2));
    const auto offered = wait_for_object(*li, {{"type", "event"}, {"code", 135}});
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ((*offered)["name"], "notes.txt");
    EXPECT_EQ((*offered)["size"], 1234);
    EXPECT_EQ((*offered)["from"], 100000002);
    quit(*li);
}

TEST(ContactsEndToEnd, ALoginAgainShowsWhoLeftMeanwhile) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    auto han = log_in(service, 2);
    ASSERT_TRUE(wait_for_object(*li, {{"type", "presence"}, {"id", 100000002}, {"state", "online"}})
                    .has_value());
    // Li's connection goes; while it is down, Meimei leaves.
    EXPECT_EQ(service.control("fault R delay:1500 1"), "ok");
    EXPECT_EQ(service.control("drop 100000001"), "ok");
    quit(*han);
    EXPECT_TRUE(
        wait_for_object(*li, {{"type", "presence"}, {"id", 100000002}, {"state", "offline"}})
            .has_value());
    quit(*li);
}

} // namespace
