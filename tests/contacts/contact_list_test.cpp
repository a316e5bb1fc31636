/*
 * Checks the requests for the own profile and the contact list byte by byte, then feeds replies
 * back and reads the outcome through the model's accessors. Some tests go through the scripted
 * peer, so a reply is matched to a written request; others hand a reply straight to the handler
 * with answer_contact_list(). Partial 188 replies are gathered until a final status arrives, so
 * what one step sends can affect the next.
 */
#include "contacts/contact_list_request.h"
#include "contacts/personal_info_xml.h"
#include "model_fixture.h"
#include "support/core_fixture.h"
#include "support/other_thread.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// The comparison is on raw bytes, so attribute order, the empty version and the space before each
// "/>" all count.
const std::string kPersonalInfoBody =
    "<args><personal attributes=\"all\" /><services version=\"\" attributes=\"all\" />"
    "<config version=\"96\" attributes=\"all\" /><mobile-device attributes=\"all\" /></args>";
const std::string kContactListBody =
    "<args><contacts><buddy-lists /><buddies attributes=\"all\" />"
    "<mobile-buddies attributes=\"all\" /><chat-friends /><blacklist /></contacts></args>";

class ContactListTest : public CoreTest {};

TEST_F(ContactListTest, RequestsAreWrittenByteForByte) {
    ASSERT_EQ(send_get_personal_info(), 1);
    EXPECT_EQ(peer.next_write(),
              request_text("S", 1, 1, "N: GetPersonalInfo\r\n", kPersonalInfoBody));
    ASSERT_EQ(send_get_contact_list(EventRecorder::callback, &command), 1);
    EXPECT_EQ(peer.next_write(),
              request_text("S", 2, 1, "N: GetContactList\r\n", kContactListBody));
}

TEST_F(ContactListTest, PartialRepliesAreJoinedWithTheFinalOne) {
    ASSERT_EQ(send_get_contact_list(EventRecorder::callback, &command), 1);
    Message request = peer.next_message();
    ASSERT_NE(request, nullptr);
    const std::string document =
        contact_document("<b uri=\"sip:100000001@pellio.test\" relation-status=\"1\" />"
                         "<b uri=\"sip:100000002@pellio.test\" relation-status=\"1\" />"
                         "<b uri=\"sip:100000003@pellio.test\" relation-status=\"1\" />");
    // The cuts fall at byte counts and ignore element borders, so no part can be parsed alone.
    // Integer division may drop up to two bytes; the last substr() runs to the end of the document
    // and picks them up.
    const size_t third = document.size() / 3;
    peer.inject(ScriptedPeer::response_to(*request, 188, document.substr(0, third)));
    peer.inject(ScriptedPeer::response_to(*request, 188, document.substr(third, third)));
    peer.inject(ScriptedPeer::response_to(*request, 200, document.substr(2 * third)));
    sync_with_network();
    EXPECT_EQ(command.count(PL_CONTACT_LIST_LOADED), 1);
    EXPECT_EQ(account_ids(), (std::vector<int32_t>{100000001, 100000002, 100000003, 123456789}));
    EXPECT_EQ(events.count(PL_CONTACT_LIST_LOADED), 0); // the command's callback only
    // The 188 replies had to leave the transaction in place for the later parts; the final 200
    // ends it.
    EXPECT_EQ(transaction_find(request->call_id), nullptr);
}

TEST_F(ContactListTest, RefusedOrUnusableRepliesKeepThePreviousList) {
    answer_contact_list(200, contact_document("<b uri=\"sip:100000001@pellio.test\" />"));
    const std::vector<int32_t> before = account_ids();
    EventTarget target{EventRecorder::callback, &command};
    // An empty body, a document cut short, a contacts element without children and plain text:
    // each comes with status 200, so each still reports PL_CONTACT_LIST_LOADED although the
    // accounts stay as they were.
    for (const std::string& body :
         {std::string(""), std::string("<results><contacts>"),
          std::string("<results><contacts /></results>"), std::string("not xml at all <<<")}) {
        answer_contact_list(200, body, &target);
        EXPECT_EQ(account_ids(), before) << body;
    }
    EXPECT_EQ(command.count(PL_CONTACT_LIST_LOADED), 4);
    // The part with 100000009 waits for a final reply. The 500 reports the failure and drops that
    // part, so the account must not turn up here or in the list loaded afterwards.
    answer_contact_list(188, contact_document("<b uri=\"sip:100000009@pellio.test\" />"), &target);
    answer_contact_list(500, "", &target);
    EXPECT_EQ(command.count(PL_CONTACT_LIST_FAILED), 1);
    EXPECT_EQ(account_ids(), before);
    // The discarded part does not leak into the next list.
    answer_contact_list(200, contact_document("<b uri=\"sip:100000002@pellio.test\" />"), &target);
    EXPECT_EQ(account_ids(), (std::vector<int32_t>{100000002, 123456789}));
}

TEST_F(ContactListTest, PartsThatNeverEndAreBounded) {
    EventTarget target{EventRecorder::callback, &command};
    // Each part alone is under the limit of 16 MiB, but two make 18 MiB, so the first is kept
    // quietly and the second brings the failure.
    const std::string nine_mib(9 * 1024 * 1024, ' ');
    answer_contact_list(188, nine_mib, &target);
    EXPECT_EQ(command.count(PL_CONTACT_LIST_FAILED), 0);
    answer_contact_list(188, nine_mib, &target); // past 16 MiB: refused, nothing kept
    EXPECT_EQ(command.count(PL_CONTACT_LIST_FAILED), 1);
    answer_contact_list(200, contact_document("<b uri=\"sip:100000002@pellio.test\" />"), &target);
    EXPECT_EQ(account_ids(), (std::vector<int32_t>{100000002, 123456789}));
}

// The refusal reaches the callback without the parts' lock held: a callback
// that asks for the list again (here: a part of it coming in) goes on.
TEST_F(ContactListTest, TheRefusalIsReportedWithNoLockHeld) {
    struct Probe {
        OtherThread other;
        bool next_part_went_in = false;
    } probe;
    // A lambda without captures converts to a plain function pointer, so the probe travels through
    // the data argument. The new part is fed in through OtherThread, because a lock still held by
    // the reporting thread would block it there.
    EventTarget target{[](int code, intptr_t, intptr_t, void* data) {
                           auto* self = static_cast<Probe*>(data);
                           if (code == PL_CONTACT_LIST_FAILED) {
                               self->next_part_went_in = self->other.finishes(
                                   [] { answer_contact_list(188, "<results>"); });
                           }
                       },
                       &probe};
    const std::string nine_mib(9 * 1024 * 1024, ' ');
    answer_contact_list(188, nine_mib, &target);
    answer_contact_list(188, nine_mib, &target);
    EXPECT_TRUE(probe.next_part_went_in);
    answer_contact_list(500, ""); // the part it kept goes
}

TEST_F(ContactListTest, DocumentRulesForListsBuddiesAndBlacklist) {
    // Only the list with id 3 survives: id 0 and a missing id are passed over, as is the XML
    // comment. Buddies and blacklist entries without a uri are skipped too, and the chat friend
    // adds no account.
    answer_contact_list(
        200,
        "<results><contacts><buddy-lists><buddy-list id=\"0\" name=\"zero\" />"
        "<buddy-list name=\"none\" /><buddy-list id=\"3\" name=\"Three\" /><!-- c --></buddy-lists>"
        "<buddies><b local-name=\"no uri\" />"
        "<b uri=\"sip:100000001@pellio.test\" local-name=\"first\" relation-status=\"1\" "
        "online_notify=\"1\" />"
        "<b uri=\"sip:100000002@pellio.test\" relation-status=\"x\" />"
        "<b uri=\"sip:100000001@pellio.test\" local-name=\"again\" relation-status=\"1\" "
        "/></buddies>"
        "<mobile-buddies><m uri=\"tel:15812345678\" online_notify=\"1\" relation-status=\"1\" />"
        "</mobile-buddies><chat-friends><f uri=\"sip:1@x\" /></chat-friends>"
        "<blacklist><x local-name=\"no uri\" /><x uri=\"sip:100000007@pellio.test\" "
        "local-name=\"B\" />"
        "</blacklist></contacts></results>");
    ASSERT_NE(pl_get_group(), nullptr);
    EXPECT_EQ(static_cast<BuddyList*>(pl_get_group()->data)->id, 3);
    EXPECT_EQ(pl_get_group()->next, nullptr);
    // 100000001 appears twice: the second entry replaces the first and goes to the tail, so it
    // follows 100000002. The phone number 15812345678 does not fit an int32_t, so its account gets
    // a shorter id, 2012345678, which keeps the last eight digits.
    EXPECT_EQ(account_ids(), (std::vector<int32_t>{100000002, 100000001, 2012345678, 123456789}));
    EXPECT_STREQ(pl_get_account_by_id(100000001)->local_name, "again");
    Account* mobile = pl_get_account_by_id(2012345678);
    EXPECT_EQ(mobile->kind, 2);
    EXPECT_EQ(mobile->state, 78);
    EXPECT_EQ(mobile->online_notify, 0);
    EXPECT_EQ(pl_is_on_line_by_account(mobile), 0);
    // A relation status that is not a number, here "x", reads as 0.
    EXPECT_EQ(pl_get_account_by_id(100000002)->relation_status, 0);
    ASSERT_NE(pl_get_blacklist(), nullptr);
    EXPECT_EQ(static_cast<BlacklistEntry*>(pl_get_blacklist()->data)->id, 100000007);
    EXPECT_EQ(pl_get_blacklist()->next, nullptr);
}

TEST_F(ContactListTest, AListWithOnlyBuddyListsHoldsTheOwnEntry) {
    answer_contact_list(200, "<results><contacts><buddy-lists><buddy-list id=\"1\" name=\"F\" />"
                             "</buddy-lists></contacts></results>");
    EXPECT_EQ(account_ids(), (std::vector<int32_t>{123456789}));
}

TEST_F(ContactListTest, PersonalInfoRepliesFillTheOwnProfile) {
    xml_paser_PersonalInfo("<results><services /></results>");
    EXPECT_EQ(pl_data_get_PersonalInfo(), nullptr);
    xml_paser_PersonalInfo(
        "<results><personal nickname=\"Meimei\" impresa=\"it's &amp; me\" gender=\"2\" "
        "city=\"abc\" mobile-no=\"13912345678\" company_website=\"w\" "
        "match-enabled=\"1\" /></results>");
    PersonalInfo* info = pl_data_get_PersonalInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->nickname, "Meimei");
    EXPECT_STREQ(info->impresa, "it's & me");
    EXPECT_EQ(info->gender, 2);
    // city="abc" is no number and reads as 0; attributes left out give null for texts and 0 for
    // numbers.
    EXPECT_EQ(info->city, 0);
    EXPECT_STREQ(info->mobile_no, "13912345678");
    EXPECT_STREQ(info->company_website, "w");
    EXPECT_EQ(info->match_enabled, 1);
    EXPECT_EQ(info->nation, nullptr);
    EXPECT_EQ(info->refuse_sms_day, 0);
    xml_paser_PersonalInfo("<<<broken");
    // The same pointer comes back: a broken reply leaves the existing profile object in place
    // instead of swapping in an empty one.
    EXPECT_EQ(pl_data_get_PersonalInfo(), info);
}

TEST_F(ContactListTest, TheAcceptingRegisterReplyGivesOwnUriAndMobileNumber) {
    xml_paser_own_user(
        "<results><user uri=\"sip:123456789@pellio.test;p=5012\" mobile-no=\"13912345678\" "
        "user-status=\"101\" /></results>");
    EXPECT_STREQ(pl_get_usr_uri(), "sip:123456789@pellio.test;p=5012");
    EXPECT_STREQ(pl_get_usr_mobilenum(), "13912345678");
    // A user element without a uri leaves the earlier one alone. The list loaded next gives its
    // own entry that uri, with the ";p=5012" suffix intact.
    xml_paser_own_user("<results><user /></results>");
    EXPECT_STREQ(pl_get_usr_uri(), "sip:123456789@pellio.test;p=5012");
    answer_contact_list(200, contact_document(""));
    EXPECT_STREQ(pl_get_account_by_id(123456789)->uri, "sip:123456789@pellio.test;p=5012");
}

} // namespace
