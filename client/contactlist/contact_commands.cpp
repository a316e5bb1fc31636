/*
 * Passes the user's contact commands on to the core and ties each to a handle by which its outcome
 * can be recognised. A command draws its handle first, starts the core call and returns the
 * handle, or in most cases 0 if the call did not start. Outcomes come back in two ways: calls that
 * take a callback get results() and tied(handle), while for the others done_at_once posts a
 * CommandDone to the event stream. The lookups use the contact list and the core's number
 * functions, and start no command.
 */
#include "contactlist/contact_commands.h"

#include "contactlist/contact_upkeep.h"
#include "contactlist/core_contacts.h"
#include "events/core_event_receiver.h"
#include "pellio/pellio.h"
#include "signin/sign_in.h"

#include <climits>
#include <cstdlib>

namespace client {

namespace {

// One digit more than the ten that find accepts for an identifier, so no typed number can be taken
// for both.
constexpr size_t kMobileLength = 11;

// Looks at the form only: exactly eleven digits. A "+", a space or a country code makes it false.
bool is_mobile(const std::string& typed) {
    return typed.size() == kMobileLength &&
           typed.find_first_not_of("0123456789") == std::string::npos;
}

// Goes to the core beside the callback from results(). The two belong together, as this value is
// what links a result to the handle its caller was given.
void* tied(uint64_t handle) {
    return CoreEventReceiver::user_data(handle);
}

SystemMsgCallback results() {
    return CoreEventReceiver::callback();
}

// The uri of a number that is nobody's contact.
std::string uri_of_number(int32_t id) {
    return "sip:" + std::to_string(id) + "@" + service_domain();
}

} // namespace

Contacts::Contacts(ContactListModel& list, ContactUpkeep& upkeep, EventStream& stream,
                   std::atomic<uint64_t>& handles, Post post)
    : list_(list), upkeep_(upkeep), stream_(stream), handles_(handles), post_(std::move(post)) {}

// Returns a contact's id for a mobile number in the list, else the typed number itself as an id,
// or 0. An identifier is not checked against the list, so 12345 comes back even if it is nobody's
// contact.
int32_t Contacts::find(const std::string& typed) const {
    if (is_mobile(typed)) {
        for (const ContactListModel::ContactRef& contact : list_.snapshot().contacts) {
            if (contact->number == typed) {
                return contact->id;
            }
        }
    }
    if (typed.empty() || typed.size() > 10 ||
        typed.find_first_not_of("0123456789") != std::string::npos) {
        return 0; // a mobile number of nobody's, or no identifier at all
    }
    // Ten digits at most reach this point, so stoll cannot overflow. They can still exceed an
    // int32_t: 2147483647 is returned, 2147483648 becomes 0.
    const long long id = std::stoll(typed);
    return id <= INT32_MAX ? static_cast<int32_t>(id) : 0;
}

std::string Contacts::display_name(int32_t id) const {
    std::string name = list_.name_of(id);
    return !name.empty() ? name : number_of(id);
}

std::string Contacts::number_of(int32_t id) const {
    return core_contacts::number_of(id);
}

bool Contacts::is_service_number(int32_t id) const {
    return core_contacts::is_service_number(id);
}

// Reports the end of a command whose core call has no callback. The work is handed to post_, and
// the task keeps a plain "this", so this object must outlive tasks still waiting.
uint64_t Contacts::done_at_once(uint64_t handle, CommandKind kind, int32_t id,
                                std::function<std::vector<ContactListChanged>()> reread) {
    post_([this, handle, kind, id, reread = std::move(reread)] {
        // Commands with nothing to read again pass no function, and calling an empty std::function
        // would throw. Changes are pushed before CommandDone, so whoever waits for the end finds
        // them already in the stream.
        if (reread) {
            for (ContactListChanged& change : reread()) {
                stream_.push(change);
            }
        }
        stream_.push(CommandDone{handle, kind, id});
    });
    return handle;
}

uint64_t Contacts::add_buddy_list(const std::string& name) {
    // The handle is needed before the call because it travels with it. If the core does not start
    // the command, the handle is simply not used and the caller gets 0.
    const uint64_t handle = next();
    return pl_add_buddylist(name.c_str(), results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::rename_buddy_list(int32_t list, const std::string& name) {
    const uint64_t handle = next();
    return pl_rename_buddylist(list, name.c_str(), results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::delete_buddy_list(int32_t list) {
    const uint64_t handle = next();
    return pl_delete_buddylist(list, results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::add_contact(const std::string& number, const std::string& local_name,
                               int32_t list, const std::string& request_text) {
    const uint64_t handle = next();
    // Eleven digits go to the core as a mobile number and anything else as a service number,
    // without a further check here.
    const int started = is_mobile(number)
                            ? pl_add_buddy_by_mobile(number.c_str(), local_name.c_str(), list,
                                                     request_text.c_str(), results(), tied(handle))
                            : pl_add_buddy_by_uid(number.c_str(), local_name.c_str(), list,
                                                  request_text.c_str(), results(), tied(handle));
    return started != 0 ? handle : 0;
}

uint64_t Contacts::accept_request(const std::string& uri) {
    const uint64_t handle = next();
    if (pl_handleContactRequest(uri.c_str(), 1, 0, nullptr) == 0) {
        return 0;
    }
    // The core adds the contact at once, without an event of its own.
    return done_at_once(handle, CommandKind::AcceptRequest, 0,
                        [this, uri] { return upkeep_.reread_contact_by_uri(uri); });
}

uint64_t Contacts::refuse_request(const std::string& uri) {
    const uint64_t handle = next();
    if (pl_handleContactRequest(uri.c_str(), 0, 0, nullptr) == 0) {
        return 0;
    }
    // Refusing brings no new contact, so no reread is passed and CommandDone is the only thing
    // pushed.
    return done_at_once(handle, CommandKind::RefuseRequest, 0);
}

uint64_t Contacts::move(int32_t contact, int32_t list) {
    const uint64_t handle = next();
    return pl_move_group_buddy_by_id(contact, list, results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::rename(int32_t contact, const std::string& local_name) {
    const uint64_t handle = next();
    return pl_set_buddyinfo(contact, local_name.c_str(), results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::block(int32_t id) {
    const uint64_t handle = next();
    // A contact in the list is blocked by id. For a stranger a uri is built from the number
    // instead; unblock makes the same choice.
    const int started = list_.contact(id) ? pl_addto_blacklist_by_id(id, results(), tied(handle))
                                          : pl_addto_blacklist_by_uri(uri_of_number(id).c_str(),
                                                                      results(), tied(handle));
    return started != 0 ? handle : 0;
}

uint64_t Contacts::unblock(int32_t id) {
    const uint64_t handle = next();
    const int started =
        list_.contact(id)
            ? pl_removefrom_blacklist_by_id(id, results(), tied(handle))
            : pl_removefrom_blacklist_by_uri(uri_of_number(id).c_str(), results(), tied(handle));
    return started != 0 ? handle : 0;
}

uint64_t Contacts::remove(int32_t contact) {
    const uint64_t handle = next();
    return pl_delete_buddy_by_id(contact, results(), tied(handle)) != 0 ? handle : 0;
}

// CommandDone here says that the core took the request, not that the profile has arrived.
uint64_t Contacts::refresh_profile(int32_t contact) {
    const uint64_t handle = next();
    // The profile comes as a change of the contact.
    return pl_update_account_info_by_id(contact) != 0
               ? done_at_once(handle, CommandKind::RefreshProfile, contact)
               : 0;
}

uint64_t Contacts::refresh_profiles(const std::vector<int32_t>& contacts) {
    const uint64_t handle = next();
    // The result must be above 0, so a negative one counts as a failure too. One handle covers the
    // whole batch, hence contact 0 in CommandDone.
    return pl_update_accounts_info_by_ids(contacts.data(), static_cast<int>(contacts.size())) > 0
               ? done_at_once(handle, CommandKind::RefreshProfile, 0)
               : 0;
}

// An empty string leaves that name untouched. The method never returns 0: even with both empty it
// reads the contact again and reports CommandDone.
uint64_t Contacts::apply_cached_names(int32_t contact, const std::string& nickname,
                                      const std::string& impresa) {
    const uint64_t handle = next();
    if (!nickname.empty()) {
        pl_set_buddy_nickname_ex(contact, nickname.c_str());
    }
    if (!impresa.empty()) {
        pl_set_buddy_impresa_ex(contact, impresa.c_str());
    }
    return done_at_once(handle, CommandKind::RefreshProfile, contact,
                        [this, contact] { return upkeep_.reread_contact(contact); });
}

uint64_t Contacts::set_presence(int presence, const std::string& description) {
    const uint64_t handle = next();
    // Its result (99, 100 or 101) always follows.
    pl_set_user_state(presence, description.empty() ? nullptr : description.c_str(), results(),
                      tied(handle));
    // Returned without a test, so a caller learns of a failure from the result event, not from a
    // 0.
    return handle;
}

uint64_t Contacts::set_nickname(const std::string& nickname) {
    const uint64_t handle = next();
    return pl_set_user_nickname(nickname.c_str(), results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::set_impresa(const std::string& impresa) {
    const uint64_t handle = next();
    return pl_set_user_impresa(impresa.c_str(), results(), tied(handle)) != 0 ? handle : 0;
}

int Contacts::score() const {
    return pl_get_usr_score();
}

uint64_t Contacts::schedule_sms(const std::vector<int32_t>& receivers, const std::string& text,
                                const std::string& send_time) {
    std::vector<Account*> accounts;
    for (const int32_t id : receivers) {
        // Receivers that are not in the contact list, or for which the core has no account, are
        // left out. If none remain, the core is given a null list.
        if (Account* account = list_.contact(id) ? pl_get_account_by_id(id) : nullptr) {
            accounts.push_back(account);
        }
    }
    // The list is read during the call only: nodes of our own will do.
    std::vector<SList> nodes(accounts.size());
    // Chains the nodes in order, so three accounts give 0 to 1 to 2 to nullptr. The vector has its
    // full size beforehand and must not grow afterwards, as that would move the nodes the pointers
    // refer to.
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i] = SList{accounts[i], i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
    }
    const uint64_t handle = next();
    return pl_set_schedule_sms(nodes.empty() ? nullptr : nodes.data(), text.c_str(),
                               send_time.c_str(), results(), tied(handle)) != 0
               ? handle
               : 0;
}

uint64_t Contacts::delete_scheduled_sms(int32_t id) {
    const uint64_t handle = next();
    return pl_delete_schedule_sms(id, results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::nudge(int32_t contact) {
    const uint64_t handle = next();
    // The core call takes no callback, so CommandDone means that the nudge was handed over, not
    // that the contact received it.
    return pl_send_nudge(contact) != 0 ? done_at_once(handle, CommandKind::Nudge, contact) : 0;
}

uint64_t Contacts::begin_chat(int32_t contact) {
    const uint64_t handle = next();
    // Opening a chat reports through the callback, whereas end_chat has none and is reported as
    // done once the core accepts the call.
    return pl_begin_dialog(contact, results(), tied(handle)) != 0 ? handle : 0;
}

uint64_t Contacts::end_chat(int32_t contact) {
    const uint64_t handle = next();
    return pl_end_dialog(contact) != 0 ? done_at_once(handle, CommandKind::EndChat, contact) : 0;
}

} // namespace client
