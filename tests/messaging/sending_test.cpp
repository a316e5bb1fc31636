/*
 * Exercises texts sent as SMS, as chat messages and by blocking calls against a scripted peer,
 * checking both the requests on the wire and the result events that come back. The SendingTest
 * fixture sets up an account with an online contact, an offline one, a mobile number and a group.
 * A test then sends, injects the peer's answer or moves the clock by hand with timer_run_ticks,
 * and reads the outcome from the command recorder. A final event hands its record to the receiver
 * while a time-out event only lends it, so results() must be read before release_results() frees
 * the records. The last test drives SyncWait alone, without the fixture.
 */
#include "contacts/groups.h"
#include "contacts/model_fixture.h"
#include "contacts/personal_info_xml.h"
#include "contacts/presence.h"
#include "engine/sync_wait.h"
#include "messaging/chat.h"
#include "messaging/dialogs.h"
#include "messaging/send_results.h"
#include "sipc/sipc_codec.h"
#include "support/core_fixture.h"
#include "util/identifier.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// The presence decides the route of pl_dialog_send: a text to kLi first needs an invitation, while
// one to kWang goes out at once as a stored message.
constexpr int32_t kLi = 100000001;   // online
constexpr int32_t kWang = 100000002; // offline
constexpr int32_t kGroup = 4567;
// The p parameter is part of the address: requests to this contact are expected to repeat it in
// their T header.
const std::string kLiUri = "sip:100000001@pellio.test;p=1";
const std::string kWangUri = "sip:100000002@pellio.test";
const std::string kOwnUri = "sip:123456789@pellio.test;p=5012";
// Chat messages carry these two headers after T, and SMS requests do not. In long mode the first
// stored message adds an N header behind them.
const std::string kChatHeaders = "C: text/html-fragment\r\nK: SaveHistory\r\n";

// Builds the answer to an M request only; it is matched by call id and CSeq, so both must be those
// of the request. Invitations are answered with ScriptedPeer::response_to instead. The reason
// phrase matters too, since a chat result can depend on it.
std::string reply(int call, int cseq, int status, const std::string& reason = "OK") {
    return "SIP-C/2.0 " + std::to_string(status) + " " + reason + "\r\nI: " + std::to_string(call) +
           "\r\nQ: " + std::to_string(cseq) + " M\r\n\r\n";
}

// Gives each test the same contacts, a call id counter that starts afresh and a baseline for
// system events, so that exact request texts and event counts can be compared.
class SendingTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Wang gets no presence afterwards and so counts as offline. The tel entry is a known
        // contact as well, which lets a test show that a chat text to it is refused for its kind
        // and not for being unknown.
        answer_contact_list(200, contact_document("<b uri=\"" + kLiUri +
                                                      "\" relation-status=\"1\" />"
                                                      "<b uri=\"" +
                                                      kWangUri + "\" relation-status=\"1\" />",
                                                  "<mobile-buddies><m uri=\"tel:15812345678\" "
                                                  "relation-status=\"1\" /></mobile-buddies>"));
        // The value 400 puts Li online; without it a chat text to Li would be stored instead of
        // opening a dialog.
        xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                            "\"><basic value=\"400\" /></presence></event></events>")
                               .c_str());
        // An SMS to the own id or to oneself is addressed to this URI, including its p=5012.
        xml_paser_own_user(("<results><user uri=\"" + kOwnUri + "\" /></results>").c_str());
        ASSERT_EQ(get_group_list(nullptr, nullptr), 1);
        Message request = peer.next_message();
        ASSERT_NE(request, nullptr);
        // The number in PG4567 becomes the group's id, kGroup. The answer must be handled before
        // the id can be looked up, hence the sync below.
        peer.inject(ScriptedPeer::response_to(
            *request, 200,
            "<results><group-list><group uri=\"sip:PG4567@pellio.test\" /></group-list>"
            "</results>"));
        sync_with_network();
        ASSERT_EQ(pl_is_qun_by_id(kGroup), 1);
        // The set-up sent requests of its own. Starting the counter again lets the tests expect
        // call id 1 for their first send.
        reset_call_id();
        // Taken last, so that the events raised by the set-up itself are not counted by
        // new_system_events().
        events_before_ = events.events().size();
    }
    // System events since the set-up.
    size_t new_system_events() const { return events.events().size() - events_before_; }
    void TearDown() override {
        // The long mode outlasts a single send, so a test that switched it on must not leave it on
        // for the next one.
        pl_set_longsms(0);
        // Clears the sends that are still waiting, along with the records of those that only timed
        // out, before the core is torn down.
        messaging_clear(false);
        CoreTest::TearDown();
    }

    // The result events with their record's receiver and text; each final
    // record is released as a receiver would.
    struct Result {
        // The text is a copy and stays valid, but record is the bare pointer from the event. It
        // dangles once the record is destroyed and is then good for nothing, not even a
        // comparison.
        int code;
        int32_t receiver;
        std::string text;
        Msg* record;
    };
    // Rebuilds the list from the recorded events on each call, in the order they came, and reads
    // the text out of the live records. Calling it after release_results() would read freed
    // memory; a test that needs a later event then uses wait_for.
    std::vector<Result> results() {
        std::vector<Result> out;
        for (const RecordedEvent& event : command.events()) {
            auto* record = reinterpret_cast<Msg*>(event.wparam);
            out.push_back({event.code, static_cast<int32_t>(event.lparam),
                           record != nullptr && record->text != nullptr ? record->text : "",
                           record});
        }
        return out;
    }
    // Time-out events are passed over because the final event that may follow carries the same
    // record: destroying it for both would free it twice. A record that only timed out stays with
    // its send until messaging_clear.
    void release_results() {
        for (const Result& result : results()) {
            if (result.code != PL_SMS_TIMEOUT && result.code != PL_DIA_SEND_TIMEOUT) {
                pl_destroy_msg(result.record);
            }
        }
    }

private:
    size_t events_before_ = 0;
};

// Runs one send per case and pins the service name, the result code for the peer's status and the
// receiver. Statuses are not read alike: 280 means sent, 486 limited, while a 200 to a group SMS
// and a 100 to a contact both end as failures.
TEST_F(SendingTest, SmsRequestsNameTheirServiceAndReportTheirResult) {
    // The number is in no contact list, yet it gets an id, and the result event must name that id
    // as its receiver.
    const int32_t mobile = uri_to_id("tel:13900000099");
    struct Case {
        const char* name;
        // Long mode turns SendSMS into SendCatSMS for an SMS to oneself, but a group SMS keeps
        // PGSendSMS.
        bool long_sms;
        // Takes the recorder as a plain pointer, so that each case can report to a fresh one and
        // no event of an earlier case is counted.
        std::function<int(void*)> send;
        std::string headers;
        std::string answer;
        int code;
        int32_t receiver;
    } cases[] = {
        {"own id", false,
         [](void* me) { return pl_send_sms(123456789, "hi", EventRecorder::callback, me); },
         "T: " + kOwnUri + "\r\nN: SendSMS\r\n", reply(1, 1, 280), PL_SMS_SENT, 123456789},
        {"self in long mode", true,
         [](void* me) { return pl_send_sms_to_self("hi", EventRecorder::callback, me); },
         "T: " + kOwnUri + "\r\nN: SendCatSMS\r\n", reply(1, 1, 486, "Busy"), PL_SMS_LIMITED,
         123456789},
        {"group in long mode", true,
         [](void* me) { return pl_send_sms(kGroup, "hi", EventRecorder::callback, me); },
         "T: sip:PG4567@pellio.test\r\nN: PGSendSMS\r\n", reply(1, 1, 200), PL_QUN_SMS_FAILED,
         kGroup},
        {"contact, provisional answer", false,
         [](void* me) { return pl_send_sms(kLi, "hi", EventRecorder::callback, me); },
         "T: " + kLiUri + "\r\nN: SendSMS\r\n", reply(1, 1, 100, "Trying"), PL_SMS_FAILED, kLi},
        {"any number", false,
         [](void* me) {
             return pl_send_sms_by_mobile_no("13900000099", "hi", EventRecorder::callback, me);
         },
         "T: tel:13900000099\r\nN: SendSMS\r\n", reply(1, 1, 486, "Limit"), PL_SMS_LIMITED, mobile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventRecorder recorder;
        // The answers in the table are fixed to call 1, CSeq 1, so each case has to start from the
        // same call id.
        reset_call_id();
        pl_set_longsms(c.long_sms ? 1 : 0);
        ASSERT_EQ(c.send(&recorder), 1);
        EXPECT_EQ(peer.next_write(), request_text("M", 1, 1, c.headers, "hi"));
        peer.inject(c.answer);
        const auto result = recorder.wait_for(c.code);
        ASSERT_TRUE(result.has_value());
        auto* record = reinterpret_cast<Msg*>(result->wparam);
        EXPECT_EQ(result->lparam, c.receiver);
        EXPECT_EQ(record->sender, c.receiver);
        EXPECT_STREQ(record->text, "hi");
        pl_destroy_msg(record);
        timer_run_ticks(3000); // the answer ended the time-out too
        sync_with_network();
        // Compares the whole list: a second event, such as a time-out after the answer, would fail
        // the case.
        EXPECT_EQ(recorder.codes(), std::vector<int>{c.code});
    }
}

// Each call must return 0 and leave nothing behind. No callback is given, so the proof is silence
// on the connection and among the system events, even after twice the time-out has run.
TEST_F(SendingTest, UnusableArgumentsSendNothing) {
    EXPECT_EQ(pl_send_sms(kLi, "", nullptr, nullptr), 0);
    EXPECT_EQ(pl_send_sms(kLi, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pl_send_sms(0, "hi", nullptr, nullptr), 0);
    EXPECT_EQ(pl_send_sms(100000099, "hi", nullptr, nullptr), 0); // no such contact
    EXPECT_EQ(pl_send_sms_to_self("", nullptr, nullptr), 0);
    EXPECT_EQ(pl_send_sms_by_mobile_no(nullptr, "hi", nullptr, nullptr), 0);
    EXPECT_EQ(pl_send_sms_by_mobile_no("139", nullptr, nullptr, nullptr), 0);
    // A line break would smuggle a header of its own into the request.
    EXPECT_EQ(pl_send_sms_by_mobile_no("139\r\nN: PGSendSMS", "hi", nullptr, nullptr), 0);
    // This number is a contact from the set-up, but a chat text cannot go to a tel address.
    EXPECT_EQ(pl_dialog_send(uri_to_id("tel:15812345678"), "hi", nullptr, nullptr), 0);
    EXPECT_EQ(pl_dialog_send(0, "hi", nullptr, nullptr), 0);
    EXPECT_EQ(pl_dialog_send(kLi, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ps_dialog_send(kLi, nullptr), 0);
    // A text that could never be written is refused, not accepted and lost.
    const std::string huge(kTextFormatLimit, 'x');
    EXPECT_EQ(pl_send_sms(kLi, huge.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(pl_send_sms_to_self(huge.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(pl_dialog_send(kLi, huge.c_str(), nullptr, nullptr), 0);   // would be delayed
    EXPECT_EQ(pl_dialog_send(kWang, huge.c_str(), nullptr, nullptr), 0); // would be stored
    timer_run_ticks(6000);
    // Silence can only be shown by waiting, so a passing run spends the whole 100 ms here.
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    EXPECT_EQ(new_system_events(), 0u);
}

TEST_F(SendingTest, ATimedOutSendGetsItsLateResultWithTheSameRecord) {
    ASSERT_EQ(pl_send_sms(kLi, "sms", EventRecorder::callback, &command), 1);
    ASSERT_NE(peer.next_message(), nullptr);
    // A new call, so its id is 2. Its CSeq is 2 as well, because a stored message starts its call
    // at 2 and not at 1; the reply below depends on both.
    ASSERT_EQ(pl_dialog_send(kWang, "chat", EventRecorder::callback, &command), 1);
    ASSERT_NE(peer.next_message(), nullptr);
    // One tick short of the 3000 at which a send times out, to pin the exact moment.
    timer_run_ticks(2999);
    EXPECT_TRUE(command.events().empty());
    timer_run_ticks(1); // both are due on the same tick
    peer.inject(reply(1, 1, 280));
    peer.inject(reply(2, 2, 200));
    ASSERT_TRUE(command.wait_for(PL_DIA_SEND_OK).has_value());
    ASSERT_TRUE(command.wait_for(PL_SMS_SENT).has_value());
    peer.inject(reply(2, 2, 200)); // a repeated answer finds nothing waiting
    sync_with_network();
    const auto all = results();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].code, PL_SMS_TIMEOUT);
    EXPECT_EQ(all[1].code, PL_DIA_SEND_TIMEOUT);
    EXPECT_EQ(all[2].code, PL_SMS_SENT);
    // The same pointer comes twice, first lent and then handed over. An application that freed it
    // at the time-out would hold a dead record here.
    EXPECT_EQ(all[2].record, all[0].record);
    EXPECT_EQ(all[3].code, PL_DIA_SEND_OK);
    EXPECT_EQ(all[3].record, all[1].record);
    EXPECT_EQ(all[3].text, "chat");
    release_results();
}

// pl_terminate is safe from a callback: the record a time-out event lends
// stays readable until the callback returns, and no event comes after
// pl_terminate returned (here two contacts change at once).
struct Terminator {
    explicit Terminator(int code) : terminate_on(code) {}
    int terminate_on;
    bool terminated = false;
    std::string text_after;
    int events_after = 0;
    // The flag is set only after pl_terminate returned, so events raised during that call are not
    // counted, while any later one is, whatever its code. The record is read after the termination
    // on purpose, to show that it is still alive.
    static void callback(int code, intptr_t wparam, intptr_t, void* data) {
        auto* self = static_cast<Terminator*>(data);
        if (self->terminated) {
            ++self->events_after;
            return;
        }
        if (code != self->terminate_on) {
            return;
        }
        pl_terminate();
        self->terminated = true;
        // Only for this code is wparam taken for a Msg; the contact change test stops here.
        if (code == PL_SMS_TIMEOUT) {
            const auto* record = reinterpret_cast<const Msg*>(wparam);
            self->text_after = record->text != nullptr ? record->text : "";
        }
    }
};

TEST_F(SendingTest, TerminatingFromATimeOutCallbackFreesNothingItHolds) {
    Terminator on_timeout(PL_SMS_TIMEOUT);
    ASSERT_EQ(pl_send_sms(kLi, "lent", Terminator::callback, &on_timeout), 1);
    ASSERT_NE(peer.next_message(), nullptr);
    // The callback has run by the time this returns, so the checks can follow at once. They look
    // at the copied text, not at the record.
    timer_run_ticks(3000);
    EXPECT_TRUE(on_timeout.terminated);
    EXPECT_EQ(on_timeout.text_after, "lent");
}

TEST_F(SendingTest, TerminatingFromACallbackEndsTheEventsStillToCome) {
    Terminator on_change(PL_BUDDY_CHANGED);
    pl_set_system_msg_cb(Terminator::callback, &on_change);
    // Li goes from 400 to 100 and Wang from nothing to 400, so one document holds two changes. The
    // first ends the core from within the callback, and the second must then stay silent.
    xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                        "\"><basic value=\"100\" /></presence><presence uri=\"" + kWangUri +
                        "\"><basic value=\"400\" /></presence></event></events>")
                           .c_str());
    EXPECT_TRUE(on_change.terminated);
    EXPECT_EQ(on_change.events_after, 0);
    // on_change is a local that dies with this test, so the fixture's recorder takes its place
    // before TearDown can raise an event.
    pl_set_system_msg_cb(EventRecorder::callback, &events);
}

// The connection goes before the answers come, and the login comes back:
// what was in flight goes again byte for byte (its call id and CSeq too), in
// its order, before a text handed in meanwhile; each then ends in its
// answer, none failed at the drop.
TEST_F(SendingTest, WhatALostConnectionTookGoesAgainTheSameAndInOrder) {
    // Stands in for a dropped connection: the timers and pending transactions go, the texts are
    // held, and the account is no longer registered. From here on a text waits until
    // chat_login_resumed().
    const auto lose_connection = [] {
        timer_clear_all(); // as the relogin does
        messaging_hold();
        transaction_clear_all();
        model_store(&user_record()->registered, 0);
    };
    ASSERT_EQ(pl_dialog_send(kWang, "first", EventRecorder::callback, &command), 1);
    // Kept as raw text, since the repeat must equal it in every byte.
    const auto first = peer.next_write();
    ASSERT_EQ(pl_send_sms(kLi, "second", EventRecorder::callback, &command), 1);
    const auto second = peer.next_write();
    ASSERT_EQ(pl_dialog_send(kWang, "third", EventRecorder::callback, &command), 1);
    const auto third = peer.next_write();
    ASSERT_TRUE(first && second && third);
    lose_connection();
    ASSERT_EQ(pl_send_sms(kLi, "typed meanwhile", EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    timer_run_ticks(2000); // within the time-outs
    EXPECT_TRUE(command.events().empty());

    // Registered again, the login not yet done: a new text still waits.
    model_store(&user_record()->registered, 1);
    ASSERT_EQ(pl_send_sms(kLi, "typed after registering", EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    // This call, not the registered flag, lets the held texts go: first those already sent once,
    // then the two that never left.
    chat_login_resumed();
    EXPECT_EQ(peer.next_write(), first);
    EXPECT_EQ(peer.next_write(), second);
    EXPECT_EQ(peer.next_write(), third);
    Message meanwhile = peer.next_message();
    ASSERT_NE(meanwhile, nullptr);
    EXPECT_STREQ(meanwhile->body, "typed meanwhile");
    Message after = peer.next_message();
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after->body, "typed after registering");
    // next_write gave only the text, so it is parsed again to learn the call id and CSeq that the
    // answers must name.
    Message first_again(sipc_parse(first->c_str()));
    Message second_again(sipc_parse(second->c_str()));
    Message third_again(sipc_parse(third->c_str()));
    ASSERT_TRUE(first_again && second_again && third_again);
    peer.inject(reply(first_again->call_id, first_again->cseq, 200));
    peer.inject(reply(second_again->call_id, second_again->cseq, 280));
    peer.inject(reply(third_again->call_id, third_again->cseq, 200));
    peer.inject(reply(meanwhile->call_id, meanwhile->cseq, 280));
    peer.inject(reply(after->call_id, after->cseq, 280));
    // Returns at the first of the three sent SMS; the sync after it makes sure that the remaining
    // answers are handled before the list is compared.
    ASSERT_TRUE(command.wait_for(PL_SMS_SENT).has_value());
    sync_with_network();
    std::vector<std::pair<int, std::string>> ends;
    for (const Result& result : results()) {
        ends.emplace_back(result.code, result.text);
    }
    EXPECT_EQ(ends,
              (std::vector<std::pair<int, std::string>>{{PL_DIA_SEND_OK, "first"},
                                                        {PL_SMS_SENT, "second"},
                                                        {PL_DIA_SEND_OK, "third"},
                                                        {PL_SMS_SENT, "typed meanwhile"},
                                                        {PL_SMS_SENT, "typed after registering"}}));
    release_results();

    // A login that does not come back within the time-out: the text failed.
    ASSERT_EQ(pl_dialog_send(kWang, "lost", EventRecorder::callback, &command), 1);
    ASSERT_TRUE(peer.next_write().has_value());
    lose_connection();
    timer_run_ticks(kSendTimeoutTicks);
    // A held text ends in a failure and not in a time-out, as it has no answer left to come. The
    // record is therefore final and is destroyed here. results() is avoided because the earlier
    // records are already released.
    const auto failed = command.wait_for(PL_DIA_SEND_FAIL);
    ASSERT_TRUE(failed.has_value());
    EXPECT_STREQ(reinterpret_cast<Msg*>(failed->wparam)->text, "lost");
    pl_destroy_msg(reinterpret_cast<Msg*>(failed->wparam));
    model_store(&user_record()->registered, 1);
    // The failed text must not go out now: its sender was told that it was lost.
    chat_login_resumed();
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
}

// However many wait, every send ends in its own result: far more than the
// timer table once held time out together, on the same tick.
TEST_F(SendingTest, EverySendOfAFloodTimesOut) {
    constexpr int kSends = 600;
    for (int i = 0; i < kSends; ++i) {
        // The text is the send's own number, which lets each result be traced to one send: a
        // repeated number shows as already seen, a missing one in the count.
        ASSERT_EQ(pl_send_sms_by_mobile_no("13900000099", std::to_string(i).c_str(),
                                           EventRecorder::callback, &command),
                  1)
            << i;
    }
    timer_run_ticks(2999);
    EXPECT_TRUE(command.events().empty());
    timer_run_ticks(1);
    std::vector<bool> seen(kSends, false);
    for (const Result& result : results()) {
        EXPECT_EQ(result.code, PL_SMS_TIMEOUT);
        const int index = std::stoi(result.text);
        EXPECT_FALSE(seen.at(index)) << index;
        seen.at(index) = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kSends);
    messaging_clear(false); // the records stay with their sends until then
}

// The number may belong to nobody who answers: the SMS still ends in a result.
TEST_F(SendingTest, AnSmsToAnyNumberTimesOutToo) {
    ASSERT_EQ(pl_send_sms_by_mobile_no("13900000099", "anyone?", EventRecorder::callback, &command),
              1);
    ASSERT_NE(peer.next_message(), nullptr);
    timer_run_ticks(3000);
    const auto all = results();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].code, PL_SMS_TIMEOUT);
    EXPECT_EQ(all[0].text, "anyone?");
}

// The first stored message opens call 1 with CSeq 2, and the second goes on in the same call with
// CSeq 3. Only the first carries the N header.
TEST_F(SendingTest, AStoredMessageOpensTheCallTheNextMessagesFollow) {
    pl_set_longsms(1);
    ASSERT_EQ(pl_dialog_send(kWang, "first", EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(),
              request_text("M", 1, 2, "T: " + kWangUri + "\r\n" + kChatHeaders + "N: CatMsg\r\n",
                           "first"));
    ASSERT_EQ(pl_dialog_send(kWang, "second", EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(),
              request_text("M", 1, 3, "T: " + kWangUri + "\r\n" + kChatHeaders, "second"));
    // Answered in reverse order, to show that an answer finds its send by CSeq and that results
    // come in the order of the answers.
    peer.inject(reply(1, 3, 280, "Stored"));
    peer.inject(reply(1, 2, 202, "ok")); // the reason phrase decides
    ASSERT_TRUE(command.wait_for(PL_DIA_SEND_OK).has_value());
    sync_with_network();
    const auto all = results();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, "second");
    EXPECT_EQ(all[1].text, "first");
    EXPECT_EQ(all[1].code, PL_DIA_SEND_OK);
    EXPECT_EQ(all[1].receiver, kWang);
    release_results();
}

// Follows a dialog through its life: the invitation, the texts held until it is accepted, a direct
// send inside it, and its loss, which starts a new invitation under another call id.
TEST_F(SendingTest, AnOnlineContactIsInvitedAndTheMessageFollowsInTheDialog) {
    ASSERT_EQ(pl_dialog_send(kLi, "hello", EventRecorder::callback, &command), 1);
    Message invite = peer.next_message();
    ASSERT_NE(invite, nullptr);
    EXPECT_STREQ(invite->method, "I");
    // Texts given meanwhile wait for the dialog and follow it at once, in order.
    ASSERT_EQ(pl_dialog_send(kLi, "there", EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    peer.inject(ScriptedPeer::response_to(*invite, 200));
    ASSERT_NE(peer.next_message(), nullptr); // the ACK
    const int call = invite->call_id;
    // The texts go on in the invitation's call, so its id is reused and they take CSeq 2 and 3.
    EXPECT_EQ(peer.next_write(),
              request_text("M", call, 2, "T: " + kLiUri + "\r\n" + kChatHeaders, "hello"));
    EXPECT_EQ(peer.next_write(),
              request_text("M", call, 3, "T: " + kLiUri + "\r\n" + kChatHeaders, "there"));
    // 300 ticks is the interval at which a delayed text is looked at again. A timer left over
    // would send the same text a second time here.
    timer_run_ticks(300); // their timers went with them
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    // Inside the open dialog the next message goes at once; the service lost
    // the dialog (481): that message failed and a new invitation goes out.
    ASSERT_EQ(pl_dialog_send(kLi, "again", EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(),
              request_text("M", call, 4, "T: " + kLiUri + "\r\n" + kChatHeaders, "again"));
    peer.inject(reply(call, 2, 200));
    peer.inject(reply(call, 3, 200));
    peer.inject(reply(call, 4, 481, "Call Leg Does Not Exist"));
    Message reinvite = peer.next_message();
    ASSERT_NE(reinvite, nullptr);
    EXPECT_STREQ(reinvite->method, "I");
    EXPECT_NE(reinvite->call_id, call);
    const auto all = results();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].code, PL_DIA_SEND_OK);
    EXPECT_EQ(all[0].text, "hello");
    EXPECT_EQ(all[1].text, "there");
    EXPECT_EQ(all[2].code, PL_DIA_SEND_FAIL);
    EXPECT_EQ(all[2].text, "again");
    // The new invitation has no answer yet, so the dialog is pending and not open.
    EXPECT_EQ(dialog_state(kLi), DialogState::Pending);
    release_results();
}

TEST_F(SendingTest, AMessageWhoseDialogWentStillGetsItsAnswer) {
    pl_set_longsms(0);
    ASSERT_EQ(pl_dialog_send(kWang, "stored", EventRecorder::callback, &command), 1);
    Message stored = peer.next_message();
    ASSERT_NE(stored, nullptr);
    dialog_remove_by_contact(kWang); // as when Wang's presence says offline again
    // The send waits on its own call id and CSeq, so its answer still finds it although the dialog
    // is gone.
    peer.inject(reply(stored->call_id, stored->cseq, 200));
    ASSERT_TRUE(command.wait_for(PL_DIA_SEND_OK).has_value());
    EXPECT_EQ(results().size(), 1u);
    release_results();
}

TEST_F(SendingTest, ADelayedSendFollowsTheContact) {
    // Li leaves while the invitation is unanswered: the text is stored instead.
    ASSERT_EQ(pl_dialog_send(kLi, "later", EventRecorder::callback, &command), 1);
    ASSERT_NE(peer.next_message(), nullptr); // the invitation
    xml_paser_presence(("<events><event type=\"PresenceChanged\"><presence uri=\"" + kLiUri +
                        "\"><basic value=\"0\" /></presence></event></events>")
                           .c_str());
    // The delayed text looks at the contact again on this tick, finds it offline and goes out as a
    // stored message, with CSeq 2 as such a message has.
    timer_run_ticks(300);
    Message stored = peer.next_message();
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->method, "M");
    EXPECT_EQ(stored->cseq, 2);
    EXPECT_STREQ(stored->body, "later");
    EXPECT_TRUE(command.events().empty());
}

TEST_F(SendingTest, ADialogThatNeverOpensFailsTheTextAfterThirtySeconds) {
    ASSERT_EQ(pl_dialog_send(kLi, "waiting", EventRecorder::callback, &command), 1);
    ASSERT_NE(peer.next_message(), nullptr);
    // Nine firings make 9 x 300 = 2700 ticks, still without a result; the tenth, at 3000, gives
    // the text up.
    for (int firing = 0; firing < 9; ++firing) {
        timer_run_ticks(300);
    }
    EXPECT_TRUE(command.events().empty());
    timer_run_ticks(300);
    const auto all = results();
    ASSERT_EQ(all.size(), 1u);
    // A failure and not a time-out: the text never went out, so no late answer can follow.
    EXPECT_EQ(all[0].code, PL_DIA_SEND_FAIL);
    EXPECT_EQ(all[0].text, "waiting");
    EXPECT_EQ(all[0].receiver, kLi);
    timer_run_ticks(3000);
    EXPECT_EQ(results().size(), 1u);
    release_results();
}

TEST_F(SendingTest, EveryWaitingTextFailsOnceWhenTheSessionEnds) {
    ASSERT_EQ(pl_send_sms(kLi, "sms", EventRecorder::callback, &command), 1);
    ASSERT_EQ(pl_dialog_send(kWang, "stored", EventRecorder::callback, &command), 1);
    ASSERT_EQ(pl_dialog_send(kLi, "delayed", EventRecorder::callback, &command), 1);
    timer_run_ticks(3000); // two time-outs first: their records stay with the sends
    // With true, the sends still waiting are reported as failed, including those that had already
    // timed out.
    messaging_clear(true);
    transaction_clear_all();
    timer_run_ticks(6000);
    std::vector<std::string> seen;
    for (const Result& result : results()) {
        seen.push_back(std::to_string(result.code) + " " + result.text);
    }
    std::sort(seen.begin(), seen.end());
    // The sms and the stored text appear twice, once for the time-out and once for the failure
    // that ends them. The delayed one never went out and has only its failure, 53. The list was
    // sorted because the order of the failures is not part of the promise.
    EXPECT_EQ(seen, (std::vector<std::string>{"33 sms", "34 sms", "53 delayed", "53 stored",
                                              "54 stored"}));
    EXPECT_EQ(dialog_state(kWang), DialogState::None);
    release_results();
}

TEST_F(SendingTest, SynchronousSendsWaitForTheirResult) {
    int sent = -1;
    // The call blocks until its result is there, so it runs in a thread of its own while this one
    // plays the peer. sent is read only after the join.
    std::thread sender([&] { sent = ps_dialog_send(kWang, "sync"); });
    Message request = peer.next_message();
    ASSERT_NE(request, nullptr);
    peer.inject(ScriptedPeer::response_to(*request, 200));
    sender.join();
    EXPECT_EQ(sent, 1);

    std::thread timed_out([&] { sent = ps_send_sms(kLi, "sync"); });
    request = peer.next_message();
    ASSERT_NE(request, nullptr);
    // The request has to be seen first: ticks run before the send had started would pass it by.
    // The time-out then ends the wait with 0.
    timer_run_ticks(3000);
    timed_out.join();
    EXPECT_EQ(sent, 0);
    // The late result comes after the wait: its record is released all the same.
    peer.inject(ScriptedPeer::response_to(*request, 280));
    sync_with_network();
    EXPECT_EQ(new_system_events(), 0u); // the private callback took every result
}

// The token a callback receives must outlive its wait without harm, since a late result may come
// when the SyncWait is already destroyed.
TEST(SyncWait, AResultAfterTheWaitGaveUpWritesNowhere) {
    void* token = nullptr;
    {
        SyncWait wait{PL_DIA_SEND_OK};
        token = wait.token();
        sync_wait_callback(PL_DIA_SEND_TIMEOUT, 0, 0, token); // not a final code
        // The time-out code did not end the wait, so it runs out by itself and returns 0.
        EXPECT_EQ(wait.wait(1), 0);
    }
    sync_wait_callback(PL_DIA_SEND_OK, 0, 0, token); // the wait is gone
    SyncWait next{PL_DIA_SEND_OK};
    // If the token were used again, a late result of the old send would end the wait of a new one.
    EXPECT_NE(next.token(), token);
    std::thread late([&] { sync_wait_callback(PL_DIA_SEND_OK, 0, 0, next.token()); });
    EXPECT_EQ(next.wait(300), PL_DIA_SEND_OK);
    late.join();
}

} // namespace
