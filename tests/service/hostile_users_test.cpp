// pellio-service against users who push where they are not wanted: a
// blocked user reaches the owner with nothing, contact requests are told
// once and limited per asker, and request attributes are checked.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

const std::string kToHan = "T: sip:100000002@pellio.test\r\n";

std::string blacklist_body(const char* uid) {
    return std::string("<args><contacts><blacklist><blocked uri=\"sip:") + uid +
           "@pellio.test\" /></blacklist></contacts></args>";
}

std::string add_buddy_body(const char* uid, const std::string& lists = "1") {
    return std::string("<args><contacts><buddies><buddy uri=\"sip:") + uid +
           "@pellio.test\" local-name=\"\" buddy-lists=\"" + lists +
           "\" desc=\"Jim\" /></buddies></contacts></args>";
}

// Everything a client is sent in a moment.
std::string told(ServiceClient& client) {
    std::string all;
    while (Message message = client.next(300ms)) {
        all += std::string(message->method != nullptr ? message->method : "answer") + " " +
               (message->body != nullptr ? message->body : "") + "\n";
    }
    return all;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ServiceHostileUsers, ABlockedUserReachesTheOwnerWithNothing) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    han.send(han.request("S", 2, "AddToBlacklist", blacklist_body("100000003")));
    ASSERT_EQ(han.answer_to(2)->status, 200);

    jim.send(jim.request("I", 3, "", "v=0 jim", kToHan));
    EXPECT_EQ(jim.answer_to(3)->status, 403);
    jim.send(jim.request("M", 4, "", "let me in", kToHan));
    EXPECT_EQ(jim.answer_to(4)->status, 403);
    jim.send(jim.request("IN", 5, "", "<is-composing><state>nudge</state></is-composing>", kToHan));
    jim.send(jim.request("S", 6, "AddBuddy", add_buddy_body("100000002")));
    EXPECT_EQ(jim.answer_to(6)->status, 200); // his own list; she is not told
    EXPECT_EQ(told(han), "");
    EXPECT_EQ(service.control("stored 100000002"), "ok 0");

    // Unblocked, the same request 300 times reaches her once.
    han.send(han.request("S", 7, "RemoveFromBlacklist", blacklist_body("100000003")));
    ASSERT_EQ(han.answer_to(7)->status, 200);
    for (int i = 0; i < 300; ++i) {
        jim.send(jim.request("S", 100 + i, "AddBuddy", add_buddy_body("100000002")));
    }
    ASSERT_NE(jim.answer_to(399), nullptr);
    EXPECT_EQ(count_of(told(han), "AddBuddyApplication"), 1u);
}

TEST(ServiceHostileUsers, ContactRequestsAreLimitedAndChecked) {
    ServiceProcess service({"--max-open-requests", "1"});
    ASSERT_TRUE(service.ready());
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    struct Case {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"a list text over the limit", add_buddy_body("100000002", std::string(900, '1')), 400},
        {"a list text with a control character", add_buddy_body("100000002", "1&#10;2"), 400},
        {"the first open request", add_buddy_body("100000002"), 200},
        {"the same again", add_buddy_body("100000002"), 200},
        {"a second open request", add_buddy_body("100000010"), 486},
    };
    int call = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jim.send(jim.request("S", ++call, "AddBuddy", c.body));
        Message answer = jim.answer_to(call);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, c.status);
    }
}

} // namespace
