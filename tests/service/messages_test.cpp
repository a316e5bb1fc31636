// pellio-service's message routing, driven by raw SIP-C clients: what is
// refused, what a sender hears when its receiver goes, and how a kept
// message comes again.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

bool is_request(const SipcMessage& m, const char* method) {
    return m.status == 0 && m.method != nullptr && std::string(m.method) == method;
}

std::string header_or_empty(const Message& m, const char* name) {
    const char* value = m != nullptr ? sipc_get_header(m.get(), name) : nullptr;
    return value != nullptr ? value : "";
}

const std::string kToHan = "T: sip:100000002@pellio.test\r\n";

// The answer of a receiver to a relayed request.
std::string answer_of(const Message& request, const std::string& body = "", int status = 200) {
    std::string text = "SIP-C/2.0 " + std::to_string(status) +
                       " OK\r\nI: " + std::to_string(request->call_id) +
                       "\r\nQ: " + std::to_string(request->cseq) + " " + request->method + "\r\n";
    if (!body.empty()) {
        text += "L: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
}

TEST(ServiceMessages, RefusedRequests) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    struct Case {
        const char* name;
        std::string request;
        int call;
        int status;
    } cases[] = {
        {"body over 64 KiB", li.request("M", 2, "", std::string(64 * 1024 + 1, 'x'), kToHan), 2,
         413},
        {"nobody", li.request("M", 3, "", "hi", "T: sip:199999999@pellio.test\r\n"), 3, 404},
        {"oneself", li.request("M", 4, "", "hi", "T: sip:100000001@pellio.test\r\n"), 4, 404},
        {"a group of others", li.request("M", 5, "", "hi", "T: sip:PG4999@pellio.test\r\n"), 5,
         403},
        {"invitation to someone away", li.request("I", 6, "", "v=0", kToHan), 6, 480},
        {"a receiver's uri of 60,000 bytes",
         li.request("M", 7, "", "hi", "T: sip:100000002@" + std::string(60000, 'p') + "\r\n"), 7,
         400},
        {"a nudge to a uri of 60,000 bytes",
         li.request("IN", 9, "", "<is-composing><state>nudge</state></is-composing>",
                    "T: sip:100000002@" + std::string(60000, 'p') + "\r\n"),
         9, 400},
        {"a content type of 60,000 bytes",
         li.request("M", 8, "", "hi", kToHan + "C: text/" + std::string(60000, 'p') + "\r\n"), 8,
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        li.send(c.request);
        Message answer = li.answer_to(c.call);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, c.status);
    }
    EXPECT_EQ(service.control("stored 100000002"), "ok 0"); // nothing refused was kept
}

// Inside a dialog, a message whose receiver goes before answering may have
// been shown already: it is kept and comes again exactly as relayed (call
// id, CSeq, date), which the receiver's client can tell; its sender hears
// it was taken.
TEST(ServiceMessages, InsideADialogAMessageItsReceiverLeftUnansweredIsKept) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    li.send(li.request("I", 7, "", "v=0 li", kToHan + "K: nudge\r\n"));
    Message invite = han.next_where([](const SipcMessage& m) { return is_request(m, "I"); });
    ASSERT_NE(invite, nullptr);
    EXPECT_NE(invite->call_id, 7); // a call id of the service's own on han's side
    EXPECT_EQ(header_or_empty(invite, "F"), "sip:100000001@pellio.test;p=5000");
    EXPECT_EQ(header_or_empty(invite, "K"), "nudge");
    han.send(answer_of(invite, "v=0 han"));
    Message accepted = li.answer_to(7);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_STREQ(accepted->body, "v=0 han");

    li.send(li.request("M", 7, "", "in the dialog", kToHan, 2));
    Message relayed = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->call_id, invite->call_id);
    EXPECT_EQ(relayed->cseq, 2);
    EXPECT_EQ(service.control("drop 100000002"), "ok"); // before han answers
    EXPECT_EQ(li.status_of(7), 200);
    EXPECT_EQ(service.control("stored 100000002"), "ok 1");
    ServiceClient back(service.sipc_port);
    ASSERT_TRUE(back.register_as("100000002", "demo-password-2"));
    back.send(back.request("S", 2, "GetOfflineMessages"));
    Message again = back.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->call_id, relayed->call_id);
    EXPECT_EQ(again->cseq, relayed->cseq);
    EXPECT_EQ(header_or_empty(again, "D"), header_or_empty(relayed, "D"));
    EXPECT_STREQ(again->body, "in the dialog");
}

TEST(ServiceMessages, AnUnansweredMessageIsKeptAndComesAgainTheSame) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    Message first;
    {
        ServiceClient han(service.sipc_port);
        ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
        li.send(li.request("M", 8, "", "kept", kToHan));
        first = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(header_or_empty(first, "D").empty());
        EXPECT_EQ(service.control("drop 100000002"), "ok");
    }
    Message stored = li.answer_to(8);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status, 200); // kept for han: the sender's part is done
    EXPECT_EQ(service.control("stored 100000002"), "ok 1");

    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    han.send(han.request("S", 2, "GetOfflineMessages"));
    Message again = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
    ASSERT_NE(again, nullptr);
    // Same call id, CSeq and date: a client that did get it the first time can tell.
    EXPECT_EQ(again->call_id, first->call_id);
    EXPECT_EQ(again->cseq, first->cseq);
    EXPECT_EQ(header_or_empty(again, "D"), header_or_empty(first, "D"));
    EXPECT_STREQ(again->body, "kept");
    han.send(answer_of(again));
    han.send(han.request("S", 3, "GetScore")); // answered after the answer above was read
    ASSERT_NE(han.answer_to(3), nullptr);
    EXPECT_EQ(service.control("stored 100000002"), "ok 0");
}

// Li Lei invites Han Meimei on call 7 and she accepts; the dialog's call on
// her side in *han_call.
void open_dialog(ServiceClient& li, ServiceClient& han, int* han_call = nullptr) {
    li.send(li.request("I", 7, "", "v=0", kToHan));
    Message invite = han.next_where([](const SipcMessage& m) { return is_request(m, "I"); });
    ASSERT_NE(invite, nullptr);
    if (han_call != nullptr) {
        *han_call = invite->call_id;
    }
    han.send(answer_of(invite));
    Message accepted = li.answer_to(7);
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(accepted->status, 200);
}

// A dialog belongs to the connection that opened it: after Li Lei's
// connection or registration ends, his client numbering its calls from the
// start again reaches only the user its T names (Jim, away), never Han.
TEST(ServiceMessages, ADialogEndsWithItsConnectionAndTNamesTheReceiver) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const std::string to_jim = "T: sip:100000003@pellio.test\r\n";
    enum class End { Quit, ReplacedByASecondLogin, Deregistered };
    for (const End end : {End::Quit, End::ReplacedByASecondLogin, End::Deregistered}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto first = std::make_unique<ServiceClient>(service.sipc_port);
        ASSERT_TRUE(first->register_as("100000001", "demo-password-1"));
        open_dialog(*first, han);
        std::unique_ptr<ServiceClient> li;
        if (end == End::Quit) {
            first.reset();
            li = std::make_unique<ServiceClient>(service.sipc_port);
            ASSERT_TRUE(li->register_as("100000001", "demo-password-1"));
        } else if (end == End::ReplacedByASecondLogin) {
            li = std::make_unique<ServiceClient>(service.sipc_port);
            ASSERT_TRUE(li->register_as("100000001", "demo-password-1"));
        } else {
            first->send(first->request("R", 1, "", "", "X: 0\r\n"));
            ASSERT_NE(first->answer_to(1), nullptr);
            li = std::move(first);
            ASSERT_TRUE(li->register_as("100000001", "demo-password-1"));
        }
        const std::string before = service.control("stored 100000003");
        // (A text of its own each time: the same numbers and text again
        // would be the same message sent again.)
        li->send(
            li->request("M", 7, "", "secret for Jim only " + std::to_string(int(end)), to_jim, 2));
        Message sent = li->answer_to(7);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->status, 200);
        EXPECT_EQ(han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 500ms),
                  nullptr);
        EXPECT_EQ(service.control("stored 100000003"),
                  "ok " + std::to_string(std::stoi(before.substr(3)) + 1));
    }
    // Inside a live dialog, a T naming someone else is not sent down the dialog.
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    open_dialog(li, han);
    li.send(li.request("M", 7, "", "for Jim", to_jim, 2));
    ASSERT_NE(li.answer_to(7), nullptr);
    EXPECT_EQ(han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 500ms),
              nullptr);
}

// A message (or nudge) sent again with its call id and CSeq (its sender lost
// the connection before the answer) is answered as the first one was and
// never reaches the receiver twice; a repeat that comes while the first is on its
// way hears the same answer when it comes. The same numbers with another
// text are another message.
TEST(ServiceMessages, AMessageSentAgainIsAnsweredAsTheFirstAndGoesNoFurther) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const auto next_m = [&han](std::chrono::milliseconds wait = 5s) {
        return han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, wait);
    };
    Message first;
    {
        ServiceClient li(service.sipc_port);
        ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
        li.send(li.request("M", 8, "", "once", kToHan));
        first = next_m();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(service.control("drop 100000001"), "ok"); // before Han answers
    }
    han.send(answer_of(first));
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    li.send(li.request("M", 8, "", "once", kToHan));
    EXPECT_EQ(li.status_of(8), 200);
    EXPECT_EQ(next_m(500ms), nullptr);

    // Again while the first still waits for Han: the repeats hear his
    // answer too, up to a few; more than a client ever sends is refused at once.
    li.send(li.request("M", 9, "", "twice asked", kToHan));
    Message waiting = next_m();
    ASSERT_NE(waiting, nullptr);
    constexpr int kWaiting = 8;
    for (int repeat = 0; repeat <= kWaiting; ++repeat) {
        li.send(li.request("M", 9, "", "twice asked", kToHan));
    }
    EXPECT_EQ(li.status_of(9), 486); // the one too many, before Han answers
    EXPECT_EQ(next_m(500ms), nullptr);
    han.send(answer_of(waiting, "", 480));
    for (int answer = 0; answer <= kWaiting; ++answer) {
        EXPECT_EQ(li.status_of(9), 480) << answer;
    }

    // The same numbers, another text: a client that started over.
    li.send(li.request("M", 8, "", "a new one", kToHan));
    Message other = next_m();
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->body, "a new one");
    han.send(answer_of(other));
    EXPECT_EQ(li.status_of(8), 200);

    // A nudge sent again rings once.
    const std::string nudge = "<is-composing><state>nudge</state></is-composing>";
    for (int time = 0; time < 2; ++time) {
        li.send(li.request("IN", 11, "", nudge, kToHan));
        EXPECT_EQ(li.status_of(11), 200) << time;
    }
    EXPECT_NE(han.next_where([](const SipcMessage& m) { return is_request(m, "IN"); }), nullptr);
    EXPECT_EQ(han.next_where([](const SipcMessage& m) { return is_request(m, "IN"); }, 500ms),
              nullptr);

    // An SMS sent again is kept once.
    for (int time = 0; time < 2; ++time) {
        li.send(li.request("M", 10, "SendSMS", "sms once", kToHan));
        EXPECT_EQ(li.status_of(10), 280) << time;
    }
    const std::string outbox = service.control("sms");
    EXPECT_EQ(std::count(outbox.begin(), outbox.end(), '{'), 1) << outbox;
}

// Outside a dialog the sender hears what the receiver answered.
TEST(ServiceMessages, AReceiversRefusalReachesTheSender) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    li.send(li.request("M", 9, "", "not wanted", kToHan));
    Message relayed = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
    ASSERT_NE(relayed, nullptr);
    han.send(answer_of(relayed, "", 486));
    Message refused = li.answer_to(9);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, 486);
    EXPECT_EQ(service.control("stored 100000002"), "ok 0");
}

// The answer a sender hears may wait for requests already there, but what
// reaches one connection keeps the order the service took it in: a receiver
// that answers and writes back at once is heard in that order.
TEST(ServiceMessages, AnAnswerAndWhatFollowsItReachTheSenderInOrder) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const std::string to_li = "T: sip:100000001@pellio.test\r\n";
    for (int round = 0; round < 20; ++round) {
        const int call = 10 + round;
        li.send(li.request("M", call, "", "ping " + std::to_string(round), kToHan));
        Message relayed = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
        ASSERT_NE(relayed, nullptr) << round;
        // One write: the answer, then a text of Han's own.
        han.send(answer_of(relayed) +
                 han.request("M", 500 + round, "", "pong " + std::to_string(round), to_li));
        // Notifications aside (presence, say), which may come between.
        const auto answer_or_text = [](const SipcMessage& m) {
            return m.status != 0 || is_request(m, "M");
        };
        Message first = li.next_where(answer_or_text);
        Message second = li.next_where(answer_or_text);
        ASSERT_NE(first, nullptr) << round;
        ASSERT_NE(second, nullptr) << round;
        EXPECT_EQ(first->status, 200) << round;
        EXPECT_EQ(first->call_id, call) << round;
        EXPECT_TRUE(is_request(*second, "M")) << round;
        EXPECT_STREQ(second->body, ("pong " + std::to_string(round)).c_str()) << round;
        li.send(answer_of(second));
        EXPECT_EQ(han.status_of(500 + round), 200) << round;
    }
}

} // namespace

namespace {

// Li Lei leaves `count` texts for Han Meimei, who is away: "0", "1", …
void leave_texts(ServiceClient& li, int count, int first_call = 100) {
    for (int i = 0; i < count; ++i) {
        li.send(li.request("M", first_call + i, "", std::to_string(i), kToHan));
        ASSERT_EQ(li.status_of(first_call + i), 200) << i;
    }
}

// Li Lei leaves `count` texts for Han Meimei while she is away; then she
// signs in on `han` and asks for what was kept, which comes as requests.
void leave_then_collect(ServiceClient& li, ServiceClient& han, int count) {
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    leave_texts(li, count);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    han.send(han.request("S", 2, "GetOfflineMessages"));
}

// Waits for the service to keep `count` messages for Han, up to `wait`.
bool kept_for_han(ServiceProcess& service, int count, std::chrono::seconds wait) {
    const std::string expected = "ok " + std::to_string(count);
    return service.control_until("stored 100000002", expected, wait) == expected;
}

// A kept message goes only once its receiver takes it (2xx): a refusal keeps
// it for a later try, in its place.
TEST(ServiceKeptMessages, AKeptMessageGoesOnlyWhenItsReceiverTakesIt) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ServiceClient han(service.sipc_port);
    ASSERT_NO_FATAL_FAILURE(leave_then_collect(li, han, 3));
    const int answers[] = {486, 500, 200};
    for (const int status : answers) {
        Message kept = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
        ASSERT_NE(kept, nullptr);
        han.send(answer_of(kept, "", status));
    }
    // The two refused come again a little later, oldest first.
    std::vector<std::string> again;
    for (Message kept = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 5s);
         kept != nullptr;
         kept = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 1s)) {
        again.emplace_back(kept->body);
        han.send(answer_of(kept));
    }
    EXPECT_EQ(again, (std::vector<std::string>{"0", "1"}));
    EXPECT_TRUE(kept_for_han(service, 0, 5s));
}

// Texts keep the place they were accepted in, whether they were relayed
// first or kept at once: 100 relayed and never answered, the 101st kept
// behind them, then the connection drops.
TEST(ServiceKeptMessages, TheyComeInTheOrderTheyWereAccepted) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    {
        ServiceClient silent(service.sipc_port);
        ASSERT_TRUE(silent.register_as("100000002", "demo-password-2"));
        for (int i = 0; i < 101; ++i) {
            li.send(li.request("M", 100 + i, "", std::to_string(i), kToHan));
        }
        ASSERT_NE(li.answer_to(200), nullptr); // the 101st, kept at once
        int relayed = 0;
        while (silent.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 1s)) {
            ++relayed;
        }
        EXPECT_EQ(relayed, 100);
        EXPECT_EQ(service.control("drop 100000002"), "ok");
    }
    ASSERT_TRUE(kept_for_han(service, 101, 5s));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const std::vector<std::string> kept = han.take_kept_messages(2s);
    ASSERT_EQ(kept.size(), 101u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], std::to_string(i));
    }
}

// One kept message left unanswered does not hold up the rest while its
// receiver stays online: its answer time runs out and it comes again.
TEST(ServiceKeptMessages, OneLeftUnansweredDoesNotHoldUpTheRest) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ServiceClient han(service.sipc_port);
    ASSERT_NO_FATAL_FAILURE(leave_then_collect(li, han, 150));
    std::vector<std::string> arrived;
    bool left_one = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (service.control("stored 100000002") != "ok 0" &&
           std::chrono::steady_clock::now() < deadline) {
        Message kept = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 1s);
        if (kept == nullptr) {
            continue;
        }
        arrived.emplace_back(kept->body);
        if (!left_one && arrived.back() == "7") {
            left_one = true; // this one goes unanswered the first time
            continue;
        }
        han.send(answer_of(kept));
    }
    EXPECT_EQ(service.control("stored 100000002"), "ok 0");
    EXPECT_EQ(std::count(arrived.begin(), arrived.end(), "7"), 2);
    EXPECT_EQ(arrived.size(), 151u);
}

// A receiver too slow to answer in time is no refusing one: a kept message
// whose answer time runs out again and again, more often than refusals would
// be borne, still comes until it is taken, and none is given up.
TEST(ServiceKeptMessages, ASlowReceiverGetsEveryOneHoweverLateItsAnswers) {
    constexpr int kLate = 7; // past the refusals after which one is given up
    ServiceProcess service({"--answer-wait-ms", "200"});
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ServiceClient han(service.sipc_port);
    ASSERT_NO_FATAL_FAILURE(leave_then_collect(li, han, 3));
    std::vector<std::string> taken;
    int late = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (taken.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        Message kept = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); }, 1s);
        if (kept == nullptr) {
            continue;
        }
        if (std::string(kept->body) == "1" && late < kLate) {
            ++late; // answered only after its time ran out
            continue;
        }
        if (std::find(taken.begin(), taken.end(), kept->body) == taken.end()) {
            taken.emplace_back(kept->body);
        }
        han.send(answer_of(kept));
    }
    EXPECT_EQ(late, kLate);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(kept_for_han(service, 0, 5s));
}

// A dialog is looked up by its connection and call together: a third user
// on the same call number neither ends it nor speaks in it.
TEST(ServiceMessages, AnotherUsersCallOfTheSameNumberIsNotTheDialog) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    ServiceClient jim(service.sipc_port);
    ASSERT_TRUE(jim.register_as("100000003", "demo-password-3"));
    int dialog_call = 0;
    open_dialog(li, han, &dialog_call);

    jim.send(jim.request("B", 7, "", "", kToHan));
    EXPECT_EQ(jim.status_of(7), 200);
    jim.send(jim.request("M", 7, "", "from Jim", kToHan, 2));
    Message from_jim = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
    ASSERT_NE(from_jim, nullptr);
    EXPECT_STREQ(from_jim->body, "from Jim");
    EXPECT_EQ(header_or_empty(from_jim, "F"), "sip:100000003@pellio.test;p=5000");
    EXPECT_NE(from_jim->call_id, dialog_call); // not down Li's dialog
    han.send(answer_of(from_jim));
    EXPECT_EQ(jim.status_of(7), 200);
    EXPECT_EQ(
        han.next_where(
            [](const SipcMessage& m) { return is_request(m, "B") || is_request(m, "M"); }, 500ms),
        nullptr); // once, and no BYE

    li.send(li.request("M", 7, "", "still ours", kToHan, 3));
    Message in_dialog = han.next_where([](const SipcMessage& m) { return is_request(m, "M"); });
    ASSERT_NE(in_dialog, nullptr);
    EXPECT_STREQ(in_dialog->body, "still ours");
    EXPECT_EQ(in_dialog->call_id, dialog_call);
}

// Li and Han invite each other at once; each client takes the other's
// dialog and ends its own call. The two calls they kept make one dialog:
// nobody is sent a BYE, and texts go both ways in it.
TEST(ServiceMessages, CrossedInvitationsLeaveOneDialog) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const auto request_of = [](const char* method) {
        return [method](const SipcMessage& m) { return is_request(m, method); };
    };
    li.send(li.request("I", 7, "", "v=0 li", kToHan));
    han.send(han.request("I", 8, "", "v=0 han", "T: sip:100000001@pellio.test\r\n"));
    Message to_han = han.next_where(request_of("I"));
    Message to_li = li.next_where(request_of("I"));
    ASSERT_NE(to_han, nullptr);
    ASSERT_NE(to_li, nullptr);
    han.send(answer_of(to_han)); // each takes the other's
    li.send(answer_of(to_li));
    ASSERT_EQ(li.status_of(7), 200);
    ASSERT_EQ(han.status_of(8), 200);
    li.send(li.request("B", 7, "", "", kToHan, 2)); // and ends its own
    han.send(han.request("B", 8, "", "", "T: sip:100000001@pellio.test\r\n", 2));
    EXPECT_EQ(li.status_of(7), 200);
    EXPECT_EQ(han.status_of(8), 200);
    EXPECT_EQ(li.next_where(request_of("B"), 500ms), nullptr);
    EXPECT_EQ(han.next_where(request_of("B"), 500ms), nullptr);

    li.send(li.request("M", to_li->call_id, "", "from Li", kToHan, 2));
    Message at_han = han.next_where(request_of("M"));
    ASSERT_NE(at_han, nullptr);
    EXPECT_EQ(at_han->call_id, to_han->call_id);
    EXPECT_STREQ(at_han->body, "from Li");
    han.send(answer_of(at_han));
    EXPECT_EQ(li.status_of(to_li->call_id), 200);
    han.send(
        han.request("M", to_han->call_id, "", "from Han", "T: sip:100000001@pellio.test\r\n", 2));
    Message at_li = li.next_where(request_of("M"));
    ASSERT_NE(at_li, nullptr);
    EXPECT_EQ(at_li->call_id, to_li->call_id);
    EXPECT_STREQ(at_li->body, "from Han");
}

// Two dialogs between the same users that did not cross (the second opened
// after the first, whose end one client forgot): ending one tells the other.
TEST(ServiceMessages, AByeOnADialogThatDidNotCrossReachesTheOtherSide) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    int first = 0;
    open_dialog(li, han, &first);
    han.send(han.request("I", 8, "", "v=0 han", "T: sip:100000001@pellio.test\r\n"));
    Message to_li = li.next_where([](const SipcMessage& m) { return is_request(m, "I"); });
    ASSERT_NE(to_li, nullptr);
    li.send(answer_of(to_li));
    ASSERT_EQ(han.status_of(8), 200);
    li.send(li.request("B", 7, "", "", kToHan, 3));
    EXPECT_EQ(li.status_of(7), 200);
    Message bye = han.next_where([](const SipcMessage& m) { return is_request(m, "B"); });
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(bye->call_id, first);
}

} // namespace
