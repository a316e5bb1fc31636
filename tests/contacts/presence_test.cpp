/*
 * Feeds hand-written XML to the presence and contact-notification parsers and checks three
 * results: the SUB requests that reach a scripted peer, the accounts in the model, and the codes
 * reported to callbacks. Most tests load a small contact list, then either subscribe and compare
 * the written request, or pass in a notification and read the model back. The list has to come
 * first, because bulk subscriptions are built from it and presence for an unknown uri is dropped.
 * Two recorders are kept apart: `command` gets what a subscribe call reports to its own callback,
 * `events` the general reports.
 */
#include "contacts/contact_events.h"
#include "contacts/personal_info_xml.h"
#include "contacts/presence.h"
#include "contacts/retired.h"
#include "model_fixture.h"
#include "support/core_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

const std::string kAllPresence =
    "<presence><basic attributes=\"all\" /><personal attributes=\"all\" />"
    "<extended types=\"sms;location\" /></presence>";

// Accepts several presence elements for one event. The opening tag is eight characters long, which
// one test relies on when it cuts it off.
std::string presence_event(const std::string& presences) {
    return "<events><event type=\"PresenceChanged\">" + presences + "</event></events>";
}

// Runs the parser on the test's own thread, so changes and reports can be checked as soon as it
// returns, with waits of 0 ms.
void notify(const std::string& body) {
    xml_paser_presence(body.c_str());
}
void notify_contacts(const std::string& body) {
    xml_paser_login(body.c_str());
}

class PresenceTest : public CoreTest {
protected:
    // Each entry stands for a different case: 100000001 is accepted, 100000002 has relation status
    // 0 and shows as 75, 100000004 is blacklisted and shows as 77, and the tel: entry is a mobile
    // buddy with id 1912345678. Expected bodies and states in the tests depend on these
    // differences.
    void load_buddies() {
        answer_contact_list(
            200,
            contact_document("<b uri=\"sip:100000001@pellio.test;p=1\" relation-status=\"1\" />"
                             "<b uri=\"sip:100000002@pellio.test\" relation-status=\"0\" />"
                             "<b uri=\"sip:100000004@pellio.test\" relation-status=\"1\" />",
                             "<mobile-buddies><m uri=\"tel:13912345678\" /></mobile-buddies>"
                             "<blacklist><x uri=\"sip:100000004@pellio.test\" /></blacklist>"));
    }
};

// Requests are compared as whole texts, so attribute order, spacing and headers all count. The
// blacklisted and the pending buddy are subscribed like the accepted one; the mobile buddy is left
// out.
TEST_F(PresenceTest, SubscriptionOfAllBuddiesByteForByteAndTwelveOnce) {
    // The own uri must be known before subscribing, since it fills the second subscription, which
    // asks for extended types only.
    xml_paser_own_user("<results><user uri=\"sip:123456789@pellio.test;p=5\" /></results>");
    load_buddies();
    subscribe_all_presence(EventRecorder::callback, &command);
    const std::string body =
        "<args><subscription><contacts><contact uri=\"sip:100000001@pellio.test;p=1\" />"
        "<contact uri=\"sip:100000002@pellio.test\" /><contact uri=\"sip:100000004@pellio.test\" />"
        "</contacts>" +
        kAllPresence +
        "</subscription><subscription><contacts><contact uri=\"sip:123456789@pellio.test;p=5\" />"
        "</contacts><presence><extended types=\"sms;location\" /></presence></subscription></args>";
    EXPECT_EQ(peer.next_write(), request_text("SUB", 1, 1, "N: presence\r\n", body));
    EXPECT_EQ(presence_call_id(), 1);

    // The same answer is injected twice to show that a repeated response does not report again.
    // The sync lets the network thread handle both before they are counted.
    Message answer(sipc_new_request("SUB", 1, 1, nullptr));
    peer.inject(ScriptedPeer::response_to(*answer, 200));
    peer.inject(ScriptedPeer::response_to(*answer, 200));
    sync_with_network();
    EXPECT_EQ(command.count(PL_PRESENCE_SUBSCRIBED), 1);
    EXPECT_EQ(events.count(PL_PRESENCE_SUBSCRIBED), 0);

    // Ending keeps call id 1 and takes the next sequence number, 2. The contacts are listed again,
    // but without presence blocks.
    unsubscribe_all_presence();
    const std::string bye =
        "<args><subscription><contacts><contact uri=\"sip:100000001@pellio.test;p=1\" />"
        "<contact uri=\"sip:100000002@pellio.test\" /><contact uri=\"sip:100000004@pellio.test\" />"
        "</contacts></subscription><subscription><contacts>"
        "<contact uri=\"sip:123456789@pellio.test;p=5\" /></contacts></subscription></args>";
    EXPECT_EQ(peer.next_write(), request_text("SUB", 1, 2, "N: presence\r\nX: 0 \r\n", bye));
}

// One contact element takes 50 bytes here, so 5,000 of them make 250,000. With each body below
// 102,400 bytes, that needs at least three parts.
TEST_F(PresenceTest, ALongContactListIsSubscribedInPartsAndTwelveWaitsForAll) {
    // 5,000 buddies make a body far beyond what one written line may hold.
    std::string buddies;
    for (int i = 0; i < 5000; ++i) {
        buddies += "<b uri=\"sip:" + std::to_string(200000000 + i) + "@pellio.test;p=5000\" />";
    }
    answer_contact_list(200, contact_document(buddies));
    subscribe_all_presence(EventRecorder::callback, &command);
    std::string contacts;
    std::vector<Message> parts;
    // Reads until no part arrives for 200 ms. The sequence must count up from 1, so a missing or
    // misordered part fails here.
    for (Message part = peer.next_message(); part != nullptr; part = peer.next_message(200ms)) {
        EXPECT_EQ(part->call_id, 1);
        EXPECT_EQ(part->cseq, static_cast<int>(parts.size()) + 1);
        EXPECT_LT(part->body_length, 102400);
        const std::string body = part->body;
        EXPECT_EQ(body.rfind("<args><subscription><contacts>", 0), 0u);
        EXPECT_NE(body.find(kAllPresence + "</subscription></args>"), std::string::npos);
        // The opening checked above is 30 characters long, so this cuts out just the contact
        // elements.
        contacts += body.substr(30, body.find("</contacts>") - 30);
        parts.push_back(std::move(part));
    }
    ASSERT_GE(parts.size(), 3u);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        expected +=
            "<contact uri=\"sip:" + std::to_string(200000000 + i) + "@pellio.test;p=5000\" />";
    }
    EXPECT_EQ(contacts, expected); // every buddy once, in list order
    for (size_t i = 0; i < parts.size(); ++i) {
        // Without the sync, the count could be 0 merely because the previous answer had not been
        // handled yet.
        sync_with_network();
        EXPECT_EQ(command.count(PL_PRESENCE_SUBSCRIBED), 0) << "before answer " << i;
        peer.inject(ScriptedPeer::response_to(*parts[i], 200));
    }
    sync_with_network();
    EXPECT_EQ(command.count(PL_PRESENCE_SUBSCRIBED), 1);
}

// A list with only a mobile buddy leads to no request, so no answer could trigger the report: the
// call itself has to make it. No dialog is opened either, and the call id stays 0.
TEST_F(PresenceTest, NobodyToSubscribeReportsAtOnce) {
    answer_contact_list(200, contact_document("", "<mobile-buddies><m uri=\"tel:13912345678\" />"
                                                  "</mobile-buddies>"));
    subscribe_all_presence(EventRecorder::callback, &command);
    EXPECT_EQ(command.count(PL_PRESENCE_SUBSCRIBED), 1);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
    EXPECT_EQ(presence_call_id(), 0);
}

// The subscription opens call id 1, and the unsubscribe continues it at sequence 2 without waiting
// for an answer. That the first write is the one for 100000001 shows that the mobile buddy caused
// none.
TEST_F(PresenceTest, SingleSubscriptionsOpenThenReuseThePresenceDialog) {
    load_buddies();
    subscribe_presence(pl_get_account_by_id(1912345678)); // a mobile buddy: nothing
    subscribe_presence(pl_get_account_by_id(100000001));
    const std::string one =
        "<args><subscription><contacts><contact uri=\"sip:100000001@pellio.test;p=1\" /></contacts>"
        "<presence><basic attributes=\"all\" /><personal attributes=\"all\" />"
        "<extended types=\"sms;location;listening;ring-back-tone\" "
        "/></presence></subscription></args>";
    EXPECT_EQ(peer.next_write(), request_text("SUB", 1, 1, "N: presence\r\n", one));
    ASSERT_NE(transaction_find(1), nullptr);
    unsubscribe_presence(pl_get_account_by_id(100000001));
    EXPECT_EQ(peer.next_write(),
              request_text(
                  "SUB", 1, 2, "N: presence\r\nX: 0 \r\n",
                  "<args><subscription><contacts><contact uri=\"sip:100000001@pellio.test;p=1\" />"
                  "</contacts></subscription></args>"));
}

TEST_F(PresenceTest, PresenceChangesUpdateTheModelAndReportInOrder) {
    load_buddies();
    notify(presence_event(
        "<presence uri=\"sip:100000001@pellio.test\"><basic value=\"400\" device-type=\"PC\" />"
        "<personal nickname=\"Lei\" impresa=\"busy day\" portrait-crc=\"77\" /></presence>"));
    EXPECT_EQ(events.codes(), (std::vector<int>{80, 66}));
    Account* li = pl_get_account_by_id(100000001);
    EXPECT_EQ(pl_get_online_status_by_account(li), 66);
    EXPECT_STREQ(li->device_type, "PC");
    EXPECT_EQ(li->portrait_crc, 77);
    EXPECT_STREQ(li->personal_info->nickname, "Lei");
    EXPECT_STREQ(li->personal_info->impresa, "busy day");

    // A new personal element is not merged with the earlier one: impresa is missing here, so it
    // becomes null. Without a basic element, no state code follows the 80.
    notify(presence_event("<presence uri=\"sip:100000001@pellio.test\">"
                          "<personal nickname=\"Lei2\" /></presence>"));
    EXPECT_EQ(events.codes(), (std::vector<int>{80, 66, 80}));
    EXPECT_STREQ(li->personal_info->nickname, "Lei2");
    EXPECT_EQ(li->personal_info->impresa, nullptr);

    // Values are sorted into ranges, not matched exactly: 499 gives 66 just as 400 did. That 66 is
    // reported again although the state has not changed, as the last code before it was 80.
    for (const auto& [value, state] :
         {std::pair{499, 66}, std::pair{123, 68}, std::pair{600, 67}}) {
        notify(presence_event("<presence uri=\"sip:100000001@pellio.test\"><basic value=\"" +
                              std::to_string(value) + "\" /></presence>"));
        EXPECT_EQ(li->state, state) << value;
        EXPECT_EQ(events.codes().back(), state) << value;
    }
    // Blacklisted and not-yet-accepted contacts keep their computed state.
    notify(presence_event(
        "<presence uri=\"sip:100000004@pellio.test\"><basic value=\"400\" /></presence>"
        "<presence uri=\"sip:100000002@pellio.test\"><basic value=\"400\" /></presence>"));
    EXPECT_EQ(pl_get_online_status_by_id(100000004), 77);
    EXPECT_EQ(pl_get_online_status_by_id(100000002), 75);
}

// The days are the number before the dot: 3.00:00:00 gives 3 and 5.0 gives 5, while 00:00:00 has
// no day part and gives 0. The location text also has a dot, but must be passed over.
TEST_F(PresenceTest, RefuseSmsDaysComeFromTheSmsExtension) {
    load_buddies();
    notify(presence_event("<presence uri=\"sip:100000001@pellio.test\">"
                          "<extended type=\"location\">x.y</extended>"
                          "<extended type=\"sms\">3.00:00:00</extended></presence>"));
    EXPECT_EQ(pl_get_refuse_sms_day(pl_get_account_by_id(100000001)), 3);
    const auto days = events.wait_for(PL_BUDDY_SMS_DAYS, 0ms);
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(days->wparam, 3);
    EXPECT_EQ(days->lparam, 100000001);
    notify(presence_event("<presence uri=\"sip:100000001@pellio.test\">"
                          "<extended type=\"sms\">00:00:00</extended></presence>"));
    EXPECT_EQ(pl_get_refuse_sms_day(pl_get_account_by_id(100000001)), 0);

    // The user's own presence also sets the own profile and reports 106.
    xml_paser_PersonalInfo("<results><personal nickname=\"me\" /></results>");
    notify(presence_event("<presence uri=\"sip:123456789@pellio.test\">"
                          "<extended type=\"sms\">5.0</extended></presence>"));
    EXPECT_EQ(pl_get_user_refuse_sms_day(), 5);
    const auto own = events.wait_for(PL_REFUSE_SMS_SET, 0ms);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->wparam, 5);
    EXPECT_EQ(own->lparam, 123456789);
}

// Unlike PresenceChanged, this event type fills profiles silently: no code is reported, neither
// for the known contact nor for the stranger.
TEST_F(PresenceTest, SubscribeResultsFillProfiles) {
    load_buddies();
    notify("<events><event type=\"SubscribeResult\"><results><contacts>"
           "<contact uri=\"sip:100000002@pellio.test\"><personal mobile-no=\"15812345678\" "
           "name=\"Wang\" nickname=\"W\" /></contact>"
           "<contact uri=\"sip:999999999@pellio.test\"><personal name=\"stranger\" /></contact>"
           "</contacts></results></event></events>");
    const PersonalInfo* info = pl_get_account_by_id(100000002)->personal_info;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->mobile_no, "15812345678");
    EXPECT_STREQ(info->name, "Wang");
    EXPECT_STREQ(info->nickname, "W");
    EXPECT_TRUE(events.events().empty());
}

// Covers truncated input, a wrong root, empty text, an event without a type, unknown, missing and
// malformed uris, and a long run of opening brackets. Each body goes through both parsers and must
// raise no event.
TEST_F(PresenceTest, HostileNotificationsAreSkippedWithoutHarm) {
    load_buddies();
    for (const std::string& body :
         {std::string("<events><event type=\"PresenceChanged\"><presence uri=\"sip:1"),
          std::string("<nothing />"), std::string(""),
          std::string(
              "<events><event><presence uri=\"sip:100000001@pellio.test\"><basic value=\"400\" />"
              "</presence></event><event type=\"Unknown\" /></events>"),
          presence_event(
              "<presence uri=\"sip:555555555@pellio.test\"><basic value=\"400\" /></presence>"
              "<presence><basic value=\"400\" /></presence>"
              "<presence uri=\"garbage\"><basic value=\"400\" /></presence>"),
          std::string(100000, '<')}) {
        notify(body);
        notify_contacts(body);
    }
    EXPECT_TRUE(events.events().empty());
    // A good event after bad ones in the same body still counts.
    notify("<events><event type=\"Bogus\" /><event />" +
           presence_event("<presence uri=\"sip:100000001@pellio.test\"><basic value=\"abc\" />"
                          "</presence>")
               .substr(8));
    // Cutting eight characters above removed the second opening events tag, so the good event
    // shares one root with the bad ones. The value abc is no number, yet it still yields a state:
    // 68, as 123 did.
    EXPECT_EQ(events.codes(), (std::vector<int>{80, 68}));
}

TEST_F(PresenceTest, ContactNotificationsChangeRelationsAndAskForApproval) {
    load_buddies();
    EXPECT_EQ(pl_get_online_status_by_id(100000002), 75);
    // Stores a state directly while the relation is still 0. Once UpdateBuddy sets the relation to
    // 1, the getter stops answering 75 and returns this 66.
    model_store(&pl_get_account_by_id(100000002)->state, 66);
    notify_contacts("<events><event type=\"UpdateBuddy\"><contacts><buddies>"
                    "<buddy uri=\"sip:100000002@pellio.test\" relation-status=\"1\" />"
                    "<buddy uri=\"sip:404040404@pellio.test\" relation-status=\"1\" />"
                    "</buddies></contacts></event></events>");
    EXPECT_EQ(pl_get_online_status_by_id(100000002), 66);
    // One code for two entries, because 404040404 is not in the contact list.
    EXPECT_EQ(events.codes(), (std::vector<int>{80}));

    notify_contacts(
        "<events><event type=\"AddBuddyApplication\"><application "
        "uri=\"sip:777777777@pellio.test\" "
        "desc=\"I am Han Meimei\" /></event><event type=\"AddBuddyApplication\" /></events>");
    const auto asked = events.wait_for(PL_ADD_BUDDY_REQUEST, 0ms);
    ASSERT_TRUE(asked.has_value());
    // Both parameters carry heap strings that belong to the receiver, so the test has to free
    // them.
    char* description = reinterpret_cast<char*>(asked->wparam);
    char* uri = reinterpret_cast<char*>(asked->lparam);
    EXPECT_STREQ(description, "I am Han Meimei");
    EXPECT_STREQ(uri, "sip:777777777@pellio.test");
    free(description);
    free(uri);

    // Nobody to receive it: the texts are freed by the core (the leak check would see them).
    pl_set_system_msg_cb(nullptr, nullptr);
    notify_contacts(
        "<events><event type=\"AddBuddyApplication\"><application uri=\"sip:1@x\" desc=\"d\" />"
        "</event></events>");
}

// What a storm of changes replaces stays readable for its grace period and
// is then freed by the network thread on its own, however quiet it is: the
// sweep production relies on, not one the test calls.
TEST_F(PresenceTest, ReplacedRecordsStayForTheirGraceThenGoUnasked) {
    // Long enough for the whole storm on a loaded machine under a sanitizer:
    // what it replaced must still be there when it ends.
    retire_set_grace(2000ms);
    load_buddies();
    const auto nickname = [](int round) {
        return presence_event("<presence uri=\"sip:100000001@pellio.test\"><personal nickname=\"n" +
                              std::to_string(round) + "\" /></presence>");
    };
    notify(nickname(0));
    sync_with_network();
    // A raw pointer into the model, kept across the storm as an application thread might keep one.
    const char* held = pl_get_account_by_id(100000001)->personal_info->nickname;
    for (int round = 1; round <= 2000; ++round) {
        notify(nickname(round));
    }
    EXPECT_STREQ(held, "n0"); // replaced within the storm: still valid (ASan would see)
    // The replaced nicknames n0 to n1999 alone take 10,890 bytes with their terminators, above the
    // 8,000 asked for here.
    EXPECT_GT(retired_bytes(), 2000u * 4);
    // Allows about ten seconds against a grace of two, and stops early once nothing is left.
    for (int i = 0; i < 1000 && retired_bytes() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(retired_bytes(), 0u);
    EXPECT_STREQ(pl_get_account_by_id(100000001)->personal_info->nickname, "n2000");
    // Puts the normal grace back for tests that run later in the same process.
    retire_set_grace(kRetiredGrace);
}

} // namespace
