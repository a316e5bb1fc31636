// How a typed contact and a conversation's name are read from the contact
// list: the rules both front ends print and find by.
#include "contactlist/contact_commands.h"
#include "contactlist/contact_upkeep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace client;

constexpr int32_t kMobileContact = 1800000077; // 13800000077, folded into 32 bits

class ContactNames : public ::testing::Test {
protected:
    ContactNames() {
        ContactListModel::Snapshot snapshot;
        snapshot.contacts.push_back(contact(100000002, "100000002", "Meimei"));
        snapshot.contacts.push_back(contact(kMobileContact, "13800000077", "Dad"));
        auto group = std::make_shared<GroupChatValue>();
        group->id = 4001;
        group->show_name = "Pellio Fans";
        snapshot.groups.push_back(group);
        list.reset(std::move(snapshot));
    }

    static ContactListModel::ContactRef contact(int32_t id, std::string number, std::string name) {
        auto value = std::make_shared<ContactValue>();
        value->id = id;
        value->number = std::move(number);
        value->show_name = std::move(name);
        return value;
    }

    ContactListModel list;
    ContactUpkeep upkeep{list};
    EventStream stream;
    std::atomic<uint64_t> handles{1};
    Contacts contacts{list, upkeep, stream, handles,
                      [](const std::function<void()>& job) { job(); }};
};

TEST_F(ContactNames, ATypedNumberNamesTheContactOrTheIdentifier) {
    const struct {
        const char* typed;
        int32_t id;
    } cases[] = {
        {"13800000077", kMobileContact}, // a mobile contact by its number
        {"100000002", 100000002},
        {"100000009", 100000009}, // nobody's: the identifier all the same
        {"4001", 4001},
        {"", 0},
        {"Meimei", 0},
        {"12ab", 0},
        {"13900000000", 0}, // a mobile number of nobody's names nobody
        {"2147483648", 0},  // past the identifiers
        {"2147483647", 2147483647},
    };
    for (const auto& known : cases) {
        EXPECT_EQ(contacts.find(known.typed), known.id) << known.typed;
    }
}

TEST_F(ContactNames, AConversationGoesByItsShowNameElseByItsNumber) {
    const struct {
        int32_t id;
        const char* name;
        const char* number;
    } cases[] = {
        {100000002, "Meimei", "100000002"},
        {kMobileContact, "Dad", "13800000077"},
        {4001, "Pellio Fans", "4001"},
        {100000009, "100000009", "100000009"}, // a stranger, or a contact deleted meanwhile
        {1800000078, "13800000078", "13800000078"},
    };
    for (const auto& known : cases) {
        EXPECT_EQ(contacts.display_name(known.id), known.name) << known.id;
        EXPECT_EQ(contacts.number_of(known.id), known.number) << known.id;
    }
}

} // namespace
