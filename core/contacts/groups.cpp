/*
 * Fetches the user's groups, subscribes to their presence and loads their members, storing each
 * answer in the model. The group list comes first, because subscribing and loading members both
 * work from the groups held by the installed contact list. Requests are built from data copied
 * under the model lock and sent after it is released. Replies are matched to groups by the id
 * derived from their uri, and unknown groups are skipped. The subscription's transaction stays
 * open, since later notifications arrive through the same handler.
 */
#include "contacts/groups.h"

#include "contacts/model.h"
#include "contacts/records.h"
#include "contacts/xml_reading.h"
#include "engine/events.h"
#include "engine/service_request.h"
#include "engine/transactions.h"
#include "util/identifier.h"
#include "util/mem.h"
#include "util/slist.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

namespace pellio {

namespace {

using tinyxml2::XMLElement;

constexpr char kGroupListBody[] =
    "<args><group-list version=\"5\" attributes=\"name;identity\" /></args>";
// Placed after the closing groups tag, inside the subscription element, so it applies to the
// subscription as a whole.
constexpr char kGroupPresence[] =
    "<presence><basic attributes=\"all\" /><member attributes=\"identity\" />"
    "<management attributes=\"all\" /></presence>";

// The targets are created with new and stored as void pointers, so the cast is needed to delete
// them with their real type.
void release_target(Transaction* transaction) {
    delete static_cast<EventTarget*>(transaction->user_data);
}

// The context must come from new, because release_target deletes it along with the transaction.
// The result is 1 when the request got a nonzero id, otherwise 0.
int send_request(const char* method, const char* command, const std::string& body,
                 TransactionHandler handler, EventTarget* context) {
    return send_service_request(method, command, body.c_str(), handler, context, release_target) !=
           0;
}

// The groups are freed first, then the nodes that led to them.
void free_qun_list(SList* list) {
    for (SList* node = list; node != nullptr; node = node->next) {
        qun_free(static_cast<Qun*>(node->data));
    }
    slist_free(list);
}

// The target belongs to the transaction, so events go out before the transaction is removed. A
// failed reply leaves the groups in the model as they were.
int handle_group_list(SipcMessage* message, void* context) {
    const auto* target = static_cast<const EventTarget*>(context);
    if (message->status != 200) {
        emit_event(target, PL_QUN_LIST_FAILED, 0, 0);
        transaction_remove(message);
        return 0;
    }
    // Parsed before locking, so the model is held just for the exchange.
    SList* quns = xml_paser_qunlist(message->body);
    {
        std::lock_guard guard(model_lock());
        if (ContactList* list = user_record()->contact_list) {
            contact_list_replace_quns(list, quns);
            // The contact list owns the groups now; without this reset they would be freed below
            // while still in use.
            quns = nullptr;
        }
    }
    free_qun_list(quns); // no contact list to hold them
    emit_event(target, PL_QUN_LIST_LOADED, 0, 0);
    transaction_remove(message);
    return 0;
}

// Any status but 200 leaves the stored members untouched.
int handle_members(SipcMessage* message, void*) {
    if (message->status == 200) {
        xml_paser_qunmember(message->body);
    }
    transaction_remove(message);
    return 0;
}

// Stores an integer attribute when present (an absent one keeps the old value).
void store_present(const XMLElement* element, const char* name, int32_t* field) {
    if (element->Attribute(name) != nullptr) {
        model_store(field, decimal_attribute(element, name));
    }
}

// Needs the model lock, which xml_paser_qun_sub holds around the whole walk.
void set_qun_infos(const XMLElement* event) {
    for (const XMLElement* child = event->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const char* uri = child->Attribute("uri");
        Qun* qun = uri != nullptr
                       ? contact_list_find_qun(user_record()->contact_list, uri_to_id(uri))
                       : nullptr;
        if (qun == nullptr) {
            continue;
        }
        QunInfo* info = model_qun_info_of(qun);
        model_store_text(&info->uri, uri);
        model_store_text(&info->name, child->Attribute("name"));
        model_store_text(&info->introduce, child->Attribute("introduce"));
        model_store_text(&info->bulletin, child->Attribute("bulletin"));
        // With category="3" and no portrait-crc, the category becomes 3 and the old checksum
        // stays.
        store_present(child, "group-attributes-version", &info->group_attributes_version);
        store_present(child, "category", &info->category);
        store_present(child, "portrait-crc", &info->portrait_crc);
    }
}

// Builds the complete member list before handing it to the model, so the group's old members are
// replaced in one step. The caller must hold the model lock. A group element without children sets
// an empty list.
void set_qun_members(const XMLElement* group, Qun* qun) {
    SList* members = nullptr;
    SList** tail = &members;
    for (const XMLElement* child = group->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        auto* member = static_cast<QunMember*>(zalloc(sizeof(QunMember)));
        if (member == nullptr) {
            // When memory runs out, the members read so far are still stored.
            break;
        }
        member->uri = text_dup(child->Attribute("uri"));
        // A member without a uri is kept with id 0, unlike a group without one, which is left out
        // of the group list.
        member->id = member->uri != nullptr ? uri_to_id(member->uri) : 0;
        member->nickname = text_dup(child->Attribute("nickname"));
        member->iicnickname = text_dup(child->Attribute("iicnickname"));
        member->identity = decimal_attribute(child, "identity");
        member->state = decimal_attribute(child, "state");
        member->client_type = text_dup(child->Attribute("client-type"));
        *tail = slist_append(nullptr, member);
        // The tail points at the link to fill next, so appending does not walk the list: the first
        // member fills members, the second fills the first node's next.
        tail = &(*tail)->next;
    }
    model_set_qun_members(qun, members);
}

} // namespace

int get_group_list(SystemMsgCallback callback, void* user_data) {
    return send_request("S", "PGGetGroupList", kGroupListBody, handle_group_list,
                        new EventTarget{callback, user_data});
}

int subscribe_group_presence(SystemMsgCallback callback, void* user_data) {
    // The group elements are collected as text under the lock; two groups with uris give two
    // elements, and a group without a uri adds none.
    std::string groups;
    {
        std::lock_guard guard(model_lock());
        const ContactList* list = user_record()->contact_list;
        for (const SList* node = list != nullptr ? list->quns : nullptr; node != nullptr;
             node = node->next) {
            const auto* qun = static_cast<const Qun*>(node->data);
            if (qun->uri != nullptr) {
                char* escaped = xml_escape(qun->uri);
                groups += std::string("<group uri=\"") + escaped + "\" />";
                free(escaped);
            }
        }
    }
    // With no group to subscribe to, nothing is sent; success is reported at once, before this
    // function returns. The target can live on the stack because it is needed just for this call.
    if (groups.empty()) {
        const EventTarget target{callback, user_data};
        emit_event(&target, PL_QUN_SUBSCRIBED, 0, 0);
        return 1;
    }
    return send_request("SUB", "PGPresence",
                        "<args><subscription><groups>" + groups + "</groups>" + kGroupPresence +
                            "</subscription></args>",
                        handle_sub_qun, new EventTarget{callback, user_data});
}

// Returns 0 without sending when the id is not a group id or the contact list has no uri for it.
int get_group_members(int32_t id, SystemMsgCallback callback, void* user_data) {
    if (!pl_is_qun_by_id(id)) {
        return 0;
    }
    std::string uri;
    {
        std::lock_guard guard(model_lock());
        const char* known = contact_list_uri_of(user_record()->contact_list, id);
        if (known == nullptr) {
            return 0;
        }
        // Escaping keeps characters such as & or a quote in the uri from breaking the attribute.
        // The uri is copied into the string because it is used after the lock is released.
        char* escaped = xml_escape(known);
        uri = escaped;
        free(escaped);
    }
    return send_request(
        "S", "PGGetGroupMembers",
        "<args><groups attributes=\"member-uri;member-nickname;member-iicnickname;"
        "member-identity\"><group uri=\"" +
            uri + "\" members-major-version=\"2\" members-minor-version=\"2\" /></groups></args>",
        handle_members, new EventTarget{callback, user_data});
}

// Requests the members of every group in the contact list and, when open_dialog is given, calls it
// for each.
void load_all_groups(void (*open_dialog)(int32_t group)) {
    // Ids are copied first, because get_group_members takes the model lock itself and open_dialog
    // is outside code; neither should run while the list is being walked under the lock.
    std::vector<int32_t> ids;
    {
        std::lock_guard guard(model_lock());
        const ContactList* list = user_record()->contact_list;
        for (const SList* node = list != nullptr ? list->quns : nullptr; node != nullptr;
             node = node->next) {
            ids.push_back(static_cast<const Qun*>(node->data)->id);
        }
    }
    for (const int32_t id : ids) {
        // The result is not checked, so a request that could not be sent does not keep this
        // group's dialog or the remaining groups from being handled.
        get_group_members(id, nullptr, nullptr);
        if (open_dialog != nullptr) {
            open_dialog(id);
        }
    }
}

// The caller owns the returned groups and must hand them to a contact list or free them. Null
// stands for an unreadable body as well as for a list without usable groups.
SList* xml_paser_qunlist(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return nullptr;
    }
    SList* quns = nullptr;
    SList** tail = &quns;
    const XMLElement* list = child_at(&document, {"results", "group-list"});
    for (const XMLElement* child = list != nullptr ? list->FirstChildElement() : nullptr;
         child != nullptr; child = child->NextSiblingElement()) {
        const char* uri = child->Attribute("uri");
        if (uri == nullptr) {
            continue;
        }
        auto* qun = static_cast<Qun*>(zalloc(sizeof(Qun)));
        if (qun == nullptr) {
            break;
        }
        qun->uri = text_dup(uri);
        qun->id = uri_to_id(uri);
        qun->identity = decimal_attribute(child, "identity");
        *tail = slist_append(nullptr, qun);
        tail = &(*tail)->next;
    }
    return quns;
}

// Serves both the answers to the subscription and the notifications that follow it. The
// transaction is not removed here, because removal would end the notifications.
int handle_sub_qun(SipcMessage* message, void* context) {
    if (text_casecmp(message->method, "BN") == 0 && message->status == 0) {
        xml_paser_qun_sub(message->body);
        return 0;
    }
    auto* target = static_cast<EventTarget*>(context);
    if (message->status == 200) {
        // The copy keeps the requester's callback for this one event, since the shared target
        // loses it on the next line.
        const EventTarget receiver = *target;
        target->callback = nullptr; // later answers go to the system callback
        emit_event(&receiver, PL_QUN_SUBSCRIBED, 0, 0);
    }
    return 0;
}

// The lock can be held for the whole walk because set_qun_infos reports no events.
void xml_paser_qun_sub(const char* body) {
    std::lock_guard guard(model_lock());
    for_each_event(body, [](const char* type, const XMLElement* event) {
        if (is_type(type, "PresenceChanged")) {
            set_qun_infos(event);
        }
    });
}

// An unreadable body returns before the lock is taken and changes nothing. One reply may carry
// several groups, each found by its own uri.
void xml_paser_qunmember(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return;
    }
    std::lock_guard guard(model_lock());
    const XMLElement* groups = child_at(&document, {"results", "groups"});
    for (const XMLElement* group = groups != nullptr ? groups->FirstChildElement() : nullptr;
         group != nullptr; group = group->NextSiblingElement()) {
        const char* uri = group->Attribute("uri");
        if (Qun* qun = uri != nullptr
                           ? contact_list_find_qun(user_record()->contact_list, uri_to_id(uri))
                           : nullptr) {
            set_qun_members(group, qun);
        }
    }
}

} // namespace pellio
