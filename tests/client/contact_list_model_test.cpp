/*
 * Checks the contact list model against small hand-made snapshots. A test loads one with reset,
 * then sends single changes through the put, remove and set calls and compares both the returned
 * answer and what the model holds afterwards. Changes count only between a reset and the next
 * clear; outside that span they are refused and leave nothing behind.
 */
#include "contactlist/contact_list_model.h"

#include <gtest/gtest.h>

namespace {

using namespace client;

ContactValue contact(int32_t id, int32_t list, std::string name = "x") {
    ContactValue value;
    value.id = id;
    value.list = list;
    value.show_name = std::move(name);
    return value;
}

// The own user is 1 and list 7 is the only list, so a contact put into another list counts as
// being in a missing one. The contacts keep the order of the given ids, which the order checks
// rely on.
ContactListModel::Snapshot snapshot_of(std::vector<int32_t> ids) {
    ContactListModel::Snapshot snapshot;
    snapshot.own.id = 1;
    snapshot.lists = {{7, "Friends"}};
    for (const int32_t id : ids) {
        snapshot.contacts.push_back(std::make_shared<const ContactValue>(contact(id, 7)));
    }
    return snapshot;
}

std::vector<int32_t> ids_in(const ContactListModel& model) {
    std::vector<int32_t> ids;
    for (const auto& value : model.snapshot().contacts) {
        ids.push_back(value->id);
    }
    return ids;
}

TEST(ContactListModel, ChangesBeforeTheSnapshotWaitForIt) {
    ContactListModel model;
    EXPECT_FALSE(model.put_contact(contact(5, 7)).has_value());
    EXPECT_FALSE(model.put_list({8, "Work"}).has_value());
    EXPECT_EQ(model.contact(5), nullptr);
    model.reset(snapshot_of({5}));
    EXPECT_TRUE(model.loaded());
    model.clear(); // the next user starts from nothing
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.contact(5), nullptr);
    EXPECT_EQ(model.own().id, 0);
}

TEST(ContactListModel, EachPutSaysWhatChangedAndKeepsTheServicesOrder) {
    ContactListModel model;
    model.reset(snapshot_of({30, 10, 20}));
    struct Case {
        ContactValue put;
        std::optional<ListChange> change;
    };
    // The rows run in order on one model, each judged against what the row before left. The second
    // also turns the name from "renamed" back to "x", yet the answer is Moved: a change of list
    // outranks a change of name.
    const Case cases[] = {
        {contact(10, 7, "renamed"), ListChange::Changed},
        {contact(10, 0), ListChange::Moved}, // to no list
        {contact(40, 7), ListChange::Added},
        {contact(1, 7), std::nullopt}, // the user's own entry is never a contact
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.put_contact(c.put), c.change) << c.put.id;
    }
    // Contact 10 keeps its place through the rename and the move, 40 goes to the end, and 1 was
    // not taken in.
    EXPECT_EQ(ids_in(model), (std::vector<int32_t>{30, 10, 20, 40}));
    EXPECT_EQ(model.contact(10)->list, 0);

    // A record taken stays as it was when the model moves on.
    const ContactListModel::ContactRef taken = model.contact(20);
    model.put_contact(contact(20, 7, "new name"));
    EXPECT_EQ(taken->show_name, "x");
    EXPECT_TRUE(model.remove_contact(20));
    EXPECT_FALSE(model.remove_contact(20));
    EXPECT_EQ(taken->id, 20);

    EXPECT_EQ(model.put_list({7, "Friends"}), std::nullopt); // nothing new
    EXPECT_EQ(model.put_list({7, "Old friends"}), ListChange::Changed);
    EXPECT_EQ(model.put_list({8, "Work"}), ListChange::Added);
}

// A list the model does not have (never listed, or deleted) holds nobody;
// and nothing of a user comes back after the logout cleared the model.
TEST(ContactListModel, NoContactInAMissingListAndNothingAfterTheClear) {
    ContactListModel model;
    ContactListModel::Snapshot snapshot = snapshot_of({5});
    // Contact 6 names list 99, which the snapshot lacks, so reset must file it under 0.
    snapshot.contacts.push_back(std::make_shared<const ContactValue>(contact(6, 99)));
    model.reset(snapshot);
    EXPECT_EQ(model.contact(5)->list, 7);
    EXPECT_EQ(model.contact(6)->list, 0);
    EXPECT_TRUE(model.remove_list(7));
    // The put still names list 7, now gone, so the contact lands in 0 and the answer is Moved.
    EXPECT_EQ(model.put_contact(contact(5, 7)), ListChange::Moved);
    EXPECT_EQ(model.contact(5)->list, 0);

    model.clear();
    OwnUser own;
    own.id = 1;
    EXPECT_FALSE(model.set_own(own));
    EXPECT_FALSE(model.set_scheduled({ScheduledSmsValue{3, "t", "m", "r"}}));
    EXPECT_EQ(model.own().id, 0);
    EXPECT_TRUE(model.scheduled().empty());
}

TEST(ContactListModel, KnownAndNamesFollowOneRule) {
    ContactListModel model;
    model.reset(snapshot_of({5}));
    GroupChatValue group;
    group.id = 900;
    group.show_name = "Fans";
    model.put_group(group);
    EXPECT_TRUE(model.is_known(5, false));
    EXPECT_TRUE(model.is_known(900, true));
    // The flag picks groups or contacts, so the group's number is unknown when asked for as a
    // contact.
    EXPECT_FALSE(model.is_known(900, false));
    EXPECT_FALSE(model.is_known(6, false));
    EXPECT_TRUE(model.is_known(ContactListModel::kSystemSender, false));
    EXPECT_EQ(model.name_of(5), "x");
    EXPECT_EQ(model.name_of(900), "Fans");
    EXPECT_EQ(model.name_of(6), ""); // a stranger goes by its number
}

} // namespace
