/*
 * Drives the core's engine through its public calls while a scripted peer plays the network: tests
 * inject bytes for the core to read and take back what it wrote. Most cases queue a request, feed
 * an answer or a notice, and then wait for a transaction handler or a system event, both of which
 * run on the network thread. That is why results are collected behind locks or atomics and awaited
 * with a bound instead of being read at once. The later tests cover lost connections, callbacks
 * that re-enter the core, and stopping and starting it again. One case runs without the fixture
 * because it needs pl_init to fail.
 */
#include "contacts/model.h"
#include "engine/engine.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "sipc/sipc_codec.h"
#include "support/event_recorder.h"
#include "support/heap.h"
#include "support/scripted_peer.h"
#include "timer/timer_service.h"
#include "util/own_number.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// Collects what a transaction's handler was given.
struct HandlerProbe {
    // Guards messages, which the network thread fills while the test thread waits for it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Message> messages;

    // Runs as the transaction's handler, with the probe passed through as data. It stores its own
    // copy, so the test can look at the message after the handler has returned, and it notifies
    // while still holding the lock, so a waiter sees the new element.
    static int handle(SipcMessage* message, void* data) {
        auto* probe = static_cast<HandlerProbe*>(data);
        std::lock_guard guard(probe->lock);
        probe->messages.emplace_back(sipc_copy(message));
        probe->arrived.notify_all();
        return 0;
    }

    // Waits until at least count messages have come, for three seconds at most, and returns false
    // when they have not. The predicate is tested before the first sleep, so a message that
    // arrived before this call counts as well.
    bool wait_for(size_t count) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, 3s, [&] { return messages.size() >= count; });
    }
};

// Gives each test a running, connected core on a manual clock. The peer and the recorder are
// members, so they exist before pl_init runs and until after pl_terminate, and the pointer handed
// to the system callback stays valid throughout.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The number turns up in the F header of every request, and the byte comparisons below
        // rely on it.
        own_service_number_set("123456789");
        timer_use_manual_clock(true);
        // Installed before pl_init, so no event of the starting core can be missed.
        pl_set_system_msg_cb(EventRecorder::callback, &events);
        ASSERT_EQ(pl_init(), 1);
        peer.connect();
    }
    void TearDown() override {
        // Stopping comes first: once the network thread has ended, the callback and the
        // transactions can be taken away without it still using them. Tests that have already
        // terminated the core pass here again, so a second call must do no harm.
        pl_terminate();
        pl_set_system_msg_cb(nullptr, nullptr);
        transaction_clear_all();
        timer_use_manual_clock(false);
    }

    // Registers a probe for a new request and queues it.
    Message send_request(const char* method, HandlerProbe* probe) {
        // Each request opens a new call with CSeq 1 and no body. The caller gets the message back
        // to read its call id or to build an answer to it.
        Message request(sipc_new_request(method, next_call_id(), 1, nullptr));
        // Registered before the send, because the answer may come as soon as the request is
        // written and would find no handler otherwise.
        if (probe != nullptr) {
            transaction_register(request.get(), HandlerProbe::handle, probe, nullptr);
        }
        EXPECT_EQ(sipc_send(request.get()), 1);
        return request;
    }

    ScriptedPeer peer;
    EventRecorder events;
};

TEST_F(EngineTest, QueuedRequestsAreWrittenInOrder) {
    // Starts the ids again, so the two requests get calls 1 and 2 as the literal texts expect.
    reset_call_id();
    send_request("R", nullptr);
    Message service(sipc_new_request("S", next_call_id(), 1, "<args />"));
    sipc_add_header(service.get(), "N", "GetContactList");
    sipc_send(service.get());
    EXPECT_EQ(peer.next_write(),
              "R pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 1 \r\nQ: 1 R\r\n\r\n");
    // L counts the bytes of the body: "<args />" is 8 long. The first request has no body and
    // therefore no L line.
    EXPECT_EQ(peer.next_write(), "S pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 2 \r\nQ: 1 S\r\n"
                                 "N: GetContactList\r\nL: 8\r\n\r\n<args />");
}

TEST_F(EngineTest, AFailedSendStaysAtTheHeadOfTheQueue) {
    // The first send call fails. The same request has to be tried again before the second one gets
    // its turn, or call 2 would be read first.
    peer.fail_sends(1);
    reset_call_id();
    send_request("R", nullptr);
    send_request("S", nullptr);
    Message first = peer.next_message();
    Message second = peer.next_message();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->call_id, 1);
    EXPECT_EQ(second->call_id, 2);
    // One failed call and two that succeed make at least three. The bound is a lower one because
    // further attempts would do no harm.
    EXPECT_GE(peer.send_calls(), 3);
}

TEST_F(EngineTest, NotifyRequestsAreAnsweredBeforeAnyHandlerSeesThem) {
    peer.inject("N 123456789 SIP-C/2.0\r\nI: 12\r\nQ: 4 N\r\nN: PresenceV2\r\n\r\n");
    EXPECT_EQ(peer.next_write(), "SIP-C/2.0 200 OK\r\nI: 12\r\nQ: 4 N\r\n\r\n");
}

TEST_F(EngineTest, ResponsesReachTheirTransactionAndTrackTheCSeq) {
    HandlerProbe probe;
    Message request = send_request("S", &probe);
    // Waits until the request has gone out before its answer is injected.
    ASSERT_NE(peer.next_write(), std::nullopt);
    request->cseq = 6; // the service answers with a later CSeq of the same call
    peer.inject(ScriptedPeer::response_to(*request, 200, "<ok>"));
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_EQ(probe.messages[0]->status, 200);
    EXPECT_STREQ(probe.messages[0]->body, "<ok>");
    // The tracked number follows the answer: it carried CSeq 6, so the next one in this call is 7
    // and not 2.
    EXPECT_EQ(next_cseq(request->call_id), 7);
}

TEST_F(EngineTest, SplitAndJoinedChunksAreCutIntoMessages) {
    HandlerProbe probe;
    Message first = send_request("S", &probe);
    Message second = send_request("S", &probe);
    const std::string a = "SIP-C/2.0 200 OK\r\nI: " + std::to_string(first->call_id) +
                          "\r\nQ: 1 S\r\nL: 5\r\n\r\nfirst";
    const std::string b =
        "SIP-C/2.0 486 OK\r\nI: " + std::to_string(second->call_id) + "\r\nQ: 1 S\r\n\r\n";
    // The first cut falls inside the version ("SIP-C/2" and then ".0"), and the third chunk holds
    // the rest of the first message plus "SIP" from the second. The reader must therefore keep an
    // incomplete message between reads and go on after a complete one within the same read.
    peer.inject_chunks(
        {a.substr(0, 7), a.substr(7, 20), a.substr(27) + b.substr(0, 3), b.substr(3)});
    ASSERT_TRUE(probe.wait_for(2));
    EXPECT_STREQ(probe.messages[0]->body, "first");
    EXPECT_EQ(probe.messages[1]->status, 486);
}

// A NUL inside a message spoils only that message: the rest of the read and
// the next message still arrive.
TEST_F(EngineTest, ANulByteSkipsOnlyItsOwnMessage) {
    HandlerProbe probe;
    Message request = send_request("S", &probe);
    // The length is passed explicitly because a plain literal would end at the NUL. The headers
    // with their blank line take 48 bytes and the body "a\0b" takes 3, which gives 51 and agrees
    // with L: 3.
    const std::string with_nul("BN 123456789 SIP-C/2.0\r\nI: 77\r\nQ: 1 BN\r\nL: 3\r\n\r\na\0b",
                               51);
    peer.inject(with_nul + ScriptedPeer::response_to(*request, 200, "<after>"));
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_STREQ(probe.messages[0]->body, "<after>");
}

TEST_F(EngineTest, NudgeInCapitalLettersIsReported) {
    peer.inject("IN 123456789 SIP-C/2.0\r\nF: sip:987654321@pellio.test;p=1\r\nI: 40\r\nQ: 1 IN\r\n"
                "L: 49\r\n\r\n<IS-COMPOSING><STATE>NUDGE</STATE></IS-COMPOSING>");
    const auto nudge = events.wait_for(PL_NUDGE_ARRIVED);
    ASSERT_TRUE(nudge.has_value());
    // The notice belongs to no open dialog. The sender in lparam is the number between "sip:" and
    // "@" in the F header.
    EXPECT_EQ(nudge->wparam, 0);
    EXPECT_EQ(nudge->lparam, 987654321);
}

TEST_F(EngineTest, StrayAndUnclaimedMessagesGetNoAnswer) {
    // This answer has a call id for which no transaction was registered.
    peer.inject("SIP-C/2.0 200 OK\r\nI: 999\r\nQ: 1 S\r\n\r\n");
    peer.inject("IN 123456789 SIP-C/2.0\r\nF: sip:1@x\r\nI: 41\r\nQ: 1 IN\r\nL: 5\r\n\r\n<x/>!");
    peer.inject("BN 123456789 SIP-C/2.0\r\nI: 42\r\nQ: 1 BN\r\n\r\n");
    // The answer to this N is the first thing written: nothing above was answered.
    peer.inject("N 123456789 SIP-C/2.0\r\nI: 43\r\nQ: 1 N\r\n\r\n");
    EXPECT_EQ(peer.next_write(), "SIP-C/2.0 200 OK\r\nI: 43\r\nQ: 1 N\r\n\r\n");
    // The messages are handled in order, so once the last one is answered the earlier ones are
    // done and this count is final.
    EXPECT_EQ(events.count(PL_NUDGE_ARRIVED), 0);
}

TEST_F(EngineTest, AnUncuttableStreamDropsTheConnection) {
    // The length does not fit in 32 bits, so the end of this message, and with it the start of the
    // next, cannot be found. Dropping the connection is the only way to get back in step.
    peer.inject("SIP-C/2.0 200 OK\r\nI: 1\r\nL: 99999999999\r\n\r\n");
    const auto lost = events.wait_for(PL_CONNECTION_LOST);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->wparam, EPROTO);
    // Read right after the event, so the core has to close the connection before it reports the
    // loss.
    EXPECT_FALSE(peer.connected());
    // A new connection reads cleanly again.
    HandlerProbe probe;
    peer.connect();
    Message request = send_request("S", &probe);
    peer.inject(ScriptedPeer::response_to(*request, 200));
    EXPECT_TRUE(probe.wait_for(1));
}

TEST_F(EngineTest, APeerResetRaisesConnectionLostOnce) {
    // Makes the user look logged in, so the checks below can tell that the loss resets both
    // fields.
    model_store(&user_record()->own_state, PL_STATE_ONLINE);
    model_store(&user_record()->registered, 1);
    peer.drop();
    const auto lost = events.wait_for(PL_CONNECTION_LOST);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->wparam, ECONNRESET);
    EXPECT_FALSE(peer.connected());
    EXPECT_EQ(pl_get_user_state(), PL_STATE_OFFLINE);
    EXPECT_EQ(user_record()->registered, 0);
    // Requests queued while disconnected wait; nothing more is reported.
    send_request("S", nullptr);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    EXPECT_EQ(events.count(PL_CONNECTION_LOST), 1);
}

TEST_F(EngineTest, CloseNetworkClosesWithoutAnEvent) {
    // Unlike a reset by the peer, a close the application asked for is not reported as a loss.
    EXPECT_EQ(pl_close_network(), 1);
    EXPECT_FALSE(peer.connected());
    EXPECT_EQ(events.count(PL_CONNECTION_LOST), 0);
}

TEST_F(EngineTest, TerminateWaitsForTheNetworkThreadAndInitStartsAgain) {
    // The thread sits in its 3-second poll; terminate must wake and join it.
    for (int i = 0; i < 300 && !peer.inside_poll(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    pl_terminate();
    EXPECT_FALSE(peer.inside_poll());
    // Taken after the stop, so only sends by the restarted core can raise the count.
    const int sends = peer.send_calls();
    EXPECT_EQ(peer.close_calls() > 0, true);

    ASSERT_EQ(pl_init(), 1);
    peer.connect();
    send_request("R", nullptr);
    EXPECT_NE(peer.next_write(), std::nullopt);
    EXPECT_GT(peer.send_calls(), sends);
}

// A system callback that calls back into the core from the network thread.
struct Reentrant {
    // Atomic because the network thread sets it and the test thread polls it.
    std::atomic<bool> done{false};
    static void callback(int code, intptr_t, intptr_t, void* data) {
        if (code != PL_NUDGE_ARRIVED) {
            return;
        }
        // Queues a message and adds a timer from inside a callback. If the core held its queue or
        // timer lock while calling out, this would block.
        Message request(sipc_new_request("M", next_call_id(), 1, "re-entered"));
        sipc_send(request.get());
        timer_add({TimerKind::Test, 3}, 10, nullptr, nullptr);
        static_cast<Reentrant*>(data)->done = true;
    }
};

TEST_F(EngineTest, CallbacksMayCallBackIntoTheCore) {
    Reentrant reentrant;
    pl_set_system_msg_cb(Reentrant::callback, &reentrant);
    peer.inject("IN 1 SIP-C/2.0\r\nF: sip:5@x\r\nI: 2\r\nQ: 1 IN\r\nL: 49\r\n\r\n"
                "<is-composing><state>nudge</state></is-composing>");
    Message written = peer.next_message();
    ASSERT_NE(written, nullptr);
    EXPECT_STREQ(written->body, "re-entered");
    // Written by the callback itself: the callback may still be finishing.
    for (int i = 0; i < 3000 && !reentrant.done; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(reentrant.done);
    timer_remove({TimerKind::Test, 3});
}

// Callbacks may call back into the core, pl_terminate included: on the
// network thread it must not join itself, and the next pl_init starts clean.
struct Terminator {
    // Set only after pl_terminate has come back, so a true value shows that the call did not wait
    // for its own thread.
    std::atomic<bool> returned{false};
    static void callback(int code, intptr_t, intptr_t, void* data) {
        if (code == PL_NUDGE_ARRIVED) {
            pl_terminate();
            static_cast<Terminator*>(data)->returned = true;
        }
    }
};

TEST_F(EngineTest, TerminateFromAnEventCallbackOnTheNetworkThread) {
    Terminator terminator;
    pl_set_system_msg_cb(Terminator::callback, &terminator);
    peer.inject("IN 1 SIP-C/2.0\r\nF: sip:5@x\r\nI: 2\r\nQ: 1 IN\r\nL: 49\r\n\r\n"
                "<is-composing><state>nudge</state></is-composing>");
    for (int i = 0; i < 300 && !terminator.returned; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(terminator.returned);
    // The recorder replaces the terminator before the restart, or another nudge would stop the
    // core again.
    pl_set_system_msg_cb(EventRecorder::callback, &events);
    ASSERT_EQ(pl_init(), 1);
    peer.connect();
    Message request(sipc_new_request("M", next_call_id(), 1, "after"));
    ASSERT_EQ(sipc_send(request.get()), 1);
    Message written = peer.next_message();
    ASSERT_NE(written, nullptr);
    EXPECT_STREQ(written->body, "after");
}

// A ps_ call waiting for an answer that will never come ends with 0 as soon
// as the core stops, not when its own wait runs out.
TEST_F(EngineTest, TerminateEndsAWaitingSynchronousCall) {
    model_store(&user_record()->registered, 1);
    // The call blocks until an answer or a stop, so it gets a thread of its own. The future's
    // destructor waits for that thread too: the test cannot end before the call has returned.
    auto sent = std::async(std::launch::async,
                           [] { return ps_send_sms_by_mobile_no("13900000000", "hello"); });
    ASSERT_NE(peer.next_message(), nullptr); // the SMS went out; no answer follows
    pl_terminate();
    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
}

// Uses no fixture, as EngineTest's SetUp insists on a pl_init that succeeds. The second half shows
// that a failed start leaves nothing behind that would stop a later one.
TEST(EngineLifecycle, InitFailsWhenTheSocketLayerCannotStart) {
    ScriptedPeer peer;
    peer.set_init_result(0);
    timer_use_manual_clock(true);
    EXPECT_EQ(pl_init(), 0);
    pl_terminate(); // does not wait for a network thread that never started
    peer.set_init_result(1);
    EXPECT_EQ(pl_init(), 1);
    // These are the address and port before any connection is made.
    EXPECT_EQ(get_ip_network(), "127.0.0.1");
    EXPECT_EQ(get_part_network(), 5555);
    pl_terminate();
    timer_use_manual_clock(false);
}

} // namespace
