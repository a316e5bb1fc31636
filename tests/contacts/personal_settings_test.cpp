/*
 * Changes the own state, profile texts and SMS refusal and asks for the score, checking request
 * bodies and what the record holds after the reply. A change counts only once a 200 confirms it; a
 * refusal leaves the old value and reports a failure. next_body() takes the request off the peer
 * and can hand it to the test, which needs it to build a matching reply. Time-outs advance by
 * timer_run_ticks(), not by the clock.
 */
#include "contacts/personal_info_xml.h"
#include "contacts/personal_settings.h"
#include "net/server_config.h"
#include "support/core_fixture.h"

#include <gtest/gtest.h>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

class PersonalSettingsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The seeded texts tell a confirmed change from a cleared or refused one, and make sure a
        // profile exists before one is read.
        xml_paser_PersonalInfo(
            "<results><personal nickname=\"old\" impresa=\"old words\" /></results>");
    }
    void TearDown() override {
        pl_set_login_status(-1);
        CoreTest::TearDown();
    }
    // The body of the next request the core wrote, checking its N header.
    std::string next_body(const char* command_name, Message* request = nullptr) {
        Message written = peer.next_message();
        EXPECT_NE(written, nullptr);
        // EXPECT_NE does not leave the function, and ASSERT cannot be used where a value is
        // returned, so null is stopped by hand before it is read.
        if (written == nullptr) {
            return "";
        }
        EXPECT_STREQ(sipc_get_header(written.get(), "N"), command_name);
        // The body is copied first, because the message that owns it may be moved out to the
        // caller. A missing body reads as empty text.
        std::string body = written->body != nullptr ? written->body : "";
        if (request != nullptr) {
            *request = std::move(written);
        }
        return body;
    }
};

TEST_F(PersonalSettingsTest, StateChangesAreConfirmedBeforeTheyCount) {
    Message request;
    // 0 comes back although the request goes out; the outcome arrives later as an event. The text
    // argument does not appear in the body.
    EXPECT_EQ(pl_set_user_state(69, "ignored", EventRecorder::callback, &command), 0);
    EXPECT_EQ(next_body("SetPresence", &request),
              "<args><presence><basic value=\"300\" /></presence></args>");
    EXPECT_EQ(pl_get_user_state(), 68);
    peer.inject(ScriptedPeer::response_to(*request, 200));
    const auto set = command.wait_for(PL_STATE_SET);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->wparam, 69);
    EXPECT_EQ(pl_get_user_state(), 69);
    EXPECT_EQ(server_config().login_presence, 69);

    // State 99 goes out as 400, as 69 went out as 300: the values on the wire differ from the
    // local ones, and the record keeps the local one.
    pl_set_user_state(99, nullptr, nullptr, nullptr); // no callback: the system callback hears it
    EXPECT_EQ(next_body("SetPresence", &request),
              "<args><presence><basic value=\"400\" /></presence></args>");
    peer.inject(ScriptedPeer::response_to(*request, 200));
    ASSERT_TRUE(events.wait_for(PL_STATE_SET).has_value());
    EXPECT_EQ(pl_get_user_state(), 99);

    pl_set_user_state(67, nullptr, EventRecorder::callback, &command);
    next_body("SetPresence", &request);
    peer.inject(ScriptedPeer::response_to(*request, 500));
    const auto failed = command.wait_for(PL_STATE_SET_FAILED);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->wparam, 67);
    EXPECT_EQ(pl_get_user_state(), 99);
    // 3000 ticks are twice the limit of 1500 used in the next test, so a timer left running would
    // fire here.
    timer_run_ticks(3000);
    EXPECT_EQ(command.count(PL_STATE_SET_TIMEOUT), 0); // answered in time: no time-out
}

TEST_F(PersonalSettingsTest, AnUnansweredStateChangeTimesOutAndALateReplyStillCounts) {
    Message request;
    pl_set_user_state(70, nullptr, EventRecorder::callback, &command);
    next_body("SetPresence", &request);
    timer_run_ticks(1499);
    EXPECT_EQ(command.count(PL_STATE_SET_TIMEOUT), 0);
    timer_run_ticks(1);
    const auto timed_out = command.wait_for(PL_STATE_SET_TIMEOUT, 0ms);
    ASSERT_TRUE(timed_out.has_value());
    EXPECT_EQ(timed_out->wparam, 70);
    // The time-out only reports and leaves the transaction open, so the 200 still finds it and
    // sets the state.
    peer.inject(ScriptedPeer::response_to(*request, 200));
    ASSERT_TRUE(command.wait_for(PL_STATE_SET).has_value());
    EXPECT_EQ(pl_get_user_state(), 70);
}

TEST_F(PersonalSettingsTest, ImpresaAndNicknameBodiesAndLengthCuts) {
    pl_set_user_impresa(nullptr, nullptr, nullptr);
    EXPECT_EQ(next_body("SetPersonalInfo"), "<args><personal impresa=\"\" /></args>");
    pl_set_user_impresa("a<b & \"c\"", nullptr, nullptr);
    EXPECT_EQ(next_body("SetPersonalInfo"),
              "<args><personal impresa=\"a&lt;b &amp; &quot;c&quot;\" /></args>");
    pl_set_user_impresa(std::string(300, 'i').c_str(), nullptr, nullptr);
    EXPECT_EQ(next_body("SetPersonalInfo"),
              "<args><personal impresa=\"" + std::string(256, 'i') + "\" /></args>");
    // A nickname of 100 bytes goes out whole, yet one of 300 is cut to 64, so the length that sets
    // off a cut is not the length it leaves.
    pl_set_user_nickname(std::string(100, 'n').c_str(), nullptr, nullptr);
    EXPECT_EQ(next_body("SetPersonalInfo"),
              "<args><personal nickname=\"" + std::string(100, 'n') + "\" /></args>");
    pl_set_user_nickname(std::string(300, 'n').c_str(), nullptr, nullptr);
    EXPECT_EQ(next_body("SetPersonalInfo"),
              "<args><personal nickname=\"" + std::string(64, 'n') + "\" /></args>");
    // A cut never splits a character: 100 three-byte characters become 21.
    std::string chinese;
    // Each character takes three bytes, so 300 bytes meet the limit of 64: 21 characters fill 63
    // and the 22nd would end at 66.
    for (int i = 0; i < 100; ++i) {
        chinese += "中";
    }
    pl_set_user_nickname(chinese.c_str(), nullptr, nullptr);
    EXPECT_EQ(next_body("SetPersonalInfo"),
              "<args><personal nickname=\"" + chinese.substr(0, 63) + "\" /></args>");
    // "ab中" is five bytes: a limit of 3 falls inside the last character and drops it, a limit of 5
    // keeps it.
    EXPECT_EQ(cut_utf8("ab中", 3), "ab");
    EXPECT_EQ(cut_utf8("ab中", 5), "ab中");
}

TEST_F(PersonalSettingsTest, ConfirmedProfileTextsAreReadBack) {
    Message request;
    pl_set_user_impresa("new words", EventRecorder::callback, &command);
    next_body("SetPersonalInfo", &request);
    // The reply differs from the request by one "!", which shows that the server's text is stored,
    // not the one sent.
    peer.inject(ScriptedPeer::response_to(
        *request, 200, "<results><personal impresa=\"new words!\" /></results>"));
    ASSERT_TRUE(command.wait_for(PL_IMPRESA_SET).has_value());
    EXPECT_STREQ(pl_data_get_PersonalInfo()->impresa, "new words!");

    pl_set_user_nickname("Lei", EventRecorder::callback, &command);
    next_body("SetPersonalInfo", &request);
    peer.inject(ScriptedPeer::response_to(*request, 200, "<results><personal /></results>"));
    ASSERT_TRUE(command.wait_for(PL_NICKNAME_SET).has_value());
    EXPECT_EQ(pl_data_get_PersonalInfo()->nickname, nullptr); // a reply without it clears it

    pl_set_user_impresa("refused", EventRecorder::callback, &command);
    next_body("SetPersonalInfo", &request);
    peer.inject(ScriptedPeer::response_to(*request, 403));
    ASSERT_TRUE(command.wait_for(PL_IMPRESA_SET_FAILED).has_value());
    EXPECT_STREQ(pl_data_get_PersonalInfo()->impresa, "new words!");
}

TEST_F(PersonalSettingsTest, RefuseSmsDays) {
    Message request;
    pl_set_user_refuse_sms_day(3, EventRecorder::callback, &command);
    EXPECT_EQ(next_body("SetPresence", &request),
              "<args><presence><extended type=\"sms\">3.00:00:00</extended></presence></args>");
    peer.inject(ScriptedPeer::response_to(
        *request, 200,
        "<results><presence><extended type=\"sms\">3.00:00:00</extended></presence></results>"));
    const auto set = command.wait_for(PL_REFUSE_SMS_SET);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->wparam, 3);
    EXPECT_EQ(pl_get_user_refuse_sms_day(), 3);
    // Zero leaves out the day part, so the text is "00:00:00" and not "0.00:00:00".
    pl_set_user_refuse_sms_day(0, EventRecorder::callback, &command);
    EXPECT_EQ(next_body("SetPresence", &request),
              "<args><presence><extended type=\"sms\">00:00:00</extended></presence></args>");
    peer.inject(ScriptedPeer::response_to(*request, 486));
    ASSERT_TRUE(command.wait_for(PL_REFUSE_SMS_SET_FAILED).has_value());
    EXPECT_EQ(pl_get_user_refuse_sms_day(), 3);
}

TEST_F(PersonalSettingsTest, TheScoreIsAskedForWhileUnknown) {
    // -1 means not known yet. The first call sends the question and returns at once; the second
    // finds it pending and sends nothing.
    EXPECT_EQ(pl_get_usr_score(), -1);
    EXPECT_EQ(pl_get_usr_score(), -1); // one question at a time
    Message request;
    EXPECT_EQ(next_body("GetScore", &request), "");
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    // A reply without a score stores 0, which ends the unknown state.
    peer.inject(ScriptedPeer::response_to(*request, 200, "<results><other /></results>"));
    sync_with_network();
    EXPECT_EQ(pl_get_usr_score(), 0);
    model_store(&user_record()->score, -1);
    pl_get_usr_score();
    next_body("GetScore", &request);
    peer.inject(
        ScriptedPeer::response_to(*request, 200, "<results><score value=\"1234\" /></results>"));
    sync_with_network();
    EXPECT_EQ(pl_get_usr_score(), 1234);

    // A question dropped unanswered (relogin, logout) does not stop the next one.
    model_store(&user_record()->score, -1);
    pl_get_usr_score();
    next_body("GetScore", &request);
    // The transaction goes without a reply, so a pending mark that only a reply could clear would
    // block the question for good.
    transaction_clear_all();
    EXPECT_EQ(pl_get_usr_score(), -1);
    EXPECT_EQ(next_body("GetScore", &request), "");
}

} // namespace
