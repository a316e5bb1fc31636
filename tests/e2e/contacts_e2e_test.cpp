// Contact management between real pellio-cli processes through
// pellio-service: buddy lists, adding (by number, and a mobile number of
// nobody), a request accepted, moving, renaming, blocking, deleting,
// scheduled SMS across logins, and presence mended after a lost connection.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kPasswords[] = {"demo-password-1", "demo-password-2", "demo-password-3"};

std::unique_ptr<ChildProcess> log_in(ServiceProcess& service, int user) {
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("PELLIO_PASSWORD", kPasswords[user - 1], 1);
    auto cli = std::make_unique<ChildProcess>(
        std::vector<std::string>{PELLIO_CLI_BINARY, "login", "10000000" + std::to_string(user),
                                 "--json"},
        true);
    unsetenv("PELLIO_PASSWORD");
    EXPECT_TRUE(cli->wait_for_line("\"code\":14"));
    return cli;
}

// The first JSON line holding all the given fields; the lines before it go
// to `skipped` when given.
std::optional<nlohmann::json> wait_for(ChildProcess& cli, const nlohmann::json& wanted,
                                       std::chrono::milliseconds wait = 10s,
                                       std::vector<nlohmann::json>* skipped = nullptr) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        const auto line = cli.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now()));
        if (!line) {
            break;
        }
        const auto object = nlohmann::json::parse(*line, nullptr, false);
        bool all = !object.is_discarded();
        for (const auto& [key, value] : wanted.items()) {
            all = all && object.contains(key) && object[key] == value;
        }
        if (all) {
            return object;
        }
        if (skipped != nullptr && !object.is_discarded()) {
            skipped->push_back(object);
        }
    }
    return std::nullopt;
}

bool event(ChildProcess& cli, int code, const nlohmann::json& more = nlohmann::json::object()) {
    nlohmann::json wanted = more;
    wanted["type"] = "event";
    wanted["code"] = code;
    return wait_for(cli, wanted).has_value();
}

void quit(ChildProcess& cli) {
    cli.write_input("quit\n");
    EXPECT_EQ(cli.wait_exit(), 0);
}

TEST(ContactsEndToEnd, ListsContactsRequestsAndTheBlacklist) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    li->write_input("add-list Family\n");
    const auto added = wait_for(*li, {{"type", "event"}, {"code", 81}, {"name", "Family"}});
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
    EXPECT_TRUE(wait_for(*han, {{"type", "status"}, {"text", "accepted 100000003"}}).has_value());
    // A mobile number of nobody here becomes a mobile buddy.
    jim->write_input("add 13800000077\n");
    EXPECT_TRUE(event(*jim, 94));

    li->write_input("move 100000003 1\n");
    EXPECT_TRUE(event(*li, 132, {{"wparam", 1}, {"lparam", 100000003}}));
    li->write_input("rename 100000003 Jimmy\n");
    EXPECT_TRUE(event(*li, 90, {{"name", "Jimmy"}}));
    // Messages from a blocked contact are answered and dropped.
    li->write_input("block 100000002\n");
    EXPECT_TRUE(event(*li, 113, {{"lparam", 100000002}}));
    han->write_input("send 100000001 can you hear me?\n");
    EXPECT_TRUE(wait_for(*han, {{"type", "send"}, {"outcome", "sent"}}).has_value());
    li->write_input("unblock 100000002\n");
    std::vector<nlohmann::json> meanwhile;
    EXPECT_TRUE(
        wait_for(*li, {{"type", "event"}, {"code", 116}, {"lparam", 100000002}}, 10s, &meanwhile)
            .has_value());
    for (const nlohmann::json& line : meanwhile) {
        EXPECT_NE(line.value("type", ""), "message") << line.dump();
    }
    li->write_input("delete 100000003\n");
    EXPECT_TRUE(event(*li, 129, {{"lparam", 100000003}}));
    quit(*jim);
    quit(*han);
    quit(*li);
}

TEST(ContactsEndToEnd, ScheduledSmsOutliveTheSession) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    li->write_input("schedule 2026-12-24T08:00 100000002 100000003 Merry Christmas\n");
    const auto set = wait_for(*li, {{"type", "event"}, {"code", 120}});
    ASSERT_TRUE(set.has_value());
    const std::string id = std::to_string((*set)["wparam"].get<long long>());
    quit(*li);

    li = log_in(service, 1);
    EXPECT_TRUE(event(*li, 244));
    li->write_input("schedules\n");
    const auto listed = wait_for(*li, {{"type", "schedule"}, {"text", "Merry Christmas"}});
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
    const auto offered = wait_for(*li, {{"type", "event"}, {"code", 135}});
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
    ASSERT_TRUE(
        wait_for(*li, {{"type", "presence"}, {"id", 100000002}, {"state", "online"}}).has_value());
    // Li's connection goes; while it is down, Meimei leaves.
    EXPECT_EQ(service.control("fault R delay:1500 1"), "ok");
    EXPECT_EQ(service.control("drop 100000001"), "ok");
    quit(*han);
    EXPECT_TRUE(
        wait_for(*li, {{"type", "presence"}, {"id", 100000002}, {"state", "offline"}}).has_value());
    quit(*li);
}

} // namespace
