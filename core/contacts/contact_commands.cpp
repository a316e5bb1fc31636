/*
 * Sends the user's contact changes to the server and brings the local model into line with the
 * answers. A command builds an XML body, and send_command sends it with a CommandContext holding
 * the caller's callback; the matching handler later parses the reply, changes the model under
 * model_lock(), reports an event once the lock is released, and removes the transaction last. The
 * model thus follows the server's confirmation, except in pl_handleContactRequest, which stores
 * the contact without waiting. Profile refreshes carry no context and report through system
 * events. A return of 1 from a command that sends a request does not tell its outcome; that comes
 * with the reply.
 */
#include "contacts/contact_commands.h"
#include "contacts/personal_settings.h"

#include "contacts/contact_list_xml.h"
#include "contacts/model.h"
#include "contacts/personal_info_xml.h"
#include "contacts/presence.h"
#include "contacts/records.h"
#include "contacts/xml_reading.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/send_queue.h"
#include "engine/service_request.h"
#include "engine/transactions.h"
#include "util/identifier.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pellio {

namespace {

using tinyxml2::XMLElement;

constexpr int kStatusOk = 200;
constexpr int kStatusNotAUser = 522; // the mobile number is nobody's service account
// Counted in bytes, not characters: four Chinese characters of three bytes each (12 bytes) are cut
// to three (9 bytes).
constexpr size_t kLocalNameCut = 10;

// How a contact is being added. It picks the command and the XML element in send_add, and decides
// in handle_added whether a refusal may lead to a second attempt.
enum class AddKind { ByServiceNumber = 1, ByMobileNumber = 2, MobileBuddy = 3 };

// What a handler needs when the answer arrives, long after the command returned. There is one per
// request, on the heap, and it owns copies of its strings because the caller's pointers may be
// gone by then. add_buddy fills it by position, so the order of the fields matters.
struct CommandContext {
    EventTarget target;
    // A pending add-buddy request, kept to send it again as a mobile buddy.
    std::string uri;
    std::string local_name;
    int32_t list = 0;
    std::string desc;
    AddKind kind = AddKind::ByServiceNumber;
    int32_t id = 0; // the contact a blacklist command names, when it is known
};

// Passed along with each request that has a context, as the function that frees it. Handlers
// therefore read the context before they call transaction_remove and do not delete it themselves.
void release_context(Transaction* transaction) {
    delete static_cast<CommandContext*>(transaction->user_data);
}

std::string text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// Hands the context over with the request, so a caller must not use it afterwards. The target is
// written here, which lets callers fill in just the fields their handler reads. The result is
// reduced to 1 for a request that was taken and 0 for one that was not.
int send_command(const char* command, const std::string& body, TransactionHandler handler,
                 SystemMsgCallback callback, void* user_data, CommandContext* context = nullptr) {
    // Handlers given to this function dereference their context without a check, so a command with
    // nothing to remember still gets an empty one.
    if (context == nullptr) {
        context = new CommandContext{};
    }
    context->target = EventTarget{callback, user_data};
    return send_service_request("S", command, body.c_str(), handler, context, release_context) != 0
               ? 1
               : 0;
}

const CommandContext& context_of(void* data) {
    return *static_cast<const CommandContext*>(data);
}

// A text event: the text is a new heap string the receiver owns (freed here
// when nobody receives it).
void report_text(const CommandContext& context, int code, const std::optional<std::string>& text,
                 intptr_t lparam) {
    // A reply that lacks the text is reported as a null pointer, not as an empty string. free
    // accepts null, so the path without a receiver needs no test of its own.
    char* owned = text ? text_dup(text->c_str()) : nullptr;
    if (!emit_event(&context.target, code, reinterpret_cast<intptr_t>(owned), lparam)) {
        free(owned);
    }
}

// The element returned points into `document`, which the caller owns and must keep alive while
// reading it. A null body, XML that does not parse and a path that is not there all come back as
// null.
const XMLElement* reply_element(tinyxml2::XMLDocument& document, const char* body,
                                std::initializer_list<const char*> path) {
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return nullptr;
    }
    return child_at(&document, path);
}

// Copies the value, so it outlives the parsed document. A missing attribute is nullopt and an
// empty one is an empty string; the handlers treat the two differently.
std::optional<std::string> attribute(const XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Reads the first buddy element of a reply. The contact is identified by the number uri_to_id
// makes of its uri, and the text comes from whichever attribute the caller names.
std::optional<BuddyReply> buddy_reply(const char* body, const char* text_attribute) {
    tinyxml2::XMLDocument document;
    const XMLElement* buddy =
        reply_element(document, body, {"results", "contacts", "buddies", "buddy"});
    if (buddy == nullptr) {
        return std::nullopt;
    }
    return BuddyReply{uri_to_id(buddy->Attribute("uri")), attribute(buddy, text_attribute),
                      decimal_attribute(buddy, "buddy-lists")};
}

// Null while no contact list exists. Call it with model_lock() held, and drop what was reached
// through it when the lock is released; the same goes for buddy_list_of and account_of.
ContactList* contacts() {
    return user_record()->contact_list;
}

BuddyList* buddy_list_of(int32_t id) {
    for (SList* node = contacts() != nullptr ? contacts()->buddy_lists : nullptr; node != nullptr;
         node = node->next) {
        if (static_cast<BuddyList*>(node->data)->id == id) {
            return static_cast<BuddyList*>(node->data);
        }
    }
    return nullptr;
}

Account* account_of(int32_t id) {
    return contact_list_find_account(contacts(), id);
}

// --- buddy lists ---

int handle_list_created(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_rename_group_info(message->body);
    // The server assigns the number of a new list, so a 200 whose body names no list cannot be
    // stored and is reported as a failure.
    if (message->status == kStatusOk && reply && reply->id != 0) {
        {
            std::lock_guard guard(model_lock());
            contact_list_add_group(contacts(), reply->id, reply->name ? reply->name->c_str() : "");
        }
        report_text(context, PL_BUDDYLIST_ADDED, reply->name, reply->id);
    } else {
        report_text(context, PL_BUDDYLIST_ADD_FAILED, reply ? reply->name : std::nullopt, 0);
    }
    transaction_remove(message);
    return 0;
}

int handle_list_deleted(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_rename_group_info(message->body);
    const int32_t id = reply ? reply->id : 0;
    const std::optional<std::string> name = reply ? reply->name : std::nullopt;
    // The status alone decides here. If the body cannot be read, the event still reports success,
    // with id 0 and no name, and the model is left as it is.
    if (message->status == kStatusOk) {
        if (id != 0) {
            std::lock_guard guard(model_lock());
            contact_list_remove_group(contacts(), id);
        }
        report_text(context, PL_BUDDYLIST_DELETED, name, id);
    } else {
        report_text(context, PL_BUDDYLIST_DELETE_FAILED, name, id);
    }
    transaction_remove(message);
    return 0;
}

int handle_list_renamed(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_rename_group_info(message->body);
    // A name is required, because it is both stored and reported. A list the model does not know
    // changes nothing locally, yet the event still tells the caller that the server renamed it.
    if (message->status == kStatusOk && reply && reply->name) {
        {
            std::lock_guard guard(model_lock());
            if (BuddyList* list = buddy_list_of(reply->id)) {
                model_store_text(&list->name, reply->name->c_str());
            }
        }
        report_text(context, PL_BUDDYLIST_NAME_SET, reply->name, reply->id);
    } else {
        report_text(context, PL_BUDDYLIST_NAME_SET_FAILED, reply ? reply->name : std::nullopt,
                    reply ? reply->id : 0);
    }
    transaction_remove(message);
    return 0;
}

// --- contacts ---

int handle_buddy_renamed(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_rename_buddy_info(message->body);
    if (message->status == kStatusOk && reply) {
        {
            std::lock_guard guard(model_lock());
            if (Account* account = account_of(reply->id)) {
                // A reply without a local name clears the stored one to an empty string, while the
                // event below reports null for it.
                model_store_text(&account->local_name, reply->text ? reply->text->c_str() : "");
            }
        }
        report_text(context, PL_LOCAL_NAME_SET, reply->text, reply->id);
    } else {
        report_text(context, PL_LOCAL_NAME_SET_FAILED, reply ? reply->text : std::nullopt,
                    reply ? reply->id : 0);
    }
    transaction_remove(message);
    return 0;
}

int handle_buddy_moved(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_move_group_buddy_info(message->body);
    const int32_t list = reply ? reply->list : 0;
    const int32_t id = reply ? reply->id : 0;
    if (message->status == kStatusOk && reply) {
        {
            std::lock_guard guard(model_lock());
            if (Account* account = account_of(id)) {
                // The account keeps its list as decimal text, so list 3 is stored as "3". The
                // event carries the number itself: the list first, the contact second.
                model_store_text(&account->buddy_lists, std::to_string(list).c_str());
            }
        }
        emit_event(&context.target, PL_BUDDY_MOVED, list, id);
    } else {
        emit_event(&context.target, PL_BUDDY_MOVE_FAILED, list, id);
    }
    transaction_remove(message);
    return 0;
}

int handle_buddy_deleted(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_rename_buddy_info(message->body);
    if (message->status == kStatusOk) {
        if (reply) {
            // Gone from the list at once: a later refresh must not bring it back.
            std::lock_guard guard(model_lock());
            // Must come before the removal: afterwards account_of would no longer find the contact
            // whose presence is to be dropped.
            unsubscribe_presence(account_of(reply->id));
            contact_list_remove_account(contacts(), reply->id);
        }
        emit_event(&context.target, PL_BUDDY_DELETED, 0, reply ? reply->id : 0);
    } else {
        emit_event(&context.target, PL_BUDDY_DELETE_FAILED, 0, reply ? reply->id : 0);
    }
    transaction_remove(message);
    return 0;
}

// --- the blacklist ---

bool blocked(int32_t id) {
    std::lock_guard guard(model_lock());
    return contact_list_is_blocked(contacts(), id);
}

int handle_blocked(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_addtoblacklist_info(message->body);
    if (message->status == kStatusOk) {
        if (reply) {
            std::lock_guard guard(model_lock());
            // The contact may already be on the blacklist, for example when a command by uri named
            // someone blocked before; the test keeps a second entry out.
            if (!contact_list_is_blocked(contacts(), reply->id)) {
                const Account* account = account_of(reply->id);
                // reply->text can be dereferenced unchecked, since xml_paser_addtoblacklist_info
                // returns a reply only when it has a uri. The entry borrows its strings from the
                // reply and the account, and both last through the call below.
                BlacklistEntry entry{reply->id, const_cast<char*>(reply->text->c_str()),
                                     account != nullptr ? account->local_name : nullptr};
                contact_list_add_blocked(contacts(), &entry);
            }
        }
        emit_event(&context.target, PL_BLACKLIST_ADDED, 0, reply ? reply->id : 0);
    } else {
        // A refusal need not name the contact, so the id comes from the context. It is 0 when the
        // command was given a bare uri.
        emit_event(&context.target, PL_BLACKLIST_ADD_FAILED, 0, context.id);
    }
    transaction_remove(message);
    return 0;
}

int handle_unblocked(SipcMessage* message, void* data) {
    const CommandContext& context = context_of(data);
    const auto reply = xml_paser_addtoblacklist_info(message->body);
    if (message->status == kStatusOk) {
        if (reply) {
            std::lock_guard guard(model_lock());
            contact_list_remove_blocked(contacts(), reply->id);
        }
        emit_event(&context.target, PL_BLACKLIST_REMOVED, 0, reply ? reply->id : 0);
    } else {
        emit_event(&context.target, PL_BLACKLIST_REMOVE_FAILED, 0, context.id);
    }
    transaction_remove(message);
    return 0;
}

std::string blacklist_body(const char* uri) {
    return "<args><contacts><blacklist><blocked uri=\"" + xml_escaped(uri) +
           "\" /></blacklist></contacts></args>";
}

// Serves both directions; `block` picks the command name and the handler together, so the two
// cannot be mismatched. The id serves only to name the contact in a failure event.
int block_uri(const char* uri, bool block, SystemMsgCallback callback, void* user_data,
              int32_t id = 0) {
    if (uri == nullptr) {
        return 0;
    }
    auto* context = new CommandContext{};
    context->id = id;
    return send_command(block ? "AddToBlacklist" : "RemoveFromBlacklist", blacklist_body(uri),
                        block ? handle_blocked : handle_unblocked, callback, user_data, context);
}

// By account: an account already in the wanted state is answered at once.
int block_account(const Account* account, bool block, SystemMsgCallback callback, void* user_data) {
    if (account == nullptr) {
        return 0;
    }
    // With the contact on the list, block = true matches and reports PL_BLACKLIST_ADDED without a
    // request, while block = false goes on to ask the server for the removal.
    if (blocked(account->id) == block) {
        const EventTarget target{callback, user_data};
        emit_event(&target, block ? PL_BLACKLIST_ADDED : PL_BLACKLIST_REMOVED, 0, account->id);
        return 1;
    }
    std::string uri;
    {
        // The uri is copied under the lock because the request is built after it is released, when
        // the model may already have changed the account.
        std::lock_guard guard(model_lock());
        uri = text_or_empty(account->uri);
    }
    return uri.empty() ? 0 : block_uri(uri.c_str(), block, callback, user_data, account->id);
}

// --- adding contacts ---

int send_add(CommandContext* context);

// On success the contact described by the reply, not the one asked for, goes into the model. On
// status 522 for a mobile number the same request is sent once more as a mobile buddy, and the
// caller's event then comes from that second answer.
int handle_added(SipcMessage* message, void* data) {
    auto* context = static_cast<CommandContext*>(data);
    if (message->status == kStatusOk) {
        tinyxml2::XMLDocument document;
        const bool mobile = context->kind == AddKind::MobileBuddy;
        const XMLElement* element =
            mobile ? reply_element(document, message->body,
                                   {"results", "contacts", "mobile-buddies", "mobile-buddy"})
                   : reply_element(document, message->body,
                                   {"results", "contacts", "buddies", "buddy"});
        const Account account =
            element != nullptr ? account_of_element(element, mobile) : Account{};
        // An empty Account stands for a reply without a usable element, so this one test covers a
        // missing body, a missing element and a missing uri.
        if (account.uri != nullptr) {
            {
                std::lock_guard guard(model_lock());
                contact_list_add_account(contacts(), &account);
                // Looked up again so that the subscription is given the model's own record; the
                // local one ends with this handler.
                subscribe_presence(account_of(account.id));
            }
            emit_event(&context->target, PL_BUDDY_ADDED, 0, account.id);
        }
    } else if (message->status == kStatusNotAUser && context->kind == AddKind::ByMobileNumber) {
        // Not a service user: added as a mobile buddy instead.
        auto* again = new CommandContext(*context);
        // The changed kind also ends the cycle: a further 522 no longer matches ByMobileNumber, so
        // there is one retry at most.
        again->kind = AddKind::MobileBuddy;
        send_add(again);
    }
    transaction_remove(message);
    return 0;
}

// Builds the request from the context alone, which is what lets handle_added repeat it with
// nothing but the kind changed. The target is read out and passed back in because send_command
// writes it anew.
int send_add(CommandContext* context) {
    const bool mobile = context->kind == AddKind::MobileBuddy;
    const std::string element = mobile ? "mobile-buddy" : "buddy";
    const std::string section = mobile ? "mobile-buddies" : "buddies";
    const std::string body =
        "<args><contacts><" + section + "><" + element + " uri=\"" +
        xml_escaped(context->uri.c_str()) + "\" local-name=\"" +
        xml_escaped(context->local_name.c_str()) + "\" buddy-lists=\"" +
        std::to_string(context->list) + "\" desc=\"" + xml_escaped(context->desc.c_str()) +
        "\" expose-mobile-no=\"1\" expose-name=\"1\" /></" + section + "></contacts></args>";
    return send_command(mobile ? "AddMobileBuddy" : "AddBuddy", body, handle_added,
                        context->target.callback, context->target.user_data, context);
}

int add_buddy(const char* scheme, const char* number, const char* local_name, int32_t list,
              const char* desc, AddKind kind, SystemMsgCallback callback, void* user_data) {
    // No name is one blank; a long one is cut to at most 10 bytes, at the
    // end of its last whole UTF-8 character.
    const std::string name = cut_utf8(local_name != nullptr ? local_name : " ", kLocalNameCut);
    // The values follow the field order of CommandContext: target, uri, local_name, list, desc,
    // kind; id stays 0. Scheme "sip:" and number "123" make the uri "sip:123".
    auto* context = new CommandContext{EventTarget{callback, user_data},
                                       std::string(scheme) + (number != nullptr ? number : ""),
                                       name,
                                       list,
                                       desc != nullptr ? desc : "",
                                       kind};
    send_add(context);
    return 1;
}

// --- one contact's profile ---

int handle_gci(SipcMessage* message, void*) {
    if (message->status == kStatusOk) {
        xml_paser_contact_info(message->body);
    }
    transaction_remove(message);
    return 0;
}

// The account's uri, when it has one and is known.
std::string uri_of_account(const Account* account) {
    std::lock_guard guard(model_lock());
    return account != nullptr ? text_or_empty(account->uri) : "";
}

// Finds the account and copies its uri under one lock, so no account pointer leaves this function.
// An unknown id and an account without a uri both give an empty string, which callers take as
// nothing to send.
std::string uri_of_id(int32_t id) {
    std::lock_guard guard(model_lock());
    const Account* account = account_of(id);
    return account != nullptr ? text_or_empty(account->uri) : "";
}

} // namespace

std::optional<ListReply> xml_paser_rename_group_info(const char* body) {
    tinyxml2::XMLDocument document;
    const XMLElement* list =
        reply_element(document, body, {"results", "contacts", "buddy-lists", "buddy-list"});
    if (list == nullptr) {
        return std::nullopt;
    }
    return ListReply{decimal_attribute(list, "id"), attribute(list, "name")};
}

std::optional<BuddyReply> xml_paser_rename_buddy_info(const char* body) {
    return buddy_reply(body, "local-name");
}

// Reads the same element as a rename; the handler of a move uses the list number and the id and
// ignores the text.
std::optional<BuddyReply> xml_paser_move_group_buddy_info(const char* body) {
    return buddy_reply(body, "local-name");
}

// Serves blocking and unblocking alike. The text of the reply is the uri itself, and the list is 0
// because the blacklist has none.
std::optional<BuddyReply> xml_paser_addtoblacklist_info(const char* body) {
    tinyxml2::XMLDocument document;
    const XMLElement* entry =
        reply_element(document, body, {"results", "contacts", "blacklist", "blocked"});
    const char* uri = entry != nullptr ? entry->Attribute("uri") : nullptr;
    if (uri == nullptr) {
        return std::nullopt;
    }
    return BuddyReply{uri_to_id(uri), std::string(uri), 0};
}

// Takes every child of the contacts element that has a personal part and belongs to an account in
// the model; the others are skipped. A null or unreadable body leaves the loop with nothing to do.
void xml_paser_contact_info(const char* body) {
    tinyxml2::XMLDocument document;
    const XMLElement* contacts_element = reply_element(document, body, {"results", "contacts"});
    std::vector<int32_t> changed;
    {
        std::lock_guard guard(model_lock());
        for (const XMLElement* child =
                 contacts_element != nullptr ? contacts_element->FirstChildElement() : nullptr;
             child != nullptr; child = child->NextSiblingElement()) {
            const XMLElement* personal = child->FirstChildElement("personal");
            int32_t id = 0;
            Account* account = personal != nullptr ? account_of_uri(child, &id) : nullptr;
            if (account == nullptr) {
                continue;
            }
            model_set_account_personal_info(account, personal_info_from_element(personal));
            changed.push_back(id);
        }
    }
    // Sent after the lock is released, from the ids collected under it, so that a receiver calling
    // a command that takes model_lock() does not meet it held here.
    for (const int32_t id : changed) {
        emit_system_event(PL_BUDDY_CHANGED, 0, id);
    }
}

extern "C" {

PL_API int pl_add_buddylist(const char* name, SystemMsgCallback callback, void* user_data) {
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    return send_command("CreateBuddyList",
                        "<args><contacts><buddy-lists><buddy-list name=\"" + xml_escaped(name) +
                            "\" /></buddy-lists></contacts></args>",
                        handle_list_created, callback, user_data);
}

PL_API int pl_delete_buddylist(int32_t id, SystemMsgCallback callback, void* user_data) {
    // 0 is no list's number here: the handlers use it for a reply that named none.
    if (id == 0) {
        return 0;
    }
    return send_command("DeleteBuddyList",
                        "<args><contacts><buddy-lists><buddy-list id=\"" + std::to_string(id) +
                            "\" /></buddy-lists></contacts></args>",
                        handle_list_deleted, callback, user_data);
}

PL_API int pl_rename_buddylist(int32_t id, const char* name, SystemMsgCallback callback,
                               void* user_data) {
    // Unlike pl_add_buddylist, this refuses only a null name; an empty one is sent to the server.
    if (id == 0 || name == nullptr) {
        return 0;
    }
    return send_command("SetBuddyListInfo",
                        "<args><contacts><buddy-lists><buddy-list id=\"" + std::to_string(id) +
                            "\" name=\"" + xml_escaped(name) +
                            "\" /></buddy-lists></contacts></args>",
                        handle_list_renamed, callback, user_data);
}

PL_API int pl_set_buddyinfo(int32_t id, const char* local_name, SystemMsgCallback callback,
                            void* user_data) {
    // The user's own entry is not a buddy on the server, so its name goes through the nickname
    // command with the same callback.
    if (model_is_own_id(id)) {
        return pl_set_user_nickname(local_name, callback, user_data);
    }
    const std::string uri = uri_of_id(id);
    if (uri.empty()) {
        return 0;
    }
    return send_command("SetBuddyInfo",
                        "<args><contacts><buddies><buddy uri=\"" + xml_escaped(uri.c_str()) +
                            "\" local-name=\"" + xml_escaped(local_name) +
                            "\" /></buddies></contacts></args>",
                        handle_buddy_renamed, callback, user_data);
}

PL_API int pl_delete_buddy_by_account(const Account* account, SystemMsgCallback callback,
                                      void* user_data) {
    if (account == nullptr || account->kind == 0) {
        return 0; // the user's own entry is not a contact to delete
    }
    const std::string uri = uri_of_account(account);
    if (uri.empty()) {
        return 0;
    }
    return send_command("DeleteBuddy",
                        "<args><contacts><buddies><buddy uri=\"" + xml_escaped(uri.c_str()) +
                            "\" /></buddies></contacts></args>",
                        handle_buddy_deleted, callback, user_data);
}

PL_API int pl_delete_buddy_by_id(int32_t id, SystemMsgCallback callback, void* user_data) {
    return pl_delete_buddy_by_account(pl_get_account_by_id(id), callback, user_data);
}

// A null account needs no test here, because uri_of_account turns it into an empty string and the
// command returns 0. The list number is passed on as given, 0 included.
PL_API int pl_move_group_buddy(const Account* account, int32_t list, SystemMsgCallback callback,
                               void* user_data) {
    const std::string uri = uri_of_account(account);
    if (uri.empty()) {
        return 0;
    }
    return send_command("SetBuddyLists",
                        "<args><contacts><buddies><buddy uri=\"" + xml_escaped(uri.c_str()) +
                            "\" buddy-lists=\"" + std::to_string(list) +
                            "\" /></buddies></contacts></args>",
                        handle_buddy_moved, callback, user_data);
}

PL_API int pl_move_group_buddy_by_id(int32_t id, int32_t list, SystemMsgCallback callback,
                                     void* user_data) {
    return pl_move_group_buddy(pl_get_account_by_id(id), list, callback, user_data);
}

PL_API int pl_addto_blacklist_by_account(const Account* account, SystemMsgCallback callback,
                                         void* user_data) {
    return block_account(account, true, callback, user_data);
}

PL_API int pl_addto_blacklist_by_id(int32_t id, SystemMsgCallback callback, void* user_data) {
    return block_account(pl_get_account_by_id(id), true, callback, user_data);
}

// Goes straight to the server without looking at the local blacklist, so unlike the two forms
// above it sends a request even for a contact already blocked.
PL_API int pl_addto_blacklist_by_uri(const char* uri, SystemMsgCallback callback, void* user_data) {
    return block_uri(uri, true, callback, user_data);
}

PL_API int pl_removefrom_blacklist_by_account(const Account* account, SystemMsgCallback callback,
                                              void* user_data) {
    return block_account(account, false, callback, user_data);
}

PL_API int pl_removefrom_blacklist_by_id(int32_t id, SystemMsgCallback callback, void* user_data) {
    return block_account(pl_get_account_by_id(id), false, callback, user_data);
}

PL_API int pl_removefrom_blacklist_by_uri(const char* uri, SystemMsgCallback callback,
                                          void* user_data) {
    return block_uri(uri, false, callback, user_data);
}

// Status 522 leads to no second attempt for this kind; only an add by mobile number falls back to
// a mobile buddy.
PL_API int pl_add_buddy_by_uid(const char* uid, const char* local_name, int32_t list,
                               const char* desc, SystemMsgCallback callback, void* user_data) {
    return add_buddy("sip:", uid, local_name, list, desc, AddKind::ByServiceNumber, callback,
                     user_data);
}

PL_API int pl_add_buddy_by_mobile(const char* mobile_no, const char* local_name, int32_t list,
                                  const char* desc, SystemMsgCallback callback, void* user_data) {
    return add_buddy("tel:", mobile_no, local_name, list, desc, AddKind::ByMobileNumber, callback,
                     user_data);
}

// Answers someone's request to add the user. A result of 0 sends the answer alone; any other value
// also sends the list and local name and enters the contact in the model at once, offline until
// presence says otherwise.
PL_API int pl_handleContactRequest(const char* uri, int result, int32_t list,
                                   const char* local_name) {
    if (uri == nullptr) {
        return 0;
    }
    // The quote of the last attribute is left open on purpose: whatever is appended next closes
    // it. With result 0 the final piece completes result="0"; otherwise the middle piece does, and
    // the final one closes local-name.
    std::string body = "<args><contacts><buddies><buddy uri=\"" + xml_escaped(uri) +
                       "\" result=\"" + std::to_string(result);
    if (result != 0) {
        body += "\" buddy-lists=\"" + std::to_string(list) +
                "\" expose-mobile-no=\"0\" expose-name=\"0\" local-name=\"" +
                xml_escaped(local_name);
    }
    body += "\" /></buddies></contacts></args>";
    // Its answer is not waited for.
    SipcPtr request(sipc_new_request("S", next_call_id(), 1, body.c_str()));
    if (request != nullptr) {
        sipc_add_header(request.get(), "N", "HandleContactRequest");
        sipc_send(request.get());
    }
    if (result != 0) {
        const std::string lists = std::to_string(list);
        // The record only borrows its strings. `lists` is a named variable so that its characters
        // last until contact_list_add_account has run; those of a temporary would be gone after
        // the assignment.
        Account account{};
        account.id = uri_to_id(uri);
        account.uri = const_cast<char*>(uri);
        account.local_name = const_cast<char*>(local_name);
        account.buddy_lists = const_cast<char*>(lists.c_str());
        account.relation_status = 1;
        account.kind = 1;
        account.state = PL_STATE_OFFLINE;
        std::lock_guard guard(model_lock());
        contact_list_add_account(contacts(), &account);
        subscribe_presence(account_of(account.id));
    }
    return 1;
}

PL_API int pl_update_account_info_by_id(int32_t id) {
    return pl_update_accounts_info_by_ids(&id, 1) > 0 ? 1 : 0;
}

// Returns the number of requests sent, not of contacts: three contacts of which two fit in one
// body make 2. Ids that are unknown or have no uri are left out, and if none remain, or ids is
// null, the result is 0.
PL_API int pl_update_accounts_info_by_ids(const int32_t* ids, int count) {
    // One request holds as many contacts as its body may; the reply names each.
    constexpr size_t kMostBody = kTextFormatLimit / 2;
    const std::string open = "<args><contacts attributes=\"all\">";
    const std::string close = "</contacts></args>";
    int requests = 0;
    std::string body;
    const auto send = [&] {
        // An empty body is not sent, since it would ask for nobody. This also makes the call
        // harmless when the very first contact is already over the limit: that contact then goes
        // in a request of its own.
        if (!body.empty() &&
            send_service_request("S", "GetContactsInfo", (open + body + close).c_str(), handle_gci,
                                 nullptr, nullptr) != 0) {
            ++requests;
        }
        body.clear();
    };
    for (int i = 0; ids != nullptr && i < count; ++i) {
        const std::string uri = uri_of_id(ids[i]);
        if (uri.empty()) {
            continue;
        }
        const std::string contact = "<contact uri=\"" + xml_escaped(uri.c_str()) + "\" />";
        // The size is tested before appending, with the closing tags counted in, so a contact that
        // would pass the limit starts the next request and none is split.
        if (open.size() + body.size() + contact.size() + close.size() > kMostBody) {
            send();
        }
        body += contact;
    }
    // Sends the last, partly filled batch; the loop itself sends only when a further contact does
    // not fit.
    send();
    return requests;
}

} // extern "C"

} // namespace pellio
