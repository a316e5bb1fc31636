// pellio-service keeps what it answered across a restart, a kill -9 among
// them: contact changes, the profile, kept messages, the SMS outbox and
// scheduled SMS; and what users can make it keep is bounded.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

const std::string kToJim = "T: sip:100000003@pellio.test\r\n";

std::string schedule_body(int receivers) {
    std::string body = "<args><schedule-sms send-time=\"2027-01-01 08:00:00\"><message>wake "
                       "up</message><receivers>";
    for (int i = 0; i < receivers; ++i) {
        body += "<receiver uri=\"sip:10000000" + std::to_string(2 + i) + "@pellio.test\" />";
    }
    return body + "</receivers></schedule-sms></args>";
}

// Logs Jim in and takes what was kept for him.
std::vector<std::string> take_backlog(int port) {
    ServiceClient jim(port);
    EXPECT_TRUE(jim.register_as("100000003", "demo-password-3"));
    return jim.take_kept_messages(2s);
}

TEST(ServiceDurableState, WhatWasAnsweredOutlivesAKill) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        li.send(li.request("S", 2, "CreateBuddyList",
                           "<args><contacts><buddy-lists><buddy-list name=\"Kept\" "
                           "/></buddy-lists></contacts></args>"));
        li.send(li.request("S", 3, "SetPersonalInfo",
                           "<args><personal nickname=\"Lei Kept\" /></args>"));
        li.send(li.request("M", 4, "SendSMS", "kept sms", "T: tel:13900000002\r\n"));
        li.send(li.request("S", 5, "SSSetScheduleSms", schedule_body(1)));
        li.send(li.request("M", 6, "", "kept message", kToJim));
        const int expected[] = {200, 200, 280, 200, 200};
        for (int call = 2; call <= 6; ++call) {
            Message answer = li.answer_to(call);
            ASSERT_NE(answer, nullptr) << call;
            EXPECT_EQ(answer->status, expected[call - 2]) << call;
        }
    }
    ASSERT_TRUE(service.kill_and_restart());

    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    li.send(li.request("S", 2, "GetContactList"));
    Message list = li.answer_to(2);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(std::string(list->body).find("name=\"Kept\""), std::string::npos);
    li.send(li.request("S", 3, "GetPersonalInfo"));
    EXPECT_NE(std::string(li.answer_to(3)->body).find("nickname=\"Lei Kept\""), std::string::npos);
    li.send(li.request("S", 4, "SSGetScheduleSmsList"));
    EXPECT_NE(std::string(li.answer_to(4)->body).find("<schedule-sms id=\"1\""), std::string::npos);
    EXPECT_NE(service.control("sms").find("kept sms"), std::string::npos);
    EXPECT_EQ(take_backlog(service.sipc_port), std::vector<std::string>{"kept message"});
}

// A burst of messages to a user who is away, the service killed at a random
// point of it: after a restart every message answered 200 arrives exactly
// once, in order (one written but not yet answered may come too).
TEST(ServiceDurableState, AKillInTheMiddleOfABurstLosesNothingAnswered) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    constexpr int kMessages = 1000;
    std::vector<std::string> answered;
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        std::string burst;
        for (int i = 0; i < kMessages; ++i) {
            burst += li.request("M", 10 + i, "", "burst " + std::to_string(i), kToJim);
        }
        std::mt19937 random(std::random_device{}());
        const int delay_ms = std::uniform_int_distribution<int>(0, 60)(random);
        const pid_t pid = service.pid();
        std::thread killer([pid, delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(pid, SIGKILL);
        });
        li.send(burst);
        while (Message answer = li.next(2s)) {
            if (answer->status == 200) {
                answered.push_back("burst " + std::to_string(answer->call_id - 10));
            }
        }
        killer.join();
        printf("killed after %d ms: %zu of %d answered\n", delay_ms, answered.size(), kMessages);
    }
    ASSERT_TRUE(service.kill_and_restart());
    const std::vector<std::string> arrived = take_backlog(service.sipc_port);
    // Every answered one, in order, each once; at most the next few besides.
    ASSERT_GE(arrived.size(), answered.size());
    EXPECT_TRUE(std::equal(answered.begin(), answered.end(), arrived.begin()));
    for (size_t i = answered.size(); i < arrived.size(); ++i) {
        EXPECT_EQ(arrived[i], "burst " + std::to_string(i));
    }
}

// A backlog larger than a receiver may have unread comes in paced batches,
// so the receiver is never cut off and gets all of it, in order.
TEST(ServiceDurableState, ABacklogComesInBatchesWithinTheReadersBudget) {
    ServiceProcess service({"--max-queued", "65536"});
    ASSERT_TRUE(service.ready());
    constexpr int kMessages = 2000;
    const std::string padding(1000, 'x');
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        for (int i = 0; i < kMessages; ++i) {
            li.send(li.request("M", 10 + i, "", std::to_string(i) + " " + padding, kToJim));
            if (i % 50 == 49) {
                ASSERT_NE(li.answer_to(10 + i), nullptr); // within li's own budget
            }
        }
    }
    EXPECT_EQ(service.control("stored 100000003"), "ok " + std::to_string(kMessages));
    const std::vector<std::string> arrived = take_backlog(service.sipc_port);
    ASSERT_EQ(arrived.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(arrived[static_cast<size_t>(i)], std::to_string(i) + " " + padding);
    }
    EXPECT_EQ(service.control("stored 100000003"), "ok 0");
}

TEST(ServiceDurableState, WhatUsersMayMakeItKeepIsBounded) {
    ServiceProcess service(
        {"--max-kept", "3", "--max-kept-sms", "2", "--max-schedule-receivers", "2"});
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    const std::string sms_to = "T: tel:13900000002\r\n";
    struct Case {
        const char* name;
        const char* method;
        const char* command;
        std::string body;
        const std::string& extra;
        int status;
    } cases[] = {
        {"kept 1", "M", "", "one", kToJim, 200},
        {"kept 2", "M", "", "two", kToJim, 200},
        {"kept 3", "M", "", "three", kToJim, 200},
        {"past the receiver's limit", "M", "", "four", kToJim, 486},
        {"sms 1", "M", "SendSMS", "sms one", sms_to, 280},
        {"sms 2", "M", "SendSMS", "sms two", sms_to, 280},
        {"sms 3", "M", "SendSMS", "sms three", sms_to, 280},
        {"too many receivers", "S", "SSSetScheduleSms", schedule_body(3), sms_to, 400},
        {"receivers within the limit", "S", "SSSetScheduleSms", schedule_body(2), sms_to, 200},
    };
    int call = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        li.send(li.request(c.method, ++call, c.command, c.body, c.extra));
        Message answer = li.answer_to(call);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, c.status);
    }
    const std::string outbox = service.control("sms");
    EXPECT_EQ(outbox.find("sms one"), std::string::npos); // the oldest went
    EXPECT_NE(outbox.find("sms three"), std::string::npos);
    EXPECT_EQ(take_backlog(service.sipc_port), (std::vector<std::string>{"one", "two", "three"}));
}

// A store that is not one is named and refused, never overwritten.
TEST(ServiceDurableState, ABrokenStoreIsRefusedAndKept) {
    const std::string folder =
        testing::TempDir() + "pellio-broken-store-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::string junk(5000, '\x17');
    {
        std::ofstream file(folder + "/service.db", std::ios::binary);
        file << junk;
    }
    ChildProcess service({PELLIO_SERVICE_BINARY, "--sipc-port", "0", "--nav-port", "off",
                          "--https-port", "off", "--data-dir", folder});
    EXPECT_TRUE(service.wait_for_line("service.db is not a usable store"));
    EXPECT_EQ(service.wait_exit(), 1);
    std::ifstream kept(folder + "/service.db", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), junk);
    std::filesystem::remove_all(folder);
}

} // namespace
