/*
 * Requests the own profile and the contact list, and puts the replies into the model. A contact
 * list may arrive in several replies: handle_gcl gathers the partial bodies in one shared buffer
 * and parses them together with the final one. The finished list gets the user's own entry before
 * it is installed, and the requester's callback then hears the outcome. The callback's target
 * belongs to the transaction, so it is used before the transaction is removed.
 */
#include "contacts/contact_list_request.h"

#include "contacts/contact_list_xml.h"
#include "contacts/model.h"
#include "contacts/personal_info_xml.h"
#include "engine/events.h"
#include "engine/service_request.h"
#include "engine/transactions.h"
#include "util/log.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace pellio {

namespace {

constexpr char kPersonalInfoBody[] =
    "<args><personal attributes=\"all\" /><services version=\"\" attributes=\"all\" />"
    "<config version=\"96\" attributes=\"all\" /><mobile-device attributes=\"all\" /></args>";
constexpr char kContactListBody[] =
    "<args><contacts><buddy-lists /><buddies attributes=\"all\" />"
    "<mobile-buddies attributes=\"all\" /><chat-friends /><blacklist /></contacts></args>";
constexpr int kPartial = 188;
// The parts of a contact list kept until its final reply; more is refused.
constexpr size_t kMaxPartial = 16 * 1024 * 1024;

// Guards partial_body and partial_kept, which are shared by all contact list replies.
std::mutex partial_lock;
std::string partial_body; // bodies of the 188 replies so far, in order
bool partial_kept = false;

void release_target(Transaction* transaction) {
    delete static_cast<EventTarget*>(transaction->user_data);
}

int handle_personal_info(SipcMessage* message, void*) {
    xml_paser_PersonalInfo(message->body);
    transaction_remove(message);
    return 0;
}

// The own entry is added and the list installed under one lock, so no reader that takes the lock
// sees the list without it. Fields other than id and uri stay zero or null.
void install_with_own_entry(ContactList* list) {
    std::lock_guard guard(model_lock());
    const UserRecord* user = user_record();
    Account own{};
    own.id = user->own_id;
    own.uri = user->own_uri;
    contact_list_add_account(list, &own);
    model_install_contact_list(list);
}

} // namespace

int send_get_personal_info() {
    return send_service_request("S", "GetPersonalInfo", kPersonalInfoBody, handle_personal_info,
                                nullptr, nullptr) != 0;
}

int send_get_contact_list(SystemMsgCallback callback, void* user_data) {
    return send_service_request("S", "GetContactList", kContactListBody, handle_gcl,
                                new EventTarget{callback, user_data}, release_target) != 0;
}

int handle_gcl(SipcMessage* message, void* context) {
    const auto* target = static_cast<const EventTarget*>(context);
    // A missing body counts as empty, since a std::string must not be built from a null pointer.
    const std::string body = message->body != nullptr ? message->body : "";
    if (message->status == kPartial) {
        {
            std::lock_guard guard(partial_lock);
            // The limit is inclusive: with 16,777,000 bytes kept, a part of 216 still fits
            // (16,777,216), while one of 217 drops everything gathered.
            if (partial_body.size() + body.size() <= kMaxPartial) {
                // Every part is kept: a list split over several replies stays whole.
                partial_body += body;
                partial_kept = true;
                // The transaction is not removed here, because it must still receive the parts
                // that follow.
                return 0;
            }
            partial_body.clear();
            partial_kept = false;
        }
        // Reported without the lock: the callback may well ask for the list again.
        core_log(LogLevel::Warn, "contact list parts above 16 MiB refused");
        deliver_event(EventTo::CallOnly, target, PL_CONTACT_LIST_FAILED, 0, 0);
        transaction_remove(message);
        return 0;
    }
    std::string document;
    {
        std::lock_guard guard(partial_lock);
        // A part may end in the middle of a tag, so parts are joined before parsing: "<a><b" and
        // "/></a>" make one document. The buffer is emptied before the status is checked, so a
        // failed final reply leaves nothing behind for the next request.
        document = partial_kept ? partial_body + body : body;
        partial_body.clear();
        partial_kept = false;
    }
    if (message->status != 200) {
        deliver_event(EventTo::CallOnly, target, PL_CONTACT_LIST_FAILED, 0, 0);
        transaction_remove(message);
        return 0;
    }
    if (ContactList* list = xml_paser_contact_list(document.c_str()); list != nullptr) {
        install_with_own_entry(list);
    } else {
        core_log(LogLevel::Warn, "contact list reply unusable; the previous list stays");
    }
    deliver_event(EventTo::CallOnly, target, PL_CONTACT_LIST_LOADED, 0, 0);
    transaction_remove(message);
    return 0;
}

} // namespace pellio
