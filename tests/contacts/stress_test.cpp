// Presence storms and contact-list replacements on one thread while another
// walks the model with the accessors and reads every field, as the
// application's thread does. Meant for ThreadSanitizer and ASan.
#include "contacts/contact_events.h"
#include "contacts/presence.h"
#include "model_fixture.h"
#include "pellio/pellio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

constexpr int kContacts = 300;
constexpr int kRounds = 12;

// With an acquire load, whatever was written before a pointer was published by a release store is
// visible through that pointer. A plain read would race with the writing thread.
template <typename T> T load(T* field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

size_t text_length(char** field) {
    const char* text = load(field);
    return text != nullptr ? strlen(text) : 0;
}

std::string uri_of(int n) {
    return "sip:" + std::to_string(100000000 + n) + "@pellio.test";
}

// Local names shift with the round, so a replacement really changes the contacts: contact 5 is
// "friend 5" in round 0 and "friend 6" in round 1. Every tenth contact is blacklisted, 30 in all,
// among them 100000000, which the final check uses.
std::string list_document(int round) {
    std::string buddies;
    for (int n = 0; n < kContacts; ++n) {
        buddies += "<b uri=\"" + uri_of(n) + "\" local-name=\"friend " + std::to_string(n + round) +
                   "\" buddy-lists=\"" + std::to_string(1 + n % 2) + "\" relation-status=\"1\" />";
    }
    std::string blacklist = "<blacklist>";
    for (int n = 0; n < kContacts; n += 10) {
        blacklist += "<x uri=\"" + uri_of(n) + "\" />";
    }
    return contact_document(buddies, blacklist + "</blacklist>");
}

std::string storm(int round) {
    std::string presences;
    for (int n = 0; n < kContacts; ++n) {
        // A contact cycles through the three values as the round advances: contact 0 gets 400 in
        // round 0, 0 in round 1 and 600 in round 2.
        const int value = (n + round) % 3 == 0 ? 400 : ((n + round) % 3 == 1 ? 0 : 600);
        presences += "<presence uri=\"" + uri_of(n) + "\"><basic value=\"" + std::to_string(value) +
                     "\" device-type=\"" + (round % 2 ? "PC" : "MOBILE") +
                     "\" /><personal nickname=\"nick " + std::to_string(round) +
                     "\" impresa=\"says " + std::to_string(n * round) +
                     "\" /><extended type=\"sms\">" + std::to_string(round % 5) +
                     ".0</extended></presence>";
    }
    return "<events><event type=\"PresenceChanged\">" + presences + "</event></events>";
}

// Reads everything reachable, the way a contact tree is drawn.
size_t read_model() {
    // The sum only has to be above zero. Taking the length of each text forces its bytes to be
    // read, which lets a sanitizer notice one that was freed too early.
    size_t seen = 0;
    for (Account* account = pl_get_first_account(); account != nullptr;
         account = pl_get_next_account(account)) {
        seen += static_cast<size_t>(load(&account->id) != 0) + text_length(&account->uri) +
                text_length(&account->local_name) + text_length(&account->buddy_lists) +
                text_length(&account->device_type);
        seen += static_cast<size_t>(load(&account->relation_status) +
                                    load(&account->online_notify) + load(&account->state) +
                                    load(&account->portrait_crc) + load(&account->kind));
        // Loaded once into a local, so the fields below come from the same record even if the
        // writer replaces the profile meanwhile. It may be null.
        if (PersonalInfo* info = load(&account->personal_info)) {
            seen += text_length(&info->nickname) + text_length(&info->impresa) +
                    text_length(&info->mobile_no) + text_length(&info->name) +
                    static_cast<size_t>(load(&info->refuse_sms_day) + load(&info->gender));
        }
        // The caller owns the returned name, so it is freed at each step.
        char* name = pl_get_account_show_name(account, 1);
        seen += name != nullptr ? strlen(name) : 0;
        free(name);
        seen += static_cast<size_t>(pl_get_online_status_by_account(account) +
                                    pl_is_on_line_by_account(account) +
                                    pl_get_account_group_id(account));
    }
    for (SList* node = pl_get_group(); node != nullptr; node = load(&node->next)) {
        seen += text_length(&static_cast<BuddyList*>(load(&node->data))->name);
    }
    for (SList* node = pl_get_blacklist(); node != nullptr; node = load(&node->next)) {
        seen += text_length(&static_cast<BlacklistEntry*>(load(&node->data))->uri);
    }
    return seen;
}

class ModelStressTest : public ModelTest {};

TEST_F(ModelStressTest, ReadersNeverSeeAHalfChangedModel) {
    std::atomic<int> installed{0};
    std::atomic<int> acknowledged{0};
    std::atomic<bool> done{false};
    std::atomic<size_t> walks{0};

    std::thread reader([&] {
        while (!done.load()) {
            // Like the application, the reader takes up the newest list once
            // it has handled the event that announced it.
            acknowledged.store(installed.load());
            if (read_model() > 0) {
                ++walks;
            }
        }
    });

    std::thread network([&] {
        for (int round = 0; round < kRounds; ++round) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // The reader acknowledges a list only between walks. Waiting for that keeps it at most
            // one list behind: it may still be walking the third list while the fourth is
            // installed, but not the second. The five-second limit keeps a stalled reader from
            // hanging the test.
            while (acknowledged.load() < installed.load() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            answer_contact_list(200, list_document(round));
            // Stored after the list is in place, so a walk that starts after reading this number
            // finds that list or a newer one.
            installed.store(round + 1);
            for (int wave = 0; wave < 3; ++wave) {
                // Storm numbers run on across the rounds, from 0 to 35, so each wave differs from
                // the last.
                xml_paser_presence(storm(round * 3 + wave).c_str());
            }
            xml_paser_login(
                ("<events><event type=\"UpdateBuddy\"><contacts><buddies><buddy uri=\"" +
                 uri_of(1) + "\" relation-status=\"" + std::to_string(round % 3) +
                 "\" /></buddies></contacts></event></events>")
                    .c_str());
        }
        done.store(true);
    });
    // The writer sets the flag that ends the reader's loop. After both joins, the plain reads
    // below race with nothing.
    network.join();
    reader.join();

    EXPECT_GT(walks.load(), 0u);
    Account* last = pl_get_account_by_id(100000002);
    ASSERT_NE(last, nullptr);
    // The last storm is 11 * 3 + 2 = 35, so "nick 35" shows that the final wave was applied.
    EXPECT_STREQ(last->personal_info->nickname,
                 ("nick " + std::to_string(kRounds * 3 - 1)).c_str());
    EXPECT_EQ(pl_get_online_status_by_id(100000000), 77); // blacklisted whatever its presence
}

} // namespace
