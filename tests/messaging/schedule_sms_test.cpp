/*
 * Plays the service's part towards the scheduled SMS commands: a test makes a call, reads the
 * request it wrote, injects an answer and then checks the event, the list and the entries in it.
 * The fixture first loads two contacts, so that receiver URIs can be matched to names. It keeps
 * the request last read, and the answer is built from that, so reading and answering must
 * alternate.
 */
#include "contacts/model_fixture.h"
#include "messaging/schedule_sms.h"
#include "support/core_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

constexpr int32_t kLi = 100000001;
constexpr int32_t kHan = 100000002;

class ScheduleSmsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        answer_contact_list(
            200, contact_document("<b uri=\"sip:100000001@pellio.test\" local-name=\"Li\" />"
                                  "<b uri=\"sip:100000002@pellio.test\" local-name=\"Han\" />"));
        reset_call_id();
    }
    // Keeps the request in last_, which answer() dereferences, so answer() may only follow a call
    // that found one. With no request the text "(nothing)" makes the caller's comparison fail
    // readably, and a request without a body gives "".
    std::string next_body(const char* command) {
        last_ = peer.next_message();
        if (last_ == nullptr) {
            return "(nothing)";
        }
        EXPECT_STREQ(sipc_get_header(last_.get(), "N"), command);
        return last_->body != nullptr ? last_->body : "";
    }
    void answer(int status, const std::string& body = "") {
        peer.inject(ScriptedPeer::response_to(*last_, status, body));
    }
    std::vector<int32_t> ids() {
        std::vector<int32_t> result;
        for (SList* node = pl_data_get_smlist(); node != nullptr; node = node->next) {
            result.push_back(static_cast<ScheduleSms*>(node->data)->id);
        }
        return result;
    }
    // Both contacts as a receivers list (the model's own records).
    SList* both() {
        // The caller releases the nodes with slist_free; the accounts stay with the model.
        return slist_append(slist_append(nullptr, pl_get_account_by_id(kLi)),
                            pl_get_account_by_id(kHan));
    }

    Message last_;
};

TEST_F(ScheduleSmsTest, TheListAndThenItsDetailsAreLoaded) {
    schedule_sms_load(EventRecorder::callback, &command);
    EXPECT_EQ(next_body("SSGetScheduleSmsList"), "<args><schedule-sms-list version=\"\"/></args>");
    // The entry with id 0 is dropped: the request for details below names 5 and 9 only.
    answer(200, "<results><schedule-sms-list><schedule-sms id=\"5\" version=\"1\" />"
                "<schedule-sms id=\"0\" /><schedule-sms id=\"9\" version=\"2\" />"
                "</schedule-sms-list></results>");
    EXPECT_EQ(next_body("SSGetScheduleSms"),
              "<args><schedule-sms-list><schedule-sms id=\"5\" /><schedule-sms id=\"9\" />"
              "</schedule-sms-list></args>");
    // Details come for 9 alone, yet 5 stays in the list. For 9 the version goes from 2 to 3 and
    // the two message parts are joined as they stand, "Merry " and "Christmas".
    answer(200,
           "<results><schedule-sms-list><schedule-sms id=\"9\" version=\"3\" "
           "send-time=\"2026-12-24 08:00:00\"><message>Merry </message>"
           "<message>Christmas</message><receivers><receiver uri=\"sip:100000002@pellio.test\" "
           "/><receiver uri=\"sip:100000099@pellio.test\" /></receivers></schedule-sms>"
           "</schedule-sms-list></results>");
    ASSERT_TRUE(command.wait_for(PL_SCHEDULE_SMS_LIST_LOADED).has_value());
    EXPECT_EQ(ids(), (std::vector<int32_t>{5, 9}));
    const ScheduleSms* entry = pl_get_schedulesms_by_id(9);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->version, 3);
    EXPECT_STREQ(entry->send_time, "2026-12-24 08:00:00");
    EXPECT_STREQ(entry->message, "Merry Christmas");
    char* names = pl_covert_schedule_receiver_to_string(entry->receivers);
    EXPECT_STREQ(names, "Han:"); // the unknown receiver is left out
    free(names);

    schedule_sms_load(EventRecorder::callback, &command);
    next_body("SSGetScheduleSmsList");
    // An empty list is a complete result: the event comes without any answer to a request for
    // details, and the old entries go.
    answer(200, "<results><schedule-sms-list /></results>"); // nothing scheduled any more
    sync_with_network();
    // The first load recorded this code already, so only the count shows the second.
    EXPECT_EQ(command.count(PL_SCHEDULE_SMS_LIST_LOADED), 2);
    EXPECT_EQ(pl_data_get_smlist(), nullptr);
    schedule_sms_load(EventRecorder::callback, &command);
    next_body("SSGetScheduleSmsList");
    answer(500);
    ASSERT_TRUE(command.wait_for(PL_SCHEDULE_SMS_LIST_FAILED).has_value());
}

TEST_F(ScheduleSmsTest, EntriesAreCreatedOnceAndDeleted) {
    SList* receivers = both();
    // A zeroed account has no URI, so a list holding just this one leaves nobody to send to and is
    // refused like a null list.
    Account nobody{};
    SList* without_uri = slist_append(nullptr, &nobody);
    EXPECT_EQ(pl_set_schedule_sms(without_uri, "x", "t", nullptr, nullptr), 0);
    EXPECT_EQ(pl_set_schedule_sms(nullptr, "x", "t", nullptr, nullptr), 0);
    EXPECT_EQ(pl_delete_schedule_sms(5, nullptr, nullptr), 0); // not in the list
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);

    // Both rounds are answered with id 5. Each reports its own event, but the second must not add
    // a second entry to the list.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(pl_set_schedule_sms(receivers, "a < b", "2026-12-24 08:00:00",
                                      EventRecorder::callback, &command),
                  1);
        EXPECT_EQ(next_body("SSSetScheduleSms"),
                  "<args><schedule-sms send-time=\"2026-12-24 08:00:00\"><message>a &lt; b"
                  "</message><receivers><receiver uri=\"sip:100000001@pellio.test\" />"
                  "<receiver uri=\"sip:100000002@pellio.test\" /></receivers></schedule-sms>"
                  "</args>");
        answer(200, "<results><schedule-sms-list><schedule-sms id=\"5\" /></schedule-sms-list>"
                    "</results>");
        sync_with_network();
    }
    EXPECT_EQ(command.count(PL_SCHEDULE_SMS_SET), 2);
    EXPECT_EQ(ids(), std::vector<int32_t>{5}); // one entry with that id
    // The new entry holds the receivers given to the call, in their order; each name is followed
    // by a colon.
    char* names = pl_covert_schedule_receiver_to_string(pl_get_schedulesms_by_id(5)->receivers);
    EXPECT_STREQ(names, "Li:Han:");
    free(names);

    // The same call returned 0 above, before 5 was in the list. The event carries the deleted id
    // in wparam.
    ASSERT_EQ(pl_delete_schedule_sms(5, EventRecorder::callback, &command), 1);
    EXPECT_EQ(next_body("SSDeleteScheduleSms"),
              "<args><schedule-sms-list><schedule-sms id=\"5\" /></schedule-sms-list></args>");
    answer(200);
    const auto deleted = command.wait_for(PL_SCHEDULE_SMS_DELETED);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->wparam, 5);
    EXPECT_TRUE(ids().empty());
    // The lists still belong to the test after the calls, which is why one receivers list could
    // serve both rounds.
    slist_free(receivers);
    slist_free(without_uri);
}

} // namespace
