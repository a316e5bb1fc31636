/*
 * Keeps the presence dialog and turns what arrives on it into model changes and events.
 * Subscribing builds XML bodies from the contact list and sends them as SUB requests; the request
 * that opens a dialog takes a new call id and registers handle_pre, and later ones reuse that id
 * with the next cseq. handle_pre counts the replies and passes BN notifications to
 * xml_paser_presence, which writes the model under its lock and runs hooks and delivers events
 * after unlocking. Unsubscribing needs the stored call id, so it has to come before
 * presence_reset.
 */
#include "contacts/presence.h"

#include "contacts/model.h"
#include "contacts/pending_events.h"
#include "contacts/xml_reading.h"
#include "engine/engine.h"
#include "engine/hook_list.h"
#include "engine/send_queue.h"
#include "engine/transactions.h"
#include "util/identifier.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace pellio {

namespace {

using tinyxml2::XMLElement;

constexpr int32_t kKindBuddy = 1;
constexpr char kAllPresence[] =
    "<presence><basic attributes=\"all\" /><personal attributes=\"all\" />"
    "<extended types=\"sms;location\" /></presence>";
constexpr char kOwnPresence[] = "<presence><extended types=\"sms;location\" /></presence>";
constexpr char kOnePresence[] =
    "<presence><basic attributes=\"all\" /><personal attributes=\"all\" />"
    "<extended types=\"sms;location;listening;ring-back-tone\" /></presence>";

// Call id shared by the requests of the current dialog. At 0 unsubscribing does nothing, and
// subscribe_presence opens a dialog.
std::atomic<int> presence_call{0};
HookList<ContactOfflineHook> offline_hooks;

// The per-call callback of the subscription of all buddies, cleared once 12
// went out: when the service has answered every part of the subscription.
struct PresenceContext {
    EventTarget target;
    int parts_unanswered = 1;
};

// Passed to transaction_register along with the context, so a registered context is freed through
// its transaction and not by the sender.
void release_context(Transaction* transaction) {
    delete static_cast<PresenceContext*>(transaction->user_data);
}

// The escaped text is a separate allocation and is freed here. A null result becomes an empty uri,
// since building a std::string from null is undefined.
std::string contact_element(const char* uri) {
    char* escaped = xml_escape(uri);
    std::string element =
        std::string("<contact uri=\"") + (escaped != nullptr ? escaped : "") + "\" />";
    free(escaped);
    return element;
}

// Contact elements per request: a body must stay within the length every
// written line is limited to, so a long contact list takes several requests.
constexpr size_t kContactBytesPerRequest = 90000;

// The bodies for all buddies of kind 1, one per request; none when there is
// no such buddy. The own entry goes with the last.
std::vector<std::string> all_buddies_bodies(bool subscribe) {
    // Held for the whole walk, because the list and its uris belong to the model. The bodies are
    // copies and can be sent without the lock.
    std::lock_guard guard(model_lock());
    const UserRecord* user = user_record();
    const ContactList* list = user->contact_list;
    std::vector<std::string> bodies;
    if (list == nullptr || list->add_count == 0) {
        return bodies;
    }
    std::vector<std::string> contacts(1);
    for (const SList* node = list->accounts; node != nullptr; node = node->next) {
        const auto* account = static_cast<const Account*>(node->data);
        if (account->kind == kKindBuddy && account->uri != nullptr) {
            const std::string element = contact_element(account->uri);
            // The emptiness test keeps an oversized first element from leaving an empty part
            // behind. With elements of 60 bytes, 1500 fill a part exactly (90000) and the 1501st
            // opens the next.
            if (!contacts.back().empty() &&
                contacts.back().size() + element.size() > kContactBytesPerRequest) {
                contacts.emplace_back();
            }
            contacts.back() += element;
        }
    }
    // The list has accounts but no usable buddy. The own entry is not subscribed alone, so the
    // caller gets no bodies here either.
    if (contacts.back().empty()) {
        return bodies;
    }
    for (size_t part = 0; part < contacts.size(); ++part) {
        std::string body = "<args><subscription><contacts>" + contacts[part] + "</contacts>" +
                           (subscribe ? kAllPresence : "") + "</subscription>";
        if (part + 1 == contacts.size() && user->own_uri != nullptr) {
            body += "<subscription><contacts>" + contact_element(user->own_uri) + "</contacts>" +
                    (subscribe ? kOwnPresence : "") + "</subscription>";
        }
        bodies.push_back(body + "</args>");
    }
    return bodies;
}

std::string one_buddy_body(const char* uri, bool subscribe) {
    return "<args><subscription><contacts>" + contact_element(uri) + "</contacts>" +
           (subscribe ? kOnePresence : "") + "</subscription></args>";
}

// Takes over the context: deletes it when no request can be built, otherwise hands it to the
// transaction. Callers must not touch it afterwards. Without a handler nothing is registered, so
// the context must then be null or it would leak.
void send_sub(int call_id, int cseq, const std::string& body, bool unsubscribe,
              TransactionHandler handler, PresenceContext* context) {
    SipcPtr request(sipc_new_request("SUB", call_id, cseq, body.c_str()));
    if (request == nullptr) {
        delete context;
        return;
    }
    sipc_add_header(request.get(), "N", "presence");
    if (unsubscribe) {
        sipc_add_header(request.get(), "X", "0 ");
    }
    if (handler != nullptr) {
        transaction_register(request.get(), handler, context, release_context);
    }
    sipc_send(request.get());
}

// The caller holds the model lock, so events are only collected here. For one contact they come in
// the order SMS days, buddy changed, state.
void set_account_infos(const XMLElement* event, PendingEvents* events) {
    for (const XMLElement* presence = event->FirstChildElement("presence"); presence != nullptr;
         presence = presence->NextSiblingElement("presence")) {
        int32_t id = 0;
        Account* account = account_of_uri(presence, &id);
        if (account == nullptr) {
            continue;
        }
        bool has_value = false;
        int value = 0;
        if (const XMLElement* basic = presence->FirstChildElement("basic")) {
            // A basic element without a value attribute still counts: it reads as 0, which maps to
            // PL_STATE_OFFLINE. Without a basic element the stored state stays and no state event
            // is added.
            has_value = true;
            value = decimal_attribute(basic, "value");
            model_store_text(&account->device_type, basic->Attribute("device-type"));
        }
        const tinyxml2::XMLNode* personal_node = nullptr;
        for (const tinyxml2::XMLNode* child = presence->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (child->Value() != nullptr && strcmp(child->Value(), "personal") == 0) {
                personal_node = child;
                break;
            }
        }
        const XMLElement* personal =
            personal_node != nullptr ? personal_node->ToElement() : nullptr;
        // For a text or comment node Value() is its content, so a node can match "personal"
        // without being an element, and ToElement gives null. Details and PL_BUDDY_CHANGED are
        // then skipped, but the state is still applied. A missing personal node skips only the
        // profile fields.
        const bool skip_details = personal_node != nullptr && personal == nullptr;
        if (!skip_details) {
            if (personal != nullptr) {
                // An absent portrait-crc would read as 0 and overwrite the stored one, hence the
                // test.
                if (personal->Attribute("portrait-crc") != nullptr) {
                    model_store(&account->portrait_crc,
                                decimal_attribute(personal, "portrait-crc"));
                }
                PersonalInfo* info = model_personal_info_of(account);
                model_store_text(&info->impresa, personal->Attribute("impresa"));
                model_store_text(&info->nickname, personal->Attribute("nickname"));
            }
            for (const XMLElement* extended = presence->FirstChildElement("extended");
                 extended != nullptr; extended = extended->NextSiblingElement("extended")) {
                const char* type = extended->Attribute("type");
                if (type == nullptr || strcmp(type, "sms") != 0) {
                    continue;
                }
                const char* text = extended->GetText();
                const char* dot = text != nullptr ? strchr(text, '.') : nullptr;
                // The days are the number before the first dot: "3.12:00:00" has its dot at offset
                // 1, so one character is read and gives 3. No text, or text without a dot, gives
                // 0.
                const int days =
                    dot != nullptr ? read_decimal_int32(text, static_cast<size_t>(dot - text)) : 0;
                model_store(&model_personal_info_of(account)->refuse_sms_day, days);
                events->add(PL_BUDDY_SMS_DAYS, days, id);
                // For the user's own entry the value also goes to the profile in the user record,
                // if there is one. PL_REFUSE_SMS_SET is added either way.
                if (model_is_own_id(id)) {
                    if (PersonalInfo* own = user_record()->personal_info) {
                        model_store(&own->refuse_sms_day, days);
                    }
                    events->add(PL_REFUSE_SMS_SET, days, id);
                }
            }
            events->add(PL_BUDDY_CHANGED, 0, id);
        }
        if (has_value) {
            const int state = presence_value_to_state(value);
            model_store(&account->state, state);
            // Added even when the state equals the stored one.
            events->add(state, 0, id);
        }
    }
}

// Reads results/contacts/contact under the event and fills in profiles; the caller holds the model
// lock. Contacts without a personal element or not in the contact list are skipped, and no events
// are added.
void set_account_personal(const XMLElement* event) {
    for (const XMLElement* contact = child_at(event, {"results", "contacts", "contact"});
         contact != nullptr; contact = contact->NextSiblingElement("contact")) {
        const XMLElement* personal = contact->FirstChildElement("personal");
        int32_t id = 0;
        Account* account = personal != nullptr ? account_of_uri(contact, &id) : nullptr;
        if (account == nullptr) {
            continue;
        }
        PersonalInfo* info = model_personal_info_of(account);
        model_store_text(&info->mobile_no, personal->Attribute("mobile-no"));
        model_store_text(&info->name, personal->Attribute("name"));
        model_store_text(&info->nickname, personal->Attribute("nickname"));
    }
}

} // namespace

// Not reversible for every value: 499 becomes online, which state_to_presence_value turns into
// "400". Unlisted values, 0 among them, are offline.
int presence_value_to_state(int value) {
    switch (value) {
    case 400:
    case 499:
        return PL_STATE_ONLINE;
    case 600:
        return PL_STATE_BUSY;
    case 300:
        return PL_STATE_AWAY;
    case 850:
        return PL_STATE_850;
    case 500:
        return PL_STATE_500;
    case 150:
        return PL_STATE_150;
    case 100:
        return PL_STATE_100;
    default:
        return PL_STATE_OFFLINE;
    }
}

// An unknown state falls back to "400", online, whereas an unknown value in the other direction
// becomes offline. The results are string literals and must not be freed.
const char* state_to_presence_value(int state) {
    switch (state) {
    case PL_STATE_ONLINE:
        return "400";
    case PL_STATE_BUSY:
        return "600";
    case PL_STATE_OFFLINE:
        return "0";
    case PL_STATE_AWAY:
        return "300";
    case PL_STATE_850:
        return "850";
    case PL_STATE_500:
        return "500";
    case PL_STATE_150:
        return "150";
    case PL_STATE_100:
    case PL_STATE_100_SECOND:
        return "100";
    default:
        return "400";
    }
}

int presence_call_id() {
    return presence_call.load();
}

void presence_reset() {
    presence_call.store(0);
}

void subscribe_all_presence(SystemMsgCallback callback, void* user_data) {
    const std::vector<std::string> bodies = all_buddies_bodies(true);
    if (bodies.empty()) {
        const EventTarget target{callback, user_data};
        deliver_event(EventTo::CallOnly, &target, PL_PRESENCE_SUBSCRIBED, 0, 0);
        return;
    }
    const int call_id = next_call_id();
    // Stored before anything is sent, so that a later subscribe_presence joins this dialog instead
    // of opening its own.
    presence_call.store(call_id);
    // The counter starts at the number of requests: with three bodies, handle_pre delivers 12 at
    // the third 200.
    auto* context = new PresenceContext{{callback, user_data}, static_cast<int>(bodies.size())};
    send_sub(call_id, 1, bodies.front(), false, handle_pre, context);
    // The further parts share the call id and bring no context of their own; the one given with
    // the first part counts for all of them.
    for (size_t part = 1; part < bodies.size(); ++part) {
        send_sub(call_id, take_cseq(call_id), bodies[part], false, nullptr, nullptr);
    }
}

void unsubscribe_all_presence() {
    const int call_id = presence_call.load();
    if (call_id == 0) {
        return;
    }
    for (const std::string& body : all_buddies_bodies(false)) {
        send_sub(call_id, take_cseq(call_id), body, true, nullptr, nullptr);
    }
}

// Reads the account without taking the model lock, so the caller must make sure it stays valid
// during the call.
void subscribe_presence(const Account* account) {
    if (account == nullptr || account->kind != kKindBuddy || account->uri == nullptr) {
        return;
    }
    const std::string body = one_buddy_body(account->uri, true);
    const int call_id = presence_call.load();
    if (call_id == 0) {
        // The first subscription opens the presence dialog.
        const int opened = next_call_id();
        presence_call.store(opened);
        // With a null callback handle_pre delivers no 12 for this subscription.
        send_sub(opened, 1, body, false, handle_pre, new PresenceContext{{nullptr, nullptr}});
        return;
    }
    send_sub(call_id, take_cseq(call_id), body, false, nullptr, nullptr);
}

void unsubscribe_presence(const Account* account) {
    const int call_id = presence_call.load();
    if (call_id == 0 || account == nullptr || account->kind != kKindBuddy ||
        account->uri == nullptr) {
        return;
    }
    send_sub(call_id, take_cseq(call_id), one_buddy_body(account->uri, false), true, nullptr,
             nullptr);
}

int handle_pre(SipcMessage* message, void* context) {
    if (text_casecmp(message->method, "BN") == 0) {
        xml_paser_presence(message->body);
        return 0;
    }
    auto* presence = static_cast<PresenceContext*>(context);
    // The callback is tested before the decrement, so replies after 12 went out, or in a dialog
    // opened without a callback, leave the counter alone.
    if (message->status == 200 && presence != nullptr && presence->target.callback != nullptr &&
        --presence->parts_unanswered <= 0) {
        const EventTarget target = presence->target;
        presence->target.callback = nullptr; // 12 goes out once
        deliver_event(EventTo::CallOnly, &target, PL_PRESENCE_SUBSCRIBED, 0, 0);
    }
    return 0;
}

void xml_paser_presence(const char* body) {
    PendingEvents pending;
    {
        // The inner block releases the lock before hooks and callbacks run, so these may take it
        // themselves.
        std::lock_guard guard(model_lock());
        for_each_event(body, [&pending](const char* type, const XMLElement* event) {
            if (is_type(type, "PresenceChanged")) {
                set_account_infos(event, &pending);
            } else if (is_type(type, "SubscribeResult")) {
                set_account_personal(event);
            }
        });
    }
    // Offline hooks run before the application is told. The event code is the state itself, and
    // lparam carries the contact id that set_account_infos passed to add.
    for (const PendingEvent& event : pending.events()) {
        if (event.code == PL_STATE_OFFLINE) {
            offline_hooks.run(static_cast<int32_t>(event.lparam));
        }
    }
    pending.deliver();
}

bool presence_add_offline_hook(ContactOfflineHook hook) {
    return offline_hooks.add(hook);
}

} // namespace pellio
