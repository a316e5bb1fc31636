// The session's contact list against a real pellio-service over TCP: the
// snapshot after login, each command's change made before it is told and
// tied to the command's handle, presence from a second user in pellio-cli,
// and one rule for an accepted contact request.
#include "client/stream_reader.h"
#include "e2e/cli_session.h"
#include "session/core_life.h"
#include "session/session.h"
#include "support/temp_dir.h"
#include "util/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using namespace client;
using namespace std::chrono_literals;

constexpr int32_t kLi = 100000001;
constexpr int32_t kHan = 100000002;
constexpr int32_t kStranger = 100000777;

// Takes the stream the way a front end does, and checks at every change
// that the list already shows it.
class ListReader : public StreamReader {
public:
    ListReader(EventStream& stream, const Session& session) : StreamReader(stream) {
        on_event = [this, &session](const SessionEvent& event) { check(session, event); };
    }

    template <typename Result> bool wait_for_result(uint64_t handle, int code) {
        return wait_for([&](const SessionEvent& event) {
            const auto* core = std::get_if<CoreEvent>(&event);
            const auto* result = core != nullptr ? std::get_if<Result>(core) : nullptr;
            return result != nullptr && result->command == handle && result->code == code;
        });
    }

    std::vector<std::string> faults; // changes the list did not show when told

private:
    void check(const Session& session, const SessionEvent& event) {
        const auto* changed = std::get_if<ContactListChanged>(&event);
        if (changed == nullptr) {
            return;
        }
        const ContactListModel& list = session.contact_list();
        const bool there =
            changed->subject == ListSubject::Contact     ? list.contact(changed->id) != nullptr
            : changed->subject == ListSubject::BuddyList ? list.list(changed->id).has_value()
                                                         : true;
        if (there != (changed->change != ListChange::Removed)) {
            faults.push_back("change of " + std::to_string(changed->id) + " not in the list");
        }
    }
};

class ContactListE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.ready());
        pellio::core_setting_override(pellio::CoreSetting::NavigationHost,
                                      service_.nav_host().c_str());
        setenv("PELLIO_SIGNIN_HOST", service_.sign_in_host().c_str(), 1);
        setenv("PELLIO_CA_FILE", service_.certificate.c_str(), 1);
        ASSERT_TRUE(core_.started());
        Session::Services services = Session::Services::real();
        services.key_file = data_ / "protect.key";
        session_ = std::make_unique<Session>(AppPaths(data_.path()), stream_, services);
    }
    void TearDown() override {
        if (session_) {
            session_->logout();
        }
        session_.reset();
    }

    ServiceProcess service_;
    client::core_life::Running core_;
    TempDir data_;
    EventStream stream_;
    std::unique_ptr<Session> session_;
};

TEST_F(ContactListE2E, FollowsEveryChangeAndTiesResultsToTheirCommands) {
    ListReader reader(stream_, *session_);
    Session::LoginRequest request;
    request.user = u"13900000001";
    request.password = "demo-password-1";
    ASSERT_TRUE(session_->login(std::move(request)));
    ASSERT_TRUE(reader.wait_for_state(SessionState::LoggedIn));
    // The snapshot is there before the session says it is logged in.
    const auto loaded = std::find_if(reader.seen.begin(), reader.seen.end(), [](const auto& e) {
        return std::holds_alternative<ContactListLoaded>(e);
    });
    ASSERT_NE(loaded, reader.seen.end());
    const ContactListModel& list = session_->contact_list();
    const ContactListModel::Snapshot first = list.snapshot();
    EXPECT_EQ(first.own.id, kLi);
    EXPECT_EQ(first.contacts.size(), 4u); // Han, Jim, the bot and Mum's mobile
    ASSERT_NE(list.contact(kHan), nullptr);
    EXPECT_EQ(list.contact(kHan)->show_name, "Meimei"); // the local name first
    EXPECT_EQ(list.contact(kLi), nullptr);              // never the user's own entry
    ASSERT_EQ(first.groups.size(), 1u);
    EXPECT_EQ(first.groups[0]->show_name, "Pellio Fans");
    EXPECT_EQ(session_->contacts().display_name(kHan), "Meimei");
    EXPECT_EQ(session_->contacts().display_name(kStranger), std::to_string(kStranger));
    const auto mum = std::find_if(first.contacts.begin(), first.contacts.end(),
                                  [](const auto& c) { return c->number == "13900000099"; });
    ASSERT_NE(mum, first.contacts.end());
    EXPECT_FALSE((*mum)->service_user);
    EXPECT_EQ(session_->contacts().find("13900000099"), (*mum)->id);

    // A new list, then Han moved into it: each change is in the list when it
    // is told, and the core's result carries the command's handle.
    Contacts& contacts = session_->contacts();
    const uint64_t add = contacts.add_buddy_list("Classmates");
    ASSERT_NE(add, 0u);
    ASSERT_TRUE(reader.wait_for_result<NamedResult>(add, 81));
    int32_t classmates = 0;
    for (const BuddyListValue& value : list.lists()) {
        classmates = value.name == "Classmates" ? value.id : classmates;
    }
    ASSERT_NE(classmates, 0);
    const uint64_t move = contacts.move(kHan, classmates);
    ASSERT_NE(move, add);
    ASSERT_TRUE(reader.wait_for_result<ContactEvent>(move, 132));
    EXPECT_EQ(list.contact(kHan)->list, classmates);

    // The list deleted with Han in it: she moves out to no list first.
    const uint64_t deleted = contacts.delete_buddy_list(classmates);
    ASSERT_TRUE(reader.wait_for_result<NamedResult>(deleted, 84));
    EXPECT_EQ(list.contact(kHan)->list, 0);
    EXPECT_FALSE(list.list(classmates).has_value());
    const auto is_change = [](const SessionEvent& e, ListSubject subject, ListChange change) {
        const auto* c = std::get_if<ContactListChanged>(&e);
        return c != nullptr && c->subject == subject && c->change == change;
    };
    const auto han_out = std::find_if(reader.seen.begin(), reader.seen.end(), [&](const auto& e) {
        return is_change(e, ListSubject::Contact, ListChange::Moved) &&
               std::get<ContactListChanged>(e).id == kHan;
    });
    const auto list_gone = std::find_if(reader.seen.begin(), reader.seen.end(), [&](const auto& e) {
        return is_change(e, ListSubject::BuddyList, ListChange::Removed);
    });
    EXPECT_LT(han_out, list_gone);
    EXPECT_NE(list_gone, reader.seen.end());

    // Han comes online: the list shows it with her change.
    auto han = log_in(service_, 2);
    ASSERT_TRUE(reader.wait_for([&](const SessionEvent&) {
        const auto contact = list.contact(kHan);
        return contact != nullptr && contact->online;
    }));

    // Deleted: gone from the list, and from who counts as known.
    const uint64_t removed = contacts.remove(kHan);
    ASSERT_TRUE(reader.wait_for_result<ContactEvent>(removed, 129));
    EXPECT_EQ(list.contact(kHan), nullptr);
    EXPECT_FALSE(list.is_known(kHan, false));
    EXPECT_TRUE(list.is_known(ContactListModel::kSystemSender, false));

    // Han, no contact now, asks again with a text of her choosing; accepted,
    // she is a contact in no list and not named by that text.
    ASSERT_EQ(service_.control("request 100000002 100000001 Call me Mum").rfind("ok", 0), 0u);
    ASSERT_TRUE(reader.wait_for([](const SessionEvent& e) {
        const auto* core = std::get_if<CoreEvent>(&e);
        return core != nullptr && std::holds_alternative<ContactRequest>(*core);
    }));
    const auto& asked = std::get<ContactRequest>(std::get<CoreEvent>(reader.seen.back()));
    EXPECT_EQ(asked.description, "Call me Mum");
    const uint64_t accepted = contacts.accept_request(asked.uri);
    ASSERT_TRUE(reader.wait_for([accepted](const SessionEvent& e) {
        const auto* done = std::get_if<CommandDone>(&e);
        return done != nullptr && done->command == accepted &&
               done->kind == CommandKind::AcceptRequest;
    }));
    const auto again = list.contact(kHan);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->local_name, "");
    EXPECT_EQ(again->list, 0);
    EXPECT_NE(again->show_name, "Call me Mum");
    EXPECT_TRUE(reader.faults.empty()) << reader.faults.front();
    quit(*han);
}

} // namespace
