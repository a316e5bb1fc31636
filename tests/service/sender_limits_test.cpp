// pellio-service holding one user to what others must take: a sender's
// budget, the relayed requests a receiver leaves unanswered, the dialogs a
// connection holds. Budgets are set so small that no timing matters.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

const std::string kToHan = "T: sip:100000002@pellio.test\r\n";
const std::string kToGroup = "T: sip:PG4001@pellio.test\r\n";
const std::string kToBot = "T: sip:100000010@pellio.test\r\n";
const std::string kNudge = "<is-composing><state>nudge</state></is-composing>";
constexpr int kMaxRelaying = 100;

bool is_request(const SipcMessage& m) {
    return m.status == 0 && m.method != nullptr;
}

std::string header_or_empty(const Message& m, const char* name) {
    const char* value = m != nullptr ? sipc_get_header(m.get(), name) : nullptr;
    return value != nullptr ? value : "";
}

// The answer of a receiver to a relayed request.
std::string answer_of(const Message& request, int status = 200) {
    return "SIP-C/2.0 " + std::to_string(status) + " OK\r\nI: " + std::to_string(request->call_id) +
           "\r\nQ: " + std::to_string(request->cseq) + " " + request->method + "\r\n\r\n";
}

// The dialogs the service holds, from its status line.
long dialogs(ServiceProcess& service) {
    const std::string status = service.control("status");
    const size_t at = status.find(" dialogs ");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 9));
}

// Waits until the service has read everything `client` sent before.
void settled(ServiceClient& client, int call) {
    client.send(client.request("S", call, "GetScore"));
    ASSERT_NE(client.answer_to(call), nullptr);
}

// One request of a kind a sender's budget covers, on `call`.
using Request = std::function<std::string(ServiceClient&, int call)>;

TEST(ServiceSenderLimits, PastItsBudgetASenderHears486WithRetryAfter) {
    struct Case {
        const char* name;
        std::vector<std::string> flags; // two such requests fit in the budget, a third not
        Request request;
        int accepted; // the status of an accepted one
    } cases[] = {
        {"texts, counted",
         {"--sender-messages-per-minute", "2"},
         [](ServiceClient& c, int call) { return c.request("M", call, "", "hi", kToHan); },
         200},
        {"texts, by their bytes",
         {"--sender-bytes-per-minute", "65536"},
         [](ServiceClient& c, int call) {
             return c.request("M", call, "", std::string(30000, 'x'), kToHan);
         },
         200},
        {"nudges",
         {"--sender-messages-per-minute", "2"},
         [](ServiceClient& c, int call) { return c.request("IN", call, "", kNudge, kToHan); },
         200},
        {"group messages",
         {"--sender-messages-per-minute", "2"},
         [](ServiceClient& c, int call) { return c.request("M", call, "", "all", kToGroup); },
         200},
        {"SMS",
         {"--sender-messages-per-minute", "2"},
         [](ServiceClient& c, int call) {
             return c.request("M", call, "SendSMS", "sms", "T: tel:13900000002\r\n");
         },
         280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service(c.flags);
        ASSERT_TRUE(service.ready());
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        ServiceClient jim(service.sipc_port);
        ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
        for (int call = 10; call < 12; ++call) {
            li.send(c.request(li, call));
            EXPECT_EQ(li.status_of(call), c.accepted) << call;
        }
        li.send(c.request(li, 12));
        const Message refused = li.answer_to(12);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->status, 486);
        // Whole seconds until one more fits: at most the half minute one refills in.
        const std::string retry = header_or_empty(refused, "Retry-After");
        ASSERT_FALSE(retry.empty());
        EXPECT_GE(std::stol(retry), 1);
        EXPECT_LE(std::stol(retry), 30);
        // One already accepted, sent again, costs nothing and is not refused.
        li.send(c.request(li, 10));
        EXPECT_EQ(li.status_of(10), c.accepted);
        // Each sender has a budget of his own.
        jim.send(c.request(jim, 10));
        EXPECT_EQ(jim.status_of(10), c.accepted);
    }
}

// Han is online and answers nothing: each kind of relayed request counts
// against what he leaves unanswered, and past the cap none is relayed.
TEST(ServiceSenderLimits, EveryRelayedRequestCountsAgainstItsReceiversUnanswered) {
    struct Case {
        const char* name;
        bool in_a_dialog;
        Request request;
        int past_the_cap; // what Li hears for the one past it
    } cases[] = {
        {"nudges outside a dialog", false,
         [](ServiceClient& c, int call) { return c.request("IN", call, "", kNudge, kToHan); }, 486},
        {"messages in a dialog", true,
         [](ServiceClient& c, int cseq) { return c.request("M", 7, "", "hi", kToHan, cseq); }, 486},
        {"nudges in a dialog", true,
         [](ServiceClient& c, int cseq) { return c.request("IN", 7, "", kNudge, kToHan, cseq); },
         486},
        // Accepted for the group, but not relayed to him.
        {"group messages", false,
         [](ServiceClient& c, int call) { return c.request("M", call, "", "all", kToGroup); }, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service;
        ASSERT_TRUE(service.ready());
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        ServiceClient han(service.sipc_port);
        ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
        if (c.in_a_dialog) {
            li.send(li.request("I", 7, "", "v=0", kToHan));
            const Message invite = han.next_where(is_request);
            ASSERT_NE(invite, nullptr);
            han.send(answer_of(invite));
            ASSERT_EQ(li.status_of(7), 200);
        }
        std::vector<Message> relayed;
        for (int i = 0; i < kMaxRelaying; ++i) {
            li.send(c.request(li, 10 + i));
            relayed.push_back(han.next_where(is_request));
            ASSERT_NE(relayed.back(), nullptr) << i;
        }
        const int past = 10 + kMaxRelaying;
        li.send(c.request(li, past));
        const Message answer = li.next_where([&](const SipcMessage& m) {
            return m.status != 0 && (c.in_a_dialog ? m.cseq == past : m.call_id == past);
        });
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, c.past_the_cap);
        EXPECT_EQ(han.next_where(is_request, 500ms), nullptr);
        // One answered makes room for one more.
        han.send(answer_of(relayed.front()));
        settled(han, 3);
        li.send(c.request(li, past + 1));
        const Message next = han.next_where(is_request);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->cseq, c.in_a_dialog ? past + 1 : 1);
    }
}

// Li opens dialogs on one connection until it holds --max-dialogs; the next
// is refused, one on a call already open is not, and all go with the connection.
TEST(ServiceSenderLimits, DialogsPastTheCapAreRefusedAndGoWithTheirConnection) {
    struct Case {
        const char* name;
        std::string target;
        long ends; // dialogs the service holds for each one Li opens
    } cases[] = {
        {"with the bot", kToBot, 1},
        {"with a group", kToGroup, 1},
        {"with a user", kToHan, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service({"--max-dialogs", "3"});
        ASSERT_TRUE(service.ready());
        ServiceClient han(service.sipc_port);
        ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
        const auto invite = [&](ServiceClient& from, int call) {
            from.send(from.request("I", call, "", "v=0", c.target));
            if (c.target == kToHan) {
                // Han accepts what rings; a refusal rings nothing.
                if (const Message ringing = han.next_where(is_request, 1s)) {
                    han.send(answer_of(ringing));
                }
            }
            return from.status_of(call);
        };
        {
            ServiceClient li(service.sipc_port);
            ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
            for (int call = 10; call < 13; ++call) {
                EXPECT_EQ(invite(li, call), 200) << call;
            }
            EXPECT_EQ(invite(li, 13), 486);
            EXPECT_EQ(invite(li, 10), 200); // the dialog on call 10 begins again
            EXPECT_EQ(dialogs(service), 3 * c.ends);
            if (c.target == kToHan) {
                // Li's connection holds as many: nobody else opens one with him.
                ServiceClient jim(service.sipc_port);
                ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
                jim.send(jim.request("I", 10, "", "v=0", "T: sip:100000001@pellio.test\r\n"));
                EXPECT_EQ(jim.status_of(10), 486);
            }
        }
        for (int poll = 0; poll < 250 && dialogs(service) != 0; ++poll) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(dialogs(service), 0);
    }
}

// Invitations sent together all pass the cap while none is answered; the
// one accepted past it is refused to the inviter and ended for the invited.
TEST(ServiceSenderLimits, InvitationsSentTogetherStillMeetTheDialogCap) {
    ServiceProcess service({"--max-dialogs", "2"});
    ASSERT_TRUE(service.ready());
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    for (int call = 10; call < 13; ++call) {
        li.send(li.request("I", call, "", "v=0", kToHan));
    }
    std::vector<Message> ringing;
    for (int i = 0; i < 3; ++i) {
        ringing.push_back(han.next_where(
            [](const SipcMessage& m) { return is_request(m) && std::string(m.method) == "I"; },
            5s));
        ASSERT_NE(ringing.back(), nullptr) << i;
    }
    for (const Message& invitation : ringing) {
        han.send(answer_of(invitation));
    }
    EXPECT_EQ(li.status_of(10), 200);
    EXPECT_EQ(li.status_of(11), 200);
    EXPECT_EQ(li.status_of(12), 486);
    const Message bye = han.next_where(
        [](const SipcMessage& m) { return is_request(m) && std::string(m.method) == "B"; }, 5s);
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(bye->call_id, ringing[2]->call_id);
    EXPECT_EQ(dialogs(service), 4);
}

} // namespace
