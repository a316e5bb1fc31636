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

// Runs a real service process per test, with several clients playing the owner, a contact, and
// someone unwanted. A test puts a rule in place, waits for its answer, lets the unwanted side
// send, and then reads what the other side was sent. Silence proves little alone, so the tests
// also compare answer statuses or show that the same traffic does reach somebody else. The helpers
// build request bodies and turn a client's incoming messages into text that can be searched.
const std::string kToHan = "T: sip:100000002@pellio.test\r\n";

// Serves both AddToBlacklist and RemoveFromBlacklist, which take the same body.
std::string blacklist_body(const char* uid) {
    return std::string("<args><contacts><blacklist><blocked uri=\"sip:") + uid +
           "@pellio.test\" /></blacklist></contacts></args>";
}

// The lists text goes into the attribute unescaped, so a caller can pass a character reference
// such as "1&#10;2" and have it reach the service as written.
std::string add_buddy_body(const char* uid, const std::string& lists = "1") {
    return std::string("<args><contacts><buddies><buddy uri=\"sip:") + uid +
           "@pellio.test\" local-name=\"\" buddy-lists=\"" + lists +
           "\" desc=\"Jim\" /></buddies></contacts></args>";
}

// Everything a client is sent in a moment.
std::string told(ServiceClient& client) {
    // Reading consumes the messages, so a second call shows just what came after the first. Each
    // message becomes one "method body" entry; one without a method is written as "answer", and a
    // null body adds nothing.
    std::string all;
    while (Message message = client.next(300ms)) {
        all += std::string(message->method != nullptr ? message->method : "answer") + " " +
               (message->body != nullptr ? message->body : "") + "\n";
    }
    return all;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa". An
    // empty part would give the text's length plus one.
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
    // The block must be confirmed before Jim sends, since the two use separate connections and his
    // requests could otherwise be handled first.
    ASSERT_EQ(han.status_of(2), 200);

    jim.send(jim.request("I", 3, "", "v=0 jim", kToHan));
    EXPECT_EQ(jim.status_of(3), 403);
    jim.send(jim.request("M", 4, "", "let me in", kToHan));
    EXPECT_EQ(jim.status_of(4), 403);
    jim.send(jim.request("IN", 5, "", "<is-composing><state>nudge</state></is-composing>", kToHan));
    jim.send(jim.request("S", 6, "AddBuddy", add_buddy_body("100000002")));
    EXPECT_EQ(jim.status_of(6), 200); // his own list; she is not told
    EXPECT_EQ(told(han), "");
    // Nothing may be held back for her either: a message kept for later would not show up in what
    // she was just sent.
    EXPECT_EQ(service.control("stored 100000002"), "ok 0");

    // Unblocked, the same request 300 times reaches her once.
    han.send(han.request("S", 7, "RemoveFromBlacklist", blacklist_body("100000003")));
    ASSERT_EQ(han.status_of(7), 200);
    for (int i = 0; i < 300; ++i) {
        jim.send(jim.request("S", 100 + i, "AddBuddy", add_buddy_body("100000002")));
    }
    // The loop uses calls 100 to 399, so waiting for 399 lets the whole burst be handled before
    // Han's messages are counted. The one expected notice also shows that Jim's AddBuddy during
    // the block did not use it up.
    ASSERT_NE(jim.answer_to(399), nullptr);
    EXPECT_EQ(count_of(told(han), "AddBuddyApplication"), 1u);
}

TEST(ServiceHostileUsers, ContactRequestsAreLimitedAndChecked) {
    ServiceProcess service({"--max-open-requests", "1"});
    ASSERT_TRUE(service.ready());
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    // The order matters, as the cases share one service and one asker with room for a single open
    // request. The two refused texts must not take that room, or the third case would get 486.
    // Repeating the request for 100000002 needs no more room, while 100000010 does.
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

// An invitation to someone who may not be rung gets what an invitation to
// someone away gets, and the invited user's address never goes out.
TEST(ServiceHostileUsers, AnInvitationTellsNothingOfWhomItMayNotRing) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    // Han is away at first: the answer every other case must match.
    li.send(li.request("I", 2, "", "v=0 li", kToHan));
    const Message away = li.answer_to(2);
    ASSERT_NE(away, nullptr);
    ASSERT_EQ(away->status, 480);
    ASSERT_EQ(away->body, nullptr);

    // Han registers only after the answer for an absent user has been kept, because her being
    // online would spoil that reference.
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    // The cases differ in why Han may not be rung: with Jim she is visible at "400", so her
    // presence cannot be the reason; with Li it is her "0" that matters.
    struct Case {
        const char* name;
        ServiceClient& inviter;
        const char* presence; // Han's
    } cases[] = {
        {"a stranger (Han does not hold Jim)", jim, "400"},
        {"a contact while Han is hidden", li, "0"},
    };
    int call = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        han.send(han.request("S", ++call, "SetPresence",
                             std::string("<args><presence><basic value=\"") + c.presence +
                                 "\" /></presence></args>"));
        // Han's new presence must be in force before the invitation goes out on another
        // connection.
        ASSERT_EQ(han.status_of(call), 200);
        c.inviter.send(c.inviter.request("I", ++call, "", "v=0", kToHan));
        const Message answer = c.inviter.answer_to(call);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, away->status);
        EXPECT_EQ(answer->body, nullptr);
        EXPECT_STREQ(answer->target, away->target);
        c.inviter.send(c.inviter.request(
            "IN", ++call, "", "<is-composing><state>nudge</state></is-composing>", kToHan));
        // The sender gets an ordinary 200 although the nudge is dropped, so the status gives
        // nothing away.
        EXPECT_EQ(c.inviter.status_of(call), 200);
        const std::string at_han = told(han);
        // The space after the method matters: "I " does not match an "IN " entry, so the two need
        // separate checks.
        EXPECT_EQ(at_han.find("I "), std::string::npos);  // nothing rang
        EXPECT_EQ(at_han.find("IN "), std::string::npos); // nor shook
    }
}

// Someone a user blocked learns nothing of the user through a group they
// share or a profile request, and reaches the user with no group message.
TEST(ServiceHostileUsers, ABlockedGroupMemberLearnsAndReachesNothing) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    const std::string han_member = "<member uri=\"sip:100000002@";
    const std::string members_body = "<args><groups><group uri=\"sip:PG4001@pellio.test\" "
                                     "/></groups></args>";
    const std::string info_body =
        "<args><contacts><contact uri=\"sip:100000002@pellio.test\" /></contacts></args>";
    // Before the block Li sees Han online and her profile.
    li.send(li.request("S", 2, "PGGetGroupMembers", members_body));
    const std::string members = li.body_of(2);
    ASSERT_NE(members.find(han_member), std::string::npos);
    // Shows that the state is visible before the block; without this, its absence later could pass
    // for an unrelated reason.
    ASSERT_NE(members.find("state=\"400\"", members.find(han_member)), std::string::npos);
    han.send(han.request("S", 3, "AddToBlacklist", blacklist_body("100000001")));
    ASSERT_EQ(han.status_of(3), 200);
    told(li);
    told(han);

    struct Case {
        const char* name;
        const char* command;
        // Refers to the strings declared above, which must outlive the table.
        const std::string& body;
        const char* must_not_hold;
    } cases[] = {
        {"group members: her state", "PGGetGroupMembers", members_body, "state=\"400\""},
        {"contact info: her profile", "GetContactsInfo", info_body, "<personal"},
    };
    int call = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        li.send(li.request("S", ++call, c.command, c.body));
        const std::string answer = li.body_of(call);
        // Han must still be named in the answer, or the checks for missing details would pass on
        // an empty or failed one.
        ASSERT_NE(answer.find("100000002"), std::string::npos) << answer;
        const size_t hers = answer.find("100000002");
        // Cuts from her number to the next "/>", so another member's state="400" does not count
        // against her. If a nested <personal ... /> followed, its opening would still fall inside
        // the cut.
        const std::string her_part = answer.substr(hers, answer.find("/>", hers) - hers);
        EXPECT_EQ(her_part.find(c.must_not_hold), std::string::npos) << answer;
        EXPECT_EQ(answer.find("13900000002"), std::string::npos) << answer; // her mobile
    }
    // Li's group message reaches Jim, not Han.
    li.send(li.request("M", 20, "", "to the group", "T: sip:PG4001@pellio.test\r\n"));
    EXPECT_EQ(li.status_of(20), 200);
    // Proves the message was really passed on, which gives Han's silence below its meaning.
    EXPECT_NE(told(jim).find("to the group"), std::string::npos);
    EXPECT_EQ(told(han).find("to the group"), std::string::npos);
}

} // namespace
