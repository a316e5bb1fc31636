#include "contacts/contact_commands.h"
#include "contacts/model_fixture.h"
#include "support/core_fixture.h"
#include "util/identifier.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

constexpr int32_t kLi = 100000001;
constexpr int32_t kHan = 100000002;
const std::string kLiUri = "sip:100000001@pellio.test";
const std::string kHanUri = "sip:100000002@pellio.test";

class ContactCommandsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        answer_contact_list(
            200,
            contact_document("<b uri=\"" + kLiUri +
                                 "\" local-name=\"Li\" buddy-lists=\"1\" relation-status=\"1\" />"
                                 "<b uri=\"" +
                                 kHanUri + "\" relation-status=\"1\" />",
                             "<blacklist><x uri=\"sip:100000007@pellio.test\" /></blacklist>"));
        reset_call_id();
    }

    // The command and body of the next request.
    std::pair<std::string, std::string> next_request() {
        Message request = peer.next_message();
        if (request == nullptr) {
            // With no request the pair is empty, so a comparison fails with a readable message.
            // `last_` then still holds the request before.
            return {};
        }
        // Kept whole, because answer() builds its reply from this request.
        last_ = std::move(request);
        return {sipc_get_header(last_.get(), "N"), last_->body != nullptr ? last_->body : ""};
    }
    // Answers the last request.
    void answer(int status, const std::string& body = "") {
        // Needs a request taken by next_request() before; `last_` is dereferenced unchecked.
        peer.inject(ScriptedPeer::response_to(*last_, status, body));
    }
    // Some codes carry a heap string in wparam that belongs to the receiver. It is copied and then
    // freed here, so call this once per event. A null pointer becomes "(null)", which fails a
    // comparison instead of crashing it, and free() accepts null.
    std::string take_text(intptr_t wparam) {
        char* text = reinterpret_cast<char*>(wparam);
        std::string result = text != nullptr ? text : "(null)";
        free(text);
        return result;
    }

    // The request taken last, owned here until the next one replaces it.
    Message last_;
};

TEST_F(ContactCommandsTest, RequestBodiesWithTheirTextsEscaped) {
    const auto c = EventRecorder::callback;
    struct Case {
        std::function<int()> send;
        std::string command;
        std::string body;
    } cases[] = {
        {[&] { return pl_add_buddylist("A&B", c, &command); }, "CreateBuddyList",
         "<args><contacts><buddy-lists><buddy-list name=\"A&amp;B\" /></buddy-lists></contacts>"
         "</args>"},
        {[&] { return pl_delete_buddylist(3, c, &command); }, "DeleteBuddyList",
         "<args><contacts><buddy-lists><buddy-list id=\"3\" /></buddy-lists></contacts></args>"},
        {[&] { return pl_rename_buddylist(3, "<Work>", c, &command); }, "SetBuddyListInfo",
         "<args><contacts><buddy-lists><buddy-list id=\"3\" name=\"&lt;Work&gt;\" />"
         "</buddy-lists></contacts></args>"},
        {[&] { return pl_set_buddyinfo(kLi, "\"Lei\"", c, &command); }, "SetBuddyInfo",
         "<args><contacts><buddies><buddy uri=\"" + kLiUri +
             "\" local-name=\"&quot;Lei&quot;\" /></buddies></contacts></args>"},
        {[&] { return pl_move_group_buddy_by_id(kLi, 2, c, &command); }, "SetBuddyLists",
         "<args><contacts><buddies><buddy uri=\"" + kLiUri +
             "\" buddy-lists=\"2\" /></buddies></contacts></args>"},
        {[&] { return pl_delete_buddy_by_id(kLi, c, &command); }, "DeleteBuddy",
         "<args><contacts><buddies><buddy uri=\"" + kLiUri + "\" /></buddies></contacts></args>"},
        {[&] { return pl_addto_blacklist_by_id(kLi, c, &command); }, "AddToBlacklist",
         "<args><contacts><blacklist><blocked uri=\"" + kLiUri +
             "\" /></blacklist></contacts></args>"},
        {[&] { return pl_removefrom_blacklist_by_uri("sip:100000007@pellio.test", c, &command); },
         "RemoveFromBlacklist",
         "<args><contacts><blacklist><blocked uri=\"sip:100000007@pellio.test\" /></blacklist>"
         "</contacts></args>"},
        {[&] { return pl_add_buddy_by_uid("100000003", "Jim Green Jr", 1, "hi <3", c, &command); },
         "AddBuddy",
         "<args><contacts><buddies><buddy uri=\"sip:100000003\" local-name=\"Jim Green \" "
         "buddy-lists=\"1\" desc=\"hi &lt;3\" expose-mobile-no=\"1\" expose-name=\"1\" />"
         "</buddies></contacts></args>"},
        // Cut at the last whole character within 10 bytes: 张三李 is 9.
        {[&] { return pl_add_buddy_by_mobile("13900000098", "张三李四", 2, "", c, &command); },
         "AddBuddy",
         "<args><contacts><buddies><buddy uri=\"tel:13900000098\" local-name=\"张三李\" "
         "buddy-lists=\"2\" desc=\"\" expose-mobile-no=\"1\" expose-name=\"1\" />"
         "</buddies></contacts></args>"},
        {[&] { return pl_add_buddy_by_mobile("13900000099", nullptr, 2, nullptr, c, &command); },
         "AddBuddy",
         "<args><contacts><buddies><buddy uri=\"tel:13900000099\" local-name=\" \" "
         "buddy-lists=\"2\" desc=\"\" expose-mobile-no=\"1\" expose-name=\"1\" />"
         "</buddies></contacts></args>"},
        {[&] { return pl_handleContactRequest("sip:100000005@pellio.test", 0, 1, "x"); },
         "HandleContactRequest",
         "<args><contacts><buddies><buddy uri=\"sip:100000005@pellio.test\" result=\"0\" />"
         "</buddies></contacts></args>"},
        {[&] { return pl_update_account_info_by_id(kHan); }, "GetContactsInfo",
         "<args><contacts attributes=\"all\"><contact uri=\"sip:100000002@pellio.test\" />"
         "</contacts></args>"},
        // Several contacts in one request; one the model does not know is left out.
        {[&] {
             const int32_t ids[] = {kHan, 100000099, kHan};
             return pl_update_accounts_info_by_ids(ids, 3);
         },
         "GetContactsInfo",
         "<args><contacts attributes=\"all\"><contact uri=\"sip:100000002@pellio.test\" />"
         "<contact uri=\"sip:100000002@pellio.test\" /></contacts></args>"},
        // A uri is a value like any other: its quote cannot end the attribute.
        {[&] { return pl_addto_blacklist_by_uri("sip:1\" x=\"y", c, &command); }, "AddToBlacklist",
         "<args><contacts><blacklist><blocked uri=\"sip:1&quot; x=&quot;y\" /></blacklist>"
         "</contacts></args>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(c.send(), 1);
        EXPECT_EQ(next_request(), std::make_pair(c.command, c.body));
    }
}

TEST_F(ContactCommandsTest, UnusableArgumentsSendNothing) {
    EXPECT_EQ(pl_add_buddylist("", nullptr, nullptr), 0);
    EXPECT_EQ(pl_delete_buddylist(0, nullptr, nullptr), 0);
    EXPECT_EQ(pl_rename_buddylist(1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pl_set_buddyinfo(100000099, "x", nullptr, nullptr), 0);
    EXPECT_EQ(pl_delete_buddy_by_account(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pl_move_group_buddy_by_id(100000099, 1, nullptr, nullptr), 0);
    EXPECT_EQ(pl_addto_blacklist_by_uri(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pl_handleContactRequest(nullptr, 1, 1, "x"), 0);
    EXPECT_EQ(pl_update_account_info_by_id(100000099), 0);
    const int32_t unknown[] = {100000099, 100000098};
    EXPECT_EQ(pl_update_accounts_info_by_ids(unknown, 2), 0);
    EXPECT_EQ(pl_update_accounts_info_by_ids(nullptr, 5), 0);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
}

// More contacts than one request's body may hold go in as few requests as
// fit, every one of them asked for once.
TEST_F(ContactCommandsTest, ManyContactsGoInAsFewRequestsAsFit) {
    const std::vector<int32_t> ids(3000, kHan);
    const int requests = pl_update_accounts_info_by_ids(ids.data(), static_cast<int>(ids.size()));
    ASSERT_GT(requests, 1);
    const std::string one = "<contact uri=\"sip:100000002@pellio.test\" />";
    size_t asked = 0;
    for (int i = 0; i < requests; ++i) {
        const auto [command, body] = next_request();
        EXPECT_EQ(command, "GetContactsInfo");
        EXPECT_LE(body.size(), kTextFormatLimit / 2);
        if (i + 1 < requests) {
            EXPECT_GT(body.size() + one.size(), kTextFormatLimit / 2); // full: no room for one more
        }
        for (size_t at = body.find(one); at != std::string::npos; at = body.find(one, at + 1)) {
            ++asked;
        }
    }
    EXPECT_EQ(asked, ids.size());
}

TEST_F(ContactCommandsTest, BuddyListsChangeOnlyWhenTheServiceSaysSo) {
    pl_add_buddylist("Family", EventRecorder::callback, &command);
    next_request();
    answer(200, "<results><contacts><buddy-lists><buddy-list id=\"7\" name=\"Family\" />"
                "</buddy-lists></contacts></results>");
    auto added = command.wait_for(PL_BUDDYLIST_ADDED);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(take_text(added->wparam), "Family");
    // The id comes from the service's reply, as the command itself only named the list. The
    // following commands use this 7.
    EXPECT_EQ(added->lparam, 7);

    pl_rename_buddylist(7, "Kin", EventRecorder::callback, &command);
    next_request();
    answer(200, "<results><contacts><buddy-lists><buddy-list id=\"7\" name=\"Kin\" />"
                "</buddy-lists></contacts></results>");
    auto renamed = command.wait_for(PL_BUDDYLIST_NAME_SET);
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(take_text(renamed->wparam), "Kin");

    pl_delete_buddylist(7, EventRecorder::callback, &command);
    next_request();
    answer(200, "not xml"); // still reported; nothing removed
    auto deleted = command.wait_for(PL_BUDDYLIST_DELETED);
    ASSERT_TRUE(deleted.has_value());
    // Without a readable body there is no id to report, so both values are 0. The list stays in
    // the model and turns up again in the names at the end.
    EXPECT_EQ(deleted->wparam, 0);
    EXPECT_EQ(deleted->lparam, 0);

    pl_add_buddylist("Refused", EventRecorder::callback, &command);
    next_request();
    answer(400);
    ASSERT_TRUE(command.wait_for(PL_BUDDYLIST_ADD_FAILED).has_value());

    std::vector<std::string> names;
    for (SList* node = pl_get_group(); node != nullptr; node = node->next) {
        names.push_back(static_cast<BuddyList*>(node->data)->name);
    }
    // "Kin" is the list added as "Family" and renamed; the unreadable delete reply left it in
    // place. "Refused" is absent because a list enters the model from a successful reply, not from
    // the command.
    EXPECT_EQ(names, (std::vector<std::string>{"Friends", "Work", "Kin"}));
}

TEST_F(ContactCommandsTest, ContactsRenamedMovedDeletedAndBlocked) {
    pl_set_buddyinfo(kLi, "Lei", EventRecorder::callback, &command);
    next_request();
    answer(200, "<results><contacts><buddies><buddy uri=\"" + kLiUri +
                    "\" local-name=\"Lei\" /></buddies></contacts></results>");
    auto renamed = command.wait_for(PL_LOCAL_NAME_SET);
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(take_text(renamed->wparam), "Lei");
    EXPECT_STREQ(pl_get_account_by_id(kLi)->local_name, "Lei");

    pl_move_group_buddy_by_id(kLi, 2, EventRecorder::callback, &command);
    next_request();
    answer(200, "<results><contacts><buddies><buddy uri=\"" + kLiUri +
                    "\" buddy-lists=\"2\" /></buddies></contacts></results>");
    auto moved = command.wait_for(PL_BUDDY_MOVED);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->wparam, 2);
    EXPECT_EQ(moved->lparam, kLi);
    EXPECT_STREQ(pl_get_account_by_id(kLi)->buddy_lists, "2");

    // By id only contacts count; one not blocked is reported at once, nothing sent.
    EventRecorder at_once;
    ASSERT_EQ(pl_addto_blacklist_by_id(100000007, EventRecorder::callback, &at_once), 0);
    EXPECT_EQ(pl_removefrom_blacklist_by_id(kLi, EventRecorder::callback, &at_once), 1);
    EXPECT_EQ(at_once.codes(), std::vector<int>{PL_BLACKLIST_REMOVED});
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);

    pl_addto_blacklist_by_id(kLi, EventRecorder::callback, &command);
    next_request();
    answer(200, "<results><contacts><blacklist><blocked uri=\"" + kLiUri +
                    "\" /></blacklist></contacts></results>");
    ASSERT_TRUE(command.wait_for(PL_BLACKLIST_ADDED).has_value());
    EXPECT_EQ(pl_is_InBlacklist_by_id(kLi), 1);
    // A refusal names the contact when the command did.
    for (const auto& [block, id, code] : {std::tuple{false, kLi, PL_BLACKLIST_REMOVE_FAILED},
                                          std::tuple{true, kHan, PL_BLACKLIST_ADD_FAILED}}) {
        (block ? pl_addto_blacklist_by_id
               : pl_removefrom_blacklist_by_id)(id, EventRecorder::callback, &command);
        next_request();
        answer(500);
        const auto refused = command.wait_for(code);
        ASSERT_TRUE(refused.has_value()) << code;
        EXPECT_EQ(refused->lparam, id);
    }

    pl_delete_buddy_by_id(kHan, EventRecorder::callback, &command);
    next_request();
    answer(500);
    ASSERT_TRUE(command.wait_for(PL_BUDDY_DELETE_FAILED).has_value());
    EXPECT_NE(pl_get_account_by_id(kHan), nullptr);
    // Deleted: out of the list at once, not at the next login.
    pl_delete_buddy_by_id(kHan, EventRecorder::callback, &command);
    next_request();
    answer(200, "<results><contacts><buddies><buddy uri=\"" + kHanUri +
                    "\" /></buddies></contacts></results>");
    ASSERT_TRUE(command.wait_for(PL_BUDDY_DELETED).has_value());
    EXPECT_EQ(pl_get_account_by_id(kHan), nullptr);
    EXPECT_NE(pl_get_account_by_id(kLi), nullptr);
}

TEST_F(ContactCommandsTest, AMobileNumberOfNobodyBecomesAMobileBuddy) {
    pl_add_buddy_by_mobile("13900000099", "Mum", 1, "it's me", EventRecorder::callback, &command);
    const auto first = next_request();
    EXPECT_EQ(first.first, "AddBuddy");
    // Status 522 to AddBuddy makes the core try again by itself with AddMobileBuddy. The test
    // makes no second call; it only reads a second request.
    answer(522);
    const auto again = next_request();
    EXPECT_EQ(again.first, "AddMobileBuddy");
    // The arguments of the first call are carried over unchanged; only the element names differ.
    // The apostrophe needs no escaping inside double quotes and goes out as it is.
    EXPECT_EQ(again.second,
              "<args><contacts><mobile-buddies><mobile-buddy uri=\"tel:13900000099\" "
              "local-name=\"Mum\" buddy-lists=\"1\" desc=\"it's me\" expose-mobile-no=\"1\" "
              "expose-name=\"1\" /></mobile-buddies></contacts></args>");
    // Goes to the second request, since next_request() has replaced `last_`. The caller's own
    // callback then hears of the success.
    answer(200, "<results><contacts><mobile-buddies><mobile-buddy uri=\"tel:13900000099\" "
                "local-name=\"Mum\" buddy-lists=\"1\" relation-status=\"1\" />"
                "</mobile-buddies></contacts></results>");
    auto added = command.wait_for(PL_BUDDY_ADDED);
    ASSERT_TRUE(added.has_value());
    // A tel uri contains no service number, so the id is derived from the uri. The event and the
    // model have to agree on that same id, or the contact could not be found by what was reported.
    const int32_t id = uri_to_id("tel:13900000099");
    EXPECT_EQ(added->lparam, id);
    const Account* mum = pl_get_account_by_id(id);
    ASSERT_NE(mum, nullptr);
    EXPECT_EQ(mum->kind, 2);
    EXPECT_EQ(mum->state, PL_STATE_MOBILE_ONLY);
    EXPECT_EQ(peer.next_write(100ms), std::nullopt); // no presence subscription for it
}

// Accepting sends result 1 with the chosen list, the expose flags and the name, where a declined
// request leaves these out.
TEST_F(ContactCommandsTest, AnAcceptedRequestAddsTheContactAtOnce) {
    ASSERT_EQ(pl_handleContactRequest("sip:100000005@pellio.test", 1, 2, "New"), 1);
    EXPECT_EQ(next_request(),
              std::make_pair(std::string("HandleContactRequest"),
                             std::string("<args><contacts><buddies><buddy "
                                         "uri=\"sip:100000005@pellio.test\" result=\"1\" "
                                         "buddy-lists=\"2\" expose-mobile-no=\"0\" "
                                         "expose-name=\"0\" local-name=\"New\" /></buddies>"
                                         "</contacts></args>")));
    // No reply has been given at this point: the contact has to be in the model as soon as the
    // request is out, built from the arguments of the call.
    const Account* added = pl_get_account_by_id(100000005);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->relation_status, 1);
    EXPECT_STREQ(added->buddy_lists, "2");
    EXPECT_STREQ(added->local_name, "New");
}

TEST_F(ContactCommandsTest, AFetchedProfileReplacesTheWholeOldOne) {
    {
        // The test writes to the core's model directly, so it holds the model's lock. The block
        // ends before the command is called, so the lock is free again when the reply is handled.
        std::lock_guard guard(model_lock());
        PersonalInfo* info =
            model_personal_info_of(contact_list_find_account(user_record()->contact_list, kHan));
        // The reply below mentions neither of these values. Merging it into the old profile would
        // keep them; replacing the profile sets them back to null and 0.
        model_store_text(&info->impresa, "old impresa");
        info->refuse_sms_day = 3;
    }
    ASSERT_EQ(pl_update_account_info_by_id(kHan), 1);
    next_request();
    answer(200, "<results><contacts><contact uri=\"sip:100000002@pellio.test\">"
                "<personal nickname=\"Meimei\" /></contact></contacts></results>");
    // This command takes no callback, so its result is heard through the general events.
    ASSERT_TRUE(events.wait_for(PL_BUDDY_CHANGED).has_value());
    // Looked up again after the event, because the profile as a whole has been replaced.
    const PersonalInfo* info = pl_get_account_by_id(kHan)->personal_info;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->nickname, "Meimei");
    EXPECT_EQ(info->impresa, nullptr);
    EXPECT_EQ(info->refuse_sms_day, 0);
}

// The ps_ forms block their caller until the reply comes. Each runs on a thread of its own while
// this one plays the service, and the join before each check makes `result` complete and readable
// here.
TEST_F(ContactCommandsTest, SynchronousFormsWaitAndReleaseTheirTexts) {
    int result = -1;
    std::thread renaming([&] { result = ps_rename_buddylist(1, "Pals"); });
    next_request();
    answer(200, "<results><contacts><buddy-lists><buddy-list id=\"1\" name=\"Pals\" />"
                "</buddy-lists></contacts></results>");
    renaming.join();
    EXPECT_EQ(result, 1);
    // Deleting a buddy list now really deletes it and waits like its siblings.
    std::thread deleting([&] { result = ps_delete_buddylist(1); });
    next_request();
    // Had no new request come, `last_` would still hold the rename, SetBuddyListInfo, and this
    // comparison would fail.
    EXPECT_EQ(last_ != nullptr ? std::string(sipc_get_header(last_.get(), "N")) : "",
              "DeleteBuddyList");
    answer(403);
    deleting.join();
    // `result` was 1 from the rename, so the 0 comes from the refused delete.
    EXPECT_EQ(result, 0);
    // Called on this thread, where nobody could answer: it has to return without waiting for a
    // reply.
    EXPECT_EQ(ps_set_buddyinfo(123456789, "me"), 0); // the own entry: at once
}

} // namespace
