#include "contacts/model_fixture.h"
#include "messaging/dialogs.h"
#include "support/core_fixture.h"

#include "pellio/pellio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int32_t kLi = 100000001;
constexpr int32_t kHan = 100000002;
constexpr int32_t kBlocked = 100000007;
constexpr int32_t kGroup = 4001;

struct MsgFree {
    void operator()(Msg* msg) const { pl_destroy_msg(msg); }
};
using TakenMsg = std::unique_ptr<Msg, MsgFree>;

// The events with the body text as it was during the call.
struct Arrivals {
    std::mutex lock;
    std::vector<std::string> seen; // "code lparam text"
    static void callback(int code, intptr_t wparam, intptr_t lparam, void* data) {
        if (code != PL_MESSAGE_ARRIVED && code != PL_QUN_MESSAGE_ARRIVED) {
            return; // other events carry no text
        }
        auto* self = static_cast<Arrivals*>(data);
        std::lock_guard guard(self->lock);
        self->seen.push_back(std::to_string(code) + " " + std::to_string(lparam) + " " +
                             reinterpret_cast<const char*>(wparam));
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return seen;
    }
};

std::string message(int call, int cseq, const std::string& from, const std::string& body,
                    const std::string& extra = "") {
    return "M 123456789 SIP-C/2.0\r\nF: " + from + "\r\nI: " + std::to_string(call) +
           "\r\nQ: " + std::to_string(cseq) + " M\r\n" + extra +
           "L: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string answer(int call, int cseq, const std::string& from) {
    return "SIP-C/2.0 200 OK\r\nF: " + from + "\r\nI: " + std::to_string(call) +
           "\r\nQ: " + std::to_string(cseq) + " M\r\n\r\n";
}

class InboundTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        answer_contact_list(
            200,
            contact_document("<b uri=\"sip:100000001@pellio.test\" relation-status=\"1\" />"
                             "<b uri=\"sip:100000002@pellio.test\" relation-status=\"1\" />",
                             "<blacklist><x uri=\"sip:100000007@pellio.test\" /></blacklist>"));
        pl_set_system_msg_cb(Arrivals::callback, &arrivals);
    }
    void TearDown() override {
        while (TakenMsg left{pl_get_msg(kLi)}) {
        }
        dialogs_clear();
        CoreTest::TearDown();
    }
    Arrivals arrivals;
};

TEST_F(InboundTest, MessagesAreAnsweredAnnouncedAndTakenOldestFirstPerSender) {
    const std::string li = "sip:100000001@pellio.test;p=1";
    const std::string han = "sip:100000002@pellio.test";
    peer.inject(message(31, 1, li, "first", "C: text/plain\r\nD: Mon, 14 Dec 2026\r\n"));
    EXPECT_EQ(peer.next_write(), answer(31, 1, li));
    peer.inject(message(32, 1, han, "from han"));
    EXPECT_EQ(peer.next_write(), answer(32, 1, han));
    peer.inject(message(33, 2, li, "<Font>second &lt;</Font>"));
    EXPECT_EQ(peer.next_write(), answer(33, 2, li));
    EXPECT_EQ(arrivals.all(),
              (std::vector<std::string>{"16 100000001 first", "16 100000002 from han",
                                        "16 100000001 <Font>second &lt;</Font>"}));

    TakenMsg one{pl_get_msg(kLi)};
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->sender, kLi);
    EXPECT_STREQ(one->text, "first");
    EXPECT_STREQ(one->content_type, "text/plain");
    EXPECT_STREQ(one->date, "Mon, 14 Dec 2026");
    EXPECT_EQ(one->real_sender, 0);
    TakenMsg two{pl_get_msg(kLi)};
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->text, "<Font>second &lt;</Font>");
    EXPECT_EQ(two->content_type, nullptr);
    EXPECT_EQ(pl_get_msg(kLi), nullptr);
    EXPECT_EQ(pl_get_msg(0), nullptr);
    TakenMsg other{pl_get_msg(kHan)}; // left in place by the other sender's takes
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->text, "from han");
    pl_destroy_msg(nullptr);
}

TEST_F(InboundTest, GroupMessagesNameTheGroupAndTheMember) {
    const std::string group = "sip:PG4001@pellio.test";
    peer.inject(message(40, 1, group, "hello all", "SO: sip:100000002@pellio.test\r\n"));
    EXPECT_EQ(peer.next_write(), answer(40, 1, group));
    EXPECT_EQ(arrivals.all(), (std::vector<std::string>{"17 4001 hello all"}));
    TakenMsg msg{pl_get_msg(kGroup)};
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->sender, kGroup);
    EXPECT_EQ(msg->real_sender, kHan);
}

TEST_F(InboundTest, BlockedSendersAreAnsweredOnlyAndNoReceiverMeansNoAnswer) {
    const std::string blocked = "sip:100000007@pellio.test";
    peer.inject(message(50, 1, blocked, "spam"));
    EXPECT_EQ(peer.next_write(), answer(50, 1, blocked));
    EXPECT_EQ(pl_get_msg(kBlocked), nullptr);

    pl_set_system_msg_cb(nullptr, nullptr); // left for the service to deliver again
    peer.inject(message(51, 1, "sip:100000001@pellio.test", "unheard"));
    sync_with_network();
    EXPECT_EQ(pl_get_msg(kLi), nullptr);
    EXPECT_TRUE(arrivals.all().empty());
}

TEST_F(InboundTest, AMessageInsideADialogIsHandledTheSameWay) {
    const std::string li = "sip:100000001@pellio.test;p=1";
    peer.inject("I 123456789 SIP-C/2.0\r\nF: " + li + "\r\nI: 60\r\nQ: 1 I\r\n\r\n");
    ASSERT_NE(peer.next_message(), nullptr); // our answer to the invitation
    peer.inject(message(60, 2, li, "in the dialog"));
    EXPECT_EQ(peer.next_write(), answer(60, 2, li));
    TakenMsg msg{pl_get_msg(kLi)};
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg->text, "in the dialog");
}

} // namespace

namespace {

TEST_F(InboundTest, AMessageDeliveredAgainIsAnsweredButQueuedOnce) {
    const std::string li = "sip:100000001@pellio.test";
    const std::string dated = "D: Mon, 14 Dec 2026 03:22:51.123 GMT\r\n";
    peer.inject(message(70, 1, li, "once", dated));
    EXPECT_EQ(peer.next_write(), answer(70, 1, li));
    peer.inject(message(70, 1, li, "once", dated)); // its answer was lost with the connection
    EXPECT_EQ(peer.next_write(), answer(70, 1, li));
    peer.inject(message(71, 1, li, "twice")); // undated texts are never taken for one
    EXPECT_EQ(peer.next_write(), answer(71, 1, li));
    peer.inject(message(71, 1, li, "twice"));
    EXPECT_EQ(peer.next_write(), answer(71, 1, li));
    EXPECT_EQ(arrivals.all(), (std::vector<std::string>{"16 100000001 once", "16 100000001 twice",
                                                        "16 100000001 twice"}));
}

// An application that takes nothing does not grow the queue for ever: at
// its bound the core reads no more (what comes waits in the connection,
// unanswered), and the queue, whatever it holds, ends with the account.
TEST_F(InboundTest, TheQueueIsBoundedAndEndsWithTheLogout) {
    const std::string li = "sip:100000001@pellio.test";
    constexpr int kQueued = 10000;
    std::string flood;
    for (int call = 1; call <= kQueued + 2; ++call) {
        flood += message(call, 1, li, "m" + std::to_string(call));
    }
    peer.inject(flood);
    // The answers leave after the pass that read the whole flood: under a
    // sanitizer that pass takes seconds.
    for (int call = 1; call <= kQueued; ++call) {
        ASSERT_EQ(
            peer.next_write(call == 1 ? std::chrono::milliseconds(60000) : ScriptedPeer::kWait),
            answer(call, 1, li))
            << call;
    }
    EXPECT_EQ(peer.next_write(200ms), std::nullopt); // the two past the bound wait
    EXPECT_EQ(arrivals.all().size(), static_cast<size_t>(kQueued));
    TakenMsg first{pl_get_msg(kLi)};
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->text, "m1");
    EXPECT_EQ(peer.next_write(), answer(kQueued + 1, 1, li)); // room for one more
    pl_loginout(); // nobody answers the deregistration: it waits its second
    // What was queued went with the account; only the one still unread in
    // the connection (this peer keeps it open) may follow.
    for (TakenMsg left{pl_get_msg(kLi)}; left != nullptr; left.reset(pl_get_msg(kLi))) {
        EXPECT_STREQ(left->text, ("m" + std::to_string(kQueued + 2)).c_str());
    }
}

// Long texts are bounded by their bytes too (a stranger's flood of 64 KiB
// texts). Past the bound nothing is lost: those that wait in the connection
// are read, answered and queued as the application takes the earlier ones,
// each once and in their order.
TEST_F(InboundTest, AFullQueueHoldsTheRestBackAndLosesNothing) {
    const std::string li = "sip:100000001@pellio.test";
    constexpr size_t kTextBytes = 64 * 1024;
    constexpr int kRoom = (32 << 20) / kTextBytes; // texts the queue holds
    constexpr int kSent = kRoom + 3;
    const auto text_of = [](int call) {
        std::string text = std::to_string(call) + " ";
        text.resize(kTextBytes, 'x');
        return text;
    };
    std::string flood;
    for (int call = 1; call <= kSent; ++call) {
        flood += message(call, 1, li, text_of(call));
    }
    peer.inject(flood);
    for (int call = 1; call <= kRoom; ++call) {
        ASSERT_EQ(
            peer.next_write(call == 1 ? std::chrono::milliseconds(60000) : ScriptedPeer::kWait),
            answer(call, 1, li))
            << call;
    }
    EXPECT_EQ(peer.next_write(200ms), std::nullopt); // the rest wait, unanswered
    EXPECT_EQ(arrivals.all().size(), static_cast<size_t>(kRoom));
    std::vector<int> taken;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (taken.size() < static_cast<size_t>(kSent) &&
           std::chrono::steady_clock::now() < deadline) {
        TakenMsg msg{pl_get_msg(kLi)};
        if (msg == nullptr) {
            std::this_thread::sleep_for(1ms); // the next one is being read
            continue;
        }
        ASSERT_EQ(strlen(msg->text), kTextBytes);
        taken.push_back(atoi(msg->text));
    }
    std::vector<int> in_order(kSent);
    std::iota(in_order.begin(), in_order.end(), 1);
    EXPECT_EQ(taken, in_order);
    for (int call = kRoom + 1; call <= kSent; ++call) {
        EXPECT_EQ(peer.next_write(), answer(call, 1, li)) << call;
    }
    EXPECT_EQ(arrivals.all().size(), static_cast<size_t>(kSent));
}

} // namespace
