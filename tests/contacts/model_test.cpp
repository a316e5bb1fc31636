/*
 * Reads the contact model through its accessors after loading lists, changing records directly or
 * feeding presence events. What an accessor returns is often worked out on the spot: states and
 * shown names combine the account's fields with its kind, its relation and the blacklist. The
 * tests start with a login but no contact list, so those that need one load it first. The last one
 * follows replaced texts until they are freed.
 */
#include "contacts/model.h"
#include "contacts/presence.h"
#include "contacts/records.h"
#include "contacts/retired.h"
#include "model_fixture.h"
#include "pellio/pellio.h"
#include "support/heap.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace pellio;

namespace {

// One buddy for each case: relation 1 in one list, relation 0 in two lists, relation 2 in none,
// and one with relation 1 that kRest also puts on the blacklist.
const std::string kBuddies =
    "<b uri=\"sip:100000001@pellio.test;p=1\" local-name=\"Li\" buddy-lists=\"1\" "
    "relation-status=\"1\" />"
    "<b uri=\"sip:100000002@pellio.test\" buddy-lists=\"2;1\" relation-status=\"0\" />"
    "<b uri=\"sip:100000003@pellio.test\" buddy-lists=\"\" relation-status=\"2\" />"
    "<b uri=\"sip:100000004@pellio.test\" buddy-lists=\"1\" relation-status=\"1\" />";
const std::string kRest =
    "<mobile-buddies><m uri=\"tel:13912345678\" relation-status=\"1\" local-name=\"Mum\" />"
    "</mobile-buddies><blacklist><x uri=\"sip:100000004@pellio.test\" /></blacklist>";

TEST_F(ModelTest, WithoutAContactListEverythingIsEmpty) {
    EXPECT_EQ(pl_get_first_account(), nullptr);
    EXPECT_EQ(pl_get_group(), nullptr);
    EXPECT_EQ(pl_get_account_by_id(100000001), nullptr);
    EXPECT_EQ(pl_get_online_status_by_id(100000001), 0);
    EXPECT_EQ(pl_get_user_state(), 68);
    EXPECT_EQ(pl_get_usr_uri(), nullptr);
    EXPECT_STREQ(pl_get_usr_show_name(), "123456789");
    EXPECT_EQ(pl_data_get_PersonalInfo(), nullptr);
}

TEST_F(ModelTest, ListOrderIsDocumentOrderThenTheOwnEntry) {
    answer_contact_list(200, contact_document(kBuddies, kRest));
    // The mobile contact 13912345678 gets the id 1912345678 and follows the buddies; the own entry
    // comes after it.
    EXPECT_EQ(account_ids(), (std::vector<int32_t>{100000001, 100000002, 100000003, 100000004,
                                                   1912345678, 123456789}));
    Account* last = pl_get_account_by_id(123456789);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, 0);
    EXPECT_EQ(pl_get_next_account(last), nullptr); // the cursor is on it
    // Puts the shared cursor back on the head, so the next call has to find last in the list by
    // itself.
    pl_get_first_account();
    EXPECT_EQ(pl_get_next_account(last), nullptr); // and when it is not
    Account stranger{};
    EXPECT_EQ(pl_get_next_account(&stranger), nullptr);
    EXPECT_EQ(pl_get_next_account(nullptr), nullptr);

    std::vector<std::string> lists;
    for (SList* node = pl_get_group(); node != nullptr; node = node->next) {
        lists.emplace_back(static_cast<BuddyList*>(node->data)->name);
    }
    EXPECT_EQ(lists, (std::vector<std::string>{"Friends", "Work"}));
}

TEST_F(ModelTest, ComputedStatesFollowBlacklistRelationAndKind) {
    answer_contact_list(200, contact_document(kBuddies, kRest));
    // Storing the same state in all four buddies leaves the blacklist and the relation as the only
    // source of differences. 100000004 has relation 1 like 100000001, so its 77 comes from the
    // blacklist alone.
    for (int32_t id : {100000001, 100000002, 100000003, 100000004}) {
        model_store(&pl_get_account_by_id(id)->state, 66); // all online
    }
    struct Case {
        int32_t id;
        int state;
        int online;
    };
    const Case cases[] = {
        {100000001, 66, 1}, {100000002, 75, 0},  {100000003, 76, 0},
        {100000004, 77, 0}, {1912345678, 78, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pl_get_online_status_by_id(c.id), c.state) << c.id;
        EXPECT_EQ(pl_get_online_status_by_account(pl_get_account_by_id(c.id)), c.state) << c.id;
        EXPECT_EQ(pl_is_on_line_by_account(pl_get_account_by_id(c.id)), c.online) << c.id;
    }
    EXPECT_EQ(pl_is_on_line_by_id(1912345678), 0);
    EXPECT_EQ(pl_is_InBlacklist_by_id(100000004), 1);
    EXPECT_EQ(pl_is_InBlacklist_by_account(pl_get_account_by_id(100000001)), 0);
    EXPECT_EQ(pl_is_authed_by_id(123456789), 1);
    // The answer is the stored relation status and not a plain yes or no: 2 comes back as 2, and
    // an unknown id gives 0.
    EXPECT_EQ(pl_is_authed_by_id(100000003), 2);
    EXPECT_EQ(pl_is_authed_by_id(555), 0);
    EXPECT_EQ(pl_get_online_status_by_id(123456789), 68); // the own state
    EXPECT_EQ(pl_is_pc_user_by_id(1912345678), 0);
    EXPECT_EQ(pl_is_pc_user_by_account(pl_get_account_by_id(100000001)), 1);
    EXPECT_EQ(pl_is_qun_by_id(4567), 1);
    EXPECT_EQ(pl_is_qun_by_id(10000), 0);
}

TEST_F(ModelTest, ShowNamesAndSmallReaders) {
    answer_contact_list(200, contact_document(kBuddies, kRest));
    Account* li = pl_get_account_by_id(100000001);
    Account* nameless = pl_get_account_by_id(100000002);
    ASSERT_EQ(pl_set_buddy_impresa_ex(100000001, "hi"), 1);
    ASSERT_EQ(pl_set_buddy_impresa_ex(100000002, "hi"), 1);
    // The second argument adds the impresa in brackets. The name before it is the local name, or
    // the id when there is none.
    EXPECT_EQ(take_text(pl_get_account_show_name(li, 1)), "Li(hi)");
    EXPECT_EQ(take_text(pl_get_account_show_name(li, 0)), "Li");
    EXPECT_EQ(take_text(pl_get_account_show_name(nameless, 1)), "100000002(hi)");
    EXPECT_EQ(take_text(pl_get_account_show_name(pl_get_account_by_id(1912345678), 0)), "Mum");
    EXPECT_EQ(take_text(pl_get_account_show_name(nullptr, 1)), "<null>");

    // The cache fills only what the service left empty.
    ASSERT_EQ(pl_set_buddy_nickname_ex(100000002, "cached"), 1);
    // The second call also returns 1 although "cached" stays: the result says that the account
    // exists, not that the text was taken.
    ASSERT_EQ(pl_set_buddy_nickname_ex(100000002, "later"), 1);
    EXPECT_STREQ(nameless->personal_info->nickname, "cached");
    EXPECT_EQ(pl_set_buddy_nickname_ex(42, "nobody"), 0);

    EXPECT_EQ(pl_get_account_group_id(li), 1);
    // From "2;1" the first list counts; an empty attribute gives -1, as a null account does.
    EXPECT_EQ(pl_get_account_group_id(nameless), 2);
    EXPECT_EQ(pl_get_account_group_id(pl_get_account_by_id(100000003)), -1);
    EXPECT_EQ(pl_get_account_group_id(nullptr), -1);
    EXPECT_EQ(pl_get_refuse_sms_day(nullptr), 0);

    // Only an empty device or exactly "PC" counts as not mobile; "PCX" shows that the whole text
    // is compared, not its start.
    for (const auto& [device, mobile] :
         {std::pair{"PC", 0}, std::pair{"", 0}, std::pair{"MOBILE", 1}, std::pair{"PCX", 1}}) {
        model_store_text(&li->device_type, device);
        EXPECT_EQ(pl_islogin_by_mobile(li), mobile) << device;
    }

    Qun qun{4567, const_cast<char*>("sip:PG4567@pellio.test"), 1, nullptr};
    EXPECT_EQ(take_text(pl_get_qun_show_name(&qun)), "4567");
}

TEST_F(ModelTest, AddingAnAccountWithAKnownIdReplacesItAtTheTail) {
    answer_contact_list(200, contact_document(kBuddies));
    ContactList* list = user_record()->contact_list;
    const int32_t before = list->add_count;
    Account replacement{};
    replacement.id = 100000001;
    replacement.uri = const_cast<char*>("sip:100000001@pellio.test");
    replacement.local_name = const_cast<char*>("Li Lei");
    replacement.relation_status = 1;
    {
        // contact_list_add_account() is called here directly, so the test takes the model lock
        // itself, and the block releases it before the accessors run.
        std::lock_guard guard(model_lock());
        contact_list_add_account(list, &replacement);
    }
    // The replacement lands behind even the own entry, which is last only after a fresh load.
    EXPECT_EQ(account_ids(),
              (std::vector<int32_t>{100000002, 100000003, 100000004, 123456789, 100000001}));
    EXPECT_STREQ(pl_get_account_by_id(100000001)->local_name, "Li Lei");
    // The list still has five entries, so add_count counts additions, not accounts.
    EXPECT_EQ(list->add_count, before + 1);
}

TEST_F(ModelTest, OwnShowNamePrefersNicknameThenName) {
    PersonalInfo* info = personal_info_new();
    // The record takes the info over: the test frees neither it nor its texts, which is why they
    // are heap copies.
    info->name = strdup("Han Meimei");
    model_set_own_personal_info(info);
    EXPECT_STREQ(pl_get_usr_show_name(), "Han Meimei");
    PersonalInfo* nicer = personal_info_new();
    nicer->name = strdup("Han Meimei");
    nicer->nickname = strdup("Meimei");
    model_set_own_personal_info(nicer);
    EXPECT_STREQ(pl_get_usr_show_name(), "Meimei");
    answer_contact_list(200, contact_document(""));
    EXPECT_EQ(take_text(pl_get_account_show_name(pl_get_account_by_id(123456789), 1)), "Meimei");
}

// What a change replaces stays readable for the grace period, then goes:
// a session that receives changes for days does not grow.
TEST_F(ModelTest, ReplacedRecordsAreFreedAfterTheGracePeriod) {
    retire_set_grace(std::chrono::milliseconds(200));
    answer_contact_list(200, contact_document(kBuddies));
    const auto nickname_event = [](int round) {
        return "<events><event type=\"PresenceChanged\"><presence "
               "uri=\"sip:100000001@pellio.test;p=1\"><personal nickname=\"nick " +
               std::to_string(round) + "\" /></presence></event></events>";
    };
    xml_paser_presence(nickname_event(0).c_str());
    // held points at the text that round 1 replaces, as a caller might keep it across a change.
    const char* held = pl_get_account_by_id(100000001)->personal_info->nickname;
    for (int round = 1; round <= 1000; ++round) {
        xml_paser_presence(nickname_event(round).c_str());
    }
    EXPECT_STREQ(held, "nick 0"); // replaced a moment ago: still valid
    // The rounds replace "nick 0" to "nick 999", 1000 texts of at least 7 bytes each with the
    // terminator, so 7000 is a lower bound.
    EXPECT_GT(retired_bytes(), 1000u * 7);
    // Sweeps every 10 ms for up to 300 tries, about 3 seconds, far beyond the 200 ms grace.
    for (int i = 0; i < 300 && retired_bytes() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        retire_sweep();
    }
    EXPECT_EQ(retired_bytes(), 0u);
    EXPECT_STREQ(pl_get_account_by_id(100000001)->personal_info->nickname, "nick 1000");
    // The grace period is not part of the fixture, so it is put back for the tests that run after
    // this one.
    retire_set_grace(kRetiredGrace);
}

} // namespace
