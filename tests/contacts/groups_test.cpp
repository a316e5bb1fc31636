/*
 * Follows the groups from the list request through subscription, member lists and dialogs, with
 * the scripted peer answering. Group records come from the list reply; their info is filled later
 * by presence events or member replies, so a test must load the groups before it uses either. A
 * call with its own callback reports to command, and one without reports to the system callback's
 * recorder, events.
 */
#include "contacts/groups.h"
#include "messaging/dialogs.h"
#include "model_fixture.h"
#include "sipc/sipc_codec.h"
#include "support/core_fixture.h"
#include "support/heap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// The middle group has no uri and is passed over; the other two get the digits after "PG" as ids,
// 4567 and 8901.
const std::string kGroups =
    "<results><group-list><group uri=\"sip:PG4567@pellio.test\" identity=\"1\" />"
    "<group name=\"no uri\" /><group uri=\"sip:PG8901@pellio.test\" /></group-list>"
    "</results>";

std::vector<int32_t> qun_ids() {
    std::vector<int32_t> ids;
    for (SList* node = pl_get_qun(); node != nullptr; node = node->next) {
        ids.push_back(static_cast<Qun*>(node->data)->id);
    }
    return ids;
}

class GroupsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        answer_contact_list(200, contact_document(""));
    }
    // Leaves one request sent and one PL_QUN_LIST_LOADED recorded, so the next request of a test
    // is number 2. A failed ASSERT here ends only this helper, and the calling test goes on.
    void load_groups() {
        ASSERT_EQ(get_group_list(EventRecorder::callback, &command), 1);
        Message request = peer.next_message();
        ASSERT_NE(request, nullptr);
        peer.inject(ScriptedPeer::response_to(*request, 200, kGroups));
        ASSERT_TRUE(command.wait_for(PL_QUN_LIST_LOADED).has_value());
    }
};

TEST_F(GroupsTest, TheGroupListReplacesTheGroups) {
    ASSERT_EQ(get_group_list(EventRecorder::callback, &command), 1);
    EXPECT_EQ(
        peer.next_write(),
        request_text("S", 1, 1, "N: PGGetGroupList\r\n",
                     "<args><group-list version=\"5\" attributes=\"name;identity\" /></args>"));
    // next_write() has already taken the request as text, so a message with the same method and
    // numbers is built for the reply to match.
    Message request(sipc_new_request("S", 1, 1, nullptr));
    peer.inject(ScriptedPeer::response_to(*request, 200, kGroups));
    ASSERT_TRUE(command.wait_for(PL_QUN_LIST_LOADED).has_value());
    EXPECT_EQ(qun_ids(), (std::vector<int32_t>{4567, 8901}));
    Qun* first = pl_get_qun_by_id(4567);
    EXPECT_EQ(first->identity, 1);
    // The list reply brings no info, so the shown name falls back to the id.
    EXPECT_EQ(first->info, nullptr);
    EXPECT_EQ(take_text(pl_get_qun_show_name(first)), "4567");

    get_group_list(EventRecorder::callback, &command);
    Message again = peer.next_message();
    peer.inject(ScriptedPeer::response_to(*again, 200, "<<<not xml"));
    sync_with_network();
    EXPECT_EQ(command.count(PL_QUN_LIST_LOADED), 2);
    // Unlike the contact list, a body that cannot be parsed empties the groups, and it still
    // counts as loaded.
    EXPECT_TRUE(qun_ids().empty());

    get_group_list(nullptr, nullptr);
    Message refused = peer.next_message();
    peer.inject(ScriptedPeer::response_to(*refused, 500));
    EXPECT_TRUE(events.wait_for(PL_QUN_LIST_FAILED).has_value());
}

TEST_F(GroupsTest, NoGroupsMeansSubscribedAtOnce) {
    EXPECT_EQ(subscribe_group_presence(EventRecorder::callback, &command), 1);
    // With nothing to subscribe to, the event comes during the call itself, and the wait of 100 ms
    // confirms that no request went out.
    EXPECT_EQ(command.count(PL_QUN_SUBSCRIBED), 1);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
}

TEST_F(GroupsTest, SubscriptionAndGroupNotifications) {
    load_groups();
    subscribe_group_presence(EventRecorder::callback, &command);
    Message sub = peer.next_message();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(take_text(sipc_serialize(sub.get())),
              request_text(
                  "SUB", 2, 1, "N: PGPresence\r\n",
                  "<args><subscription><groups><group uri=\"sip:PG4567@pellio.test\" />"
                  "<group uri=\"sip:PG8901@pellio.test\" /></groups><presence><basic "
                  "attributes=\"all\" />"
                  "<member attributes=\"identity\" /><management attributes=\"all\" /></presence>"
                  "</subscription></args>"));
    peer.inject(ScriptedPeer::response_to(*sub, 200));
    peer.inject(ScriptedPeer::response_to(*sub, 200));
    sync_with_network();
    EXPECT_EQ(command.count(PL_QUN_SUBSCRIBED), 1);
    EXPECT_EQ(events.count(PL_QUN_SUBSCRIBED), 1); // the later 200 goes to the system callback

    const auto notify = [&](const std::string& body) {
        peer.inject("BN 123456789 SIP-C/2.0\r\nI: 2\r\nQ: 5 BN\r\nN: PGPresenceChanged\r\nL: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
        sync_with_network();
    };
    notify("<events><event type=\"PresenceChanged\"><group uri=\"sip:PG4567@pellio.test\" "
           "name=\"Team\" "
           "category=\"3\" portrait-crc=\"9\" bulletin=\"b\" /><group uri=\"sip:PG1@pellio.test\" "
           "name=\"x\" />"
           "</event></events>");
    Qun* team = pl_get_qun_by_id(4567);
    EXPECT_EQ(take_text(pl_get_qun_show_name(team)), "Team");
    ASSERT_NE(team->info, nullptr);
    EXPECT_EQ(team->info->category, 3);
    EXPECT_STREQ(team->info->bulletin, "b");
    // This event leaves out category and bulletin to set the two rules side by side. The record is
    // updated in place, so the new name is reached through team, fetched before the event.
    notify("<events><event type=\"PresenceChanged\"><group uri=\"sip:PG4567@pellio.test\" "
           "name=\"Team 2\" />"
           "</event></events>");
    EXPECT_STREQ(team->info->name, "Team 2");
    EXPECT_EQ(team->info->category, 3);       // absent: kept
    EXPECT_EQ(team->info->bulletin, nullptr); // texts follow the attributes
}

TEST_F(GroupsTest, LoadingAllGroupsAsksMembersThenOpensTheirDialogs) {
    load_groups();
    // The callback runs for each group after its member request has been written, which is why the
    // expected order alternates instead of listing both member requests first.
    load_all_groups([](int32_t group) { dialog_invite(group, nullptr, nullptr); });
    std::vector<std::string> sent;
    for (int i = 0; i < 4; ++i) {
        Message request = peer.next_message();
        ASSERT_NE(request, nullptr);
        // Each request here lacks one of the two headers, and a std::string cannot be built from
        // null. Empty text stands in for it, so an invite shows two spaces after "I" and a member
        // request ends in one.
        const char* command_name = sipc_get_header(request.get(), "N");
        const char* to = sipc_get_header(request.get(), "T");
        sent.push_back(std::string(request->method) + " " +
                       (command_name != nullptr ? command_name : "") + " " +
                       (to != nullptr ? to : ""));
    }
    EXPECT_EQ(sent,
              (std::vector<std::string>{"S PGGetGroupMembers ", "I  sip:PG4567@pellio.test",
                                        "S PGGetGroupMembers ", "I  sip:PG8901@pellio.test"}));
}

TEST_F(GroupsTest, MemberListsAreReplacedWhole) {
    load_groups();
    // Both calls fail before writing anything: the next message the peer sees is the one for 4567.
    EXPECT_EQ(get_group_members(10000, nullptr, nullptr), 0); // no group id
    EXPECT_EQ(get_group_members(777, nullptr, nullptr), 0);   // no uri known
    ASSERT_EQ(get_group_members(4567, nullptr, nullptr), 1);
    Message request = peer.next_message();
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(request->body,
                 "<args><groups attributes=\"member-uri;member-nickname;member-iicnickname;"
                 "member-identity\"><group uri=\"sip:PG4567@pellio.test\" "
                 "members-major-version=\"2\" members-minor-version=\"2\" /></groups></args>");
    // Each reply also carries group PG5, which is not loaded and has a member without a uri; the
    // handler has to cope with both.
    const auto members = [&](const std::string& list) {
        get_group_members(4567, nullptr, nullptr);
        Message asked = peer.next_message();
        peer.inject(ScriptedPeer::response_to(
            *asked, 200,
            "<results><groups><group uri=\"sip:PG4567@pellio.test\">" + list +
                "</group><group uri=\"sip:PG5@pellio.test\"><m /></group>"
                "</groups></results>"));
        sync_with_network();
    };
    members("<member uri=\"sip:100000001@pellio.test\" nickname=\"a\" identity=\"2\" state=\"400\" "
            "client-type=\"PC\" /><member uri=\"sip:100000002@pellio.test\" iicnickname=\"b\" />");
    std::vector<int32_t> ids;
    // No presence event came in this test, so the member reply itself must have created info.
    for (SList* node = pl_get_qun_by_id(4567)->info->members; node != nullptr; node = node->next) {
        ids.push_back(static_cast<QunMember*>(node->data)->id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{100000001, 100000002}));
    const auto* first = static_cast<QunMember*>(pl_get_qun_by_id(4567)->info->members->data);
    EXPECT_EQ(first->identity, 2);
    EXPECT_EQ(first->state, 400);
    EXPECT_STREQ(first->client_type, "PC");
    members("<member uri=\"sip:100000003@pellio.test\" />");
    // The members are read again from the group: the list of two is gone and not appended to.
    const SList* replaced = pl_get_qun_by_id(4567)->info->members;
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(static_cast<QunMember*>(replaced->data)->id, 100000003);
    EXPECT_EQ(replaced->next, nullptr);
}

} // namespace
