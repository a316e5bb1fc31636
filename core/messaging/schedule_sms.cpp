/*
 * Keeps the user's list of scheduled messages in step with the service through four requests, each
 * with a reply handler that ends in an event. Loading chains two of them: handle_list installs
 * bare entries with id and version, then request_details asks for the rest and handle_details
 * fills it in by id. Changes never touch the installed list: a handler copies the entries, edits
 * the copies and hands them to install, which swaps the list under the model lock and retires the
 * old one. Creating and deleting change the list only once the service has answered 200.
 */
#include "messaging/schedule_sms.h"

#include "contacts/model.h"
#include "contacts/records.h"
#include "contacts/retired.h"
#include "contacts/xml_reading.h"
#include "engine/events.h"
#include "engine/service_request.h"
#include "engine/transactions.h"
#include "util/identifier.h"
#include "util/slist.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellio {

namespace {

using tinyxml2::XMLElement;

constexpr int kStatusOk = 200;

// Lets a unique_ptr own an entry, so copies dropped on an early return or erased from a vector are
// freed with their strings and receivers.
struct Deleter {
    void operator()(ScheduleSms* entry) const { schedule_sms_free(entry); }
};
using Entry = std::unique_ptr<ScheduleSms, Deleter>;

// What a request carries to its reply handler. Loading uses the target alone, creating adds the
// pending entry, and deleting adds the id.
struct ScheduleContext {
    EventTarget target;
    Entry pending;  // the entry being created
    int32_t id = 0; // the entry being deleted
};

// Handed to send_service_request along with each context, so the handlers never delete it
// themselves. They finish with the context before calling transaction_remove and must not use it
// afterwards. A pending entry that was not moved into the list is freed with it.
void release_context(Transaction* transaction) {
    delete static_cast<ScheduleContext*>(transaction->user_data);
}

ScheduleContext& context_of(void* data) {
    return *static_cast<ScheduleContext*>(data);
}

// Copies of the current entries, to build the next list from.
std::vector<Entry> current_entries() {
    // An entry that could not be copied may be null here, so users of the result test for null
    // before reading it, and install skips it.
    std::vector<Entry> entries;
    std::lock_guard guard(model_lock());
    for (const SList* node = user_record()->schedule_sms; node != nullptr; node = node->next) {
        entries.emplace_back(schedule_sms_copy(static_cast<const ScheduleSms*>(node->data)));
    }
    return entries;
}

// Makes the entries the schedule list; the old list is retired.
void install(std::vector<Entry> entries) {
    SList* list = nullptr;
    // The tail points at the link to fill next, so each entry is appended without walking the list
    // and the order is kept.
    SList** tail = &list;
    for (Entry& entry : entries) {
        if (entry != nullptr) {
            *tail = slist_append(nullptr, entry.release());
            tail = &(*tail)->next;
        }
    }
    std::lock_guard guard(model_lock());
    UserRecord* user = user_record();
    SList* old = user->schedule_sms;
    // pl_data_get_smlist reads this pointer without taking the lock. The release order makes the
    // finished nodes visible before the pointer to them.
    __atomic_store_n(&user->schedule_sms, list, __ATOMIC_RELEASE);
    // Retired only after the new list is in place, so no reader can still pick up the old one from
    // the user record once its grace period has begun.
    retire(old, release_schedule_list);
}

// The document comes from the caller because the returned element points into it and is valid only
// as long as it lives. The result is null for a missing body, a parse error or a missing element
// on the path.
const XMLElement* first_entry(tinyxml2::XMLDocument& document, const char* body) {
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return nullptr;
    }
    return child_at(&document, {"results", "schedule-sms-list", "schedule-sms"});
}

void report(const ScheduleContext& context, int code, intptr_t wparam) {
    emit_event(&context.target, code, wparam, 0);
}

// The receivers named by the details: copies of the known contacts.
SList* receivers_of(const XMLElement* entry) {
    // The lock is held for the whole walk, since the accounts found belong to the model and must
    // be copied before they can change. A receiver who is not in the contact list is left out: of
    // three receivers with one unknown, two are kept.
    SList* receivers = nullptr;
    SList** tail = &receivers;
    const XMLElement* list = entry->FirstChildElement("receivers");
    std::lock_guard guard(model_lock());
    for (const XMLElement* receiver = list != nullptr ? list->FirstChildElement("receiver")
                                                      : nullptr;
         receiver != nullptr; receiver = receiver->NextSiblingElement("receiver")) {
        const Account* account = contact_list_find_account(user_record()->contact_list,
                                                           uri_to_id(receiver->Attribute("uri")));
        if (account != nullptr) {
            *tail = slist_append(nullptr, account_copy_for_list(account));
            tail = &(*tail)->next;
        }
    }
    return receivers;
}

int handle_details(SipcMessage* message, void* data) {
    const ScheduleContext& context = context_of(data);
    if (message->status != kStatusOk) {
        report(context, PL_SCHEDULE_SMS_LIST_FAILED, 0);
        transaction_remove(message);
        return 0;
    }
    // Works on copies, matched by id. A detail whose id is not in the list adds nothing, and an
    // entry without a detail keeps what it had.
    std::vector<Entry> entries = current_entries();
    tinyxml2::XMLDocument document;
    for (const XMLElement* detail = first_entry(document, message->body); detail != nullptr;
         detail = detail->NextSiblingElement("schedule-sms")) {
        const int32_t id = decimal_attribute(detail, "id");
        for (Entry& entry : entries) {
            if (entry == nullptr || entry->id != id || id == 0) {
                continue;
            }
            entry->version = decimal_attribute(detail, "version");
            free(entry->send_time);
            entry->send_time = text_dup(detail->Attribute("send-time"));
            // The text may be split over several message elements, which are joined in document
            // order: "ab" and "cd" give "abcd". An element without text adds nothing.
            std::string text;
            for (const XMLElement* part = detail->FirstChildElement("message"); part != nullptr;
                 part = part->NextSiblingElement("message")) {
                text += part->GetText() != nullptr ? part->GetText() : "";
            }
            free(entry->message);
            entry->message = text_dup(text.c_str());
            // The copy owns its receivers, so the previous list is freed before the new one takes
            // its place.
            account_list_free(entry->receivers);
            entry->receivers = receivers_of(detail);
        }
    }
    install(std::move(entries));
    report(context, PL_SCHEDULE_SMS_LIST_LOADED, 0);
    transaction_remove(message);
    return 0;
}

// Names each installed entry by id in a single request. The target is the one given to
// schedule_sms_load, so the caller hears the end of the second step as well.
void request_details(const EventTarget& target) {
    std::string body = "<args><schedule-sms-list>";
    bool any = false;
    for (const Entry& entry : current_entries()) {
        if (entry != nullptr && entry->id != 0) {
            body += "<schedule-sms id=\"" + std::to_string(entry->id) + "\" />";
            any = true;
        }
    }
    body += "</schedule-sms-list></args>";
    // With no entry to ask about, no reply would come to report the end of loading, so it is
    // reported here.
    if (!any) {
        emit_event(&target, PL_SCHEDULE_SMS_LIST_LOADED, 0, 0);
        return;
    }
    send_service_request("S", "SSGetScheduleSms", body.c_str(), handle_details,
                         new ScheduleContext{target, nullptr, 0}, release_context);
}

int handle_list(SipcMessage* message, void* data) {
    const ScheduleContext& context = context_of(data);
    if (message->status != kStatusOk) {
        report(context, PL_SCHEDULE_SMS_LIST_FAILED, 0);
        transaction_remove(message);
        return 0;
    }
    std::vector<Entry> entries;
    tinyxml2::XMLDocument document;
    for (const XMLElement* item = first_entry(document, message->body); item != nullptr;
         item = item->NextSiblingElement("schedule-sms")) {
        const int32_t id = decimal_attribute(item, "id");
        if (id == 0) {
            continue;
        }
        // Zero-filled, so the send time, text and receivers stay null until handle_details sets
        // them; freeing or copying the entry before then relies on that.
        Entry entry(static_cast<ScheduleSms*>(calloc(1, sizeof(ScheduleSms))));
        if (entry != nullptr) {
            entry->id = id;
            entry->version = decimal_attribute(item, "version");
            entries.push_back(std::move(entry));
        }
    }
    // Read before the move below, which leaves the vector without its entries.
    const bool empty = entries.empty();
    // Must come before request_details, which takes its ids from the installed list, and before
    // its reply, which fills in those same entries.
    install(std::move(entries));
    if (empty) {
        report(context, PL_SCHEDULE_SMS_LIST_LOADED, 0);
    } else {
        request_details(context.target);
    }
    transaction_remove(message);
    return 0;
}

int handle_created(SipcMessage* message, void* data) {
    ScheduleContext& context = context_of(data);
    tinyxml2::XMLDocument document;
    const XMLElement* created =
        message->status == kStatusOk ? first_entry(document, message->body) : nullptr;
    // An id of 0 stands for every failure: a status other than 200, an unreadable body or a reply
    // without an entry.
    const int32_t id = created != nullptr ? decimal_attribute(created, "id") : 0;
    if (id == 0) {
        report(context, PL_SCHEDULE_SMS_SET_FAILED, 0);
    } else {
        // The service's reply gives the id; the send time, text and receivers are those copied
        // when the request was made. The entry is never null here, because pl_set_schedule_sms
        // sends nothing without one.
        context.pending->id = id;
        std::vector<Entry> entries = current_entries();
        // Removes an entry that already has this id, so the list does not hold it twice.
        std::erase_if(entries, [id](const Entry& e) { return e != nullptr && e->id == id; });
        entries.push_back(std::move(context.pending));
        install(std::move(entries));
        report(context, PL_SCHEDULE_SMS_SET, id);
    }
    transaction_remove(message);
    return 0;
}

int handle_deleted(SipcMessage* message, void* data) {
    const ScheduleContext& context = context_of(data);
    // The entry leaves the list only on a 200. Either way the event carries the id, which tells
    // the caller which deletion ended.
    if (message->status == kStatusOk) {
        std::vector<Entry> entries = current_entries();
        std::erase_if(entries, [&](const Entry& e) { return e != nullptr && e->id == context.id; });
        install(std::move(entries));
        report(context, PL_SCHEDULE_SMS_DELETED, context.id);
    } else {
        report(context, PL_SCHEDULE_SMS_DELETE_FAILED, context.id);
    }
    transaction_remove(message);
    return 0;
}

} // namespace

// Starts the chain; the outcome arrives through the callback, after the details when there are
// entries and after the list alone when there are none.
void schedule_sms_load(SystemMsgCallback callback, void* user_data) {
    send_service_request(
        "S", "SSGetScheduleSmsList", "<args><schedule-sms-list version=\"\"/></args>", handle_list,
        new ScheduleContext{EventTarget{callback, user_data}, nullptr, 0}, release_context);
}

extern "C" {

PL_API SList* pl_data_get_smlist(void) {
    return model_load(&user_record()->schedule_sms);
}

// The result is the installed entry and not a copy, so the caller must not free it. The lock ends
// with the call; after that, the entry outlasts a list change only by the grace period.
PL_API ScheduleSms* pl_get_schedulesms_by_id(int32_t id) {
    std::lock_guard guard(model_lock());
    for (SList* node = user_record()->schedule_sms; node != nullptr; node = node->next) {
        if (static_cast<ScheduleSms*>(node->data)->id == id) {
            return static_cast<ScheduleSms*>(node->data);
        }
    }
    return nullptr;
}

PL_API int pl_set_schedule_sms(const SList* receivers, const char* message, const char* send_time,
                               SystemMsgCallback callback, void* user_data) {
    if (receivers == nullptr || message == nullptr || send_time == nullptr) {
        return 0;
    }
    // Only borrows the caller's pointers, hence the casts, and is read just to make the copy. The
    // copy is what waits for the reply after this call has returned.
    ScheduleSms wanted{0, 0, const_cast<char*>(send_time), const_cast<char*>(message),
                       const_cast<SList*>(receivers)};
    Entry pending(schedule_sms_copy(&wanted));
    // Time, text and addresses are escaped, so that a quote or an angle bracket in them cannot
    // break the request's markup.
    std::string body = "<args><schedule-sms send-time=\"" + xml_escaped(send_time) +
                       "\"><message>" + xml_escaped(message) + "</message><receivers>";
    bool any = false;
    for (const SList* node = receivers; node != nullptr; node = node->next) {
        const auto* account = static_cast<const Account*>(node->data);
        if (account != nullptr && account->uri != nullptr) {
            body += "<receiver uri=\"" + xml_escaped(account->uri) + "\" />";
            any = true;
        }
    }
    body += "</receivers></schedule-sms></args>";
    // Receivers without a URI were skipped above; if none is left, nothing is sent. A return of 1
    // means only that the request went out, and the result comes with the event.
    if (!any || pending == nullptr) {
        return 0;
    }
    return send_service_request(
               "S", "SSSetScheduleSms", body.c_str(), handle_created,
               new ScheduleContext{EventTarget{callback, user_data}, std::move(pending), 0},
               release_context) != 0
               ? 1
               : 0;
}

PL_API int pl_delete_schedule_sms(int32_t id, SystemMsgCallback callback, void* user_data) {
    // Only an entry in the current list can be deleted. The pointer is just compared with null, so
    // it does not matter that the lock is already released.
    if (id == 0 || pl_get_schedulesms_by_id(id) == nullptr) {
        return 0;
    }
    return send_service_request("S", "SSDeleteScheduleSms",
                                ("<args><schedule-sms-list><schedule-sms id=\"" +
                                 std::to_string(id) + "\" /></schedule-sms-list></args>")
                                    .c_str(),
                                handle_deleted,
                                new ScheduleContext{EventTarget{callback, user_data}, nullptr, id},
                                release_context) != 0
               ? 1
               : 0;
}

// Each name is followed by a colon, the last one too: Ann and Bob give "Ann:Bob:". Receivers
// without a name are left out, so a list of such receivers gives an empty string, while a null
// list gives null.
PL_API char* pl_covert_schedule_receiver_to_string(const SList* receivers) {
    if (receivers == nullptr) {
        return nullptr;
    }
    std::string text;
    for (const SList* node = receivers; node != nullptr; node = node->next) {
        const auto* receiver = static_cast<const Account*>(node->data);
        if (receiver == nullptr) {
            continue;
        }
        // The contact as the model knows it now (its nickname), else the copy.
        const Account* live = pl_get_account_by_id(receiver->id);
        char* name = pl_get_account_show_name(live != nullptr ? live : receiver, 0);
        if (name != nullptr && *name != '\0') {
            text += name;
            text += ':';
        }
        free(name);
    }
    return text_dup(text.c_str());
}

} // extern "C"

} // namespace pellio
