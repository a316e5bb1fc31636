// pellio-service holding one user to what others must take: a sender's
// budget. Budgets are set so small that no timing matters.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

const std::string kToHan = "T: sip:100000002@pellio.test\r\n";
const std::string kToGroup = "T: sip:PG4001@pellio.test\r\n";
const std::string kNudge = "<is-composing><state>nudge</state></is-composing>";

std::string header_or_empty(const Message& m, const char* name) {
    const char* value = m != nullptr ? sipc_get_header(m.get(), name) : nullptr;
    return value != nullptr ? value : "";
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

} // namespace
