/*
 * Builds a ContactList from the document of a contact list reply. The body is parsed first; then,
 * under the model lock, the buddy lists are added, followed by buddies, mobile buddies and
 * blacklist entries. Accounts and blacklist entries are passed on as temporary records whose texts
 * point into the parsed document, which lives until xml_paser_contact_list returns. The caller
 * receives the list and has to install it.
 */
#include "contacts/contact_list_xml.h"

#include "contacts/model.h"
#include "contacts/xml_reading.h"
#include "util/identifier.h"

#include <tinyxml2.h>

namespace pellio {

namespace {

constexpr int32_t kKindBuddy = 1;
constexpr int32_t kKindMobileBuddy = 2;

using tinyxml2::XMLElement;

// A missing section arrives as null and reads as empty. Children are taken whatever their element
// name, provided they have a uri.
void read_buddies(ContactList* list, const XMLElement* section, bool mobile) {
    for (const XMLElement* child = section != nullptr ? section->FirstChildElement() : nullptr;
         child != nullptr; child = child->NextSiblingElement()) {
        Account account = account_of_element(child, mobile);
        // The uri is the test for a usable account; without one, account_of_element returns an
        // all-zero record.
        if (account.uri == nullptr) {
            continue;
        }
        // The list's mobile buddies are never notified of.
        account.online_notify = mobile ? 0 : account.online_notify;
        contact_list_add_account(list, &account);
    }
}

} // namespace

Account account_of_element(const XMLElement* element, bool mobile) {
    // Value initialisation makes the early return below give id 0 and null texts.
    Account account{};
    const char* uri = element->Attribute("uri");
    if (uri == nullptr) {
        return account;
    }
    // The casts only satisfy the field types: these texts are borrowed from the element and must
    // not be freed or changed through the account.
    account.uri = const_cast<char*>(uri);
    account.id = uri_to_id(uri);
    account.local_name = const_cast<char*>(element->Attribute("local-name"));
    account.buddy_lists = const_cast<char*>(element->Attribute("buddy-lists"));
    // An absent or non-numeric value reads as 0.
    account.relation_status = element->IntAttribute("relation-status", 0);
    account.online_notify = element->IntAttribute("online_notify", 0);
    account.kind = mobile ? kKindMobileBuddy : kKindBuddy;
    account.state = mobile ? PL_STATE_MOBILE_ONLY : PL_STATE_OFFLINE;
    return account;
}

ContactList* xml_paser_contact_list(const char* body) {
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return nullptr;
    }
    const XMLElement* contacts = child_at(&document, {"results", "contacts"});
    const XMLElement* buddy_lists =
        contacts != nullptr ? contacts->FirstChildElement("buddy-lists") : nullptr;
    // The buddy-lists element is required, though it may be empty; the other sections may be
    // missing altogether. Null is returned before a list is created, so nothing needs to be freed.
    if (buddy_lists == nullptr) {
        return nullptr;
    }
    // Built privately and only installed when complete; nobody reads it yet.
    std::lock_guard guard(model_lock());
    ContactList* list = contact_list_new();
    if (list == nullptr) {
        return nullptr;
    }
    for (const XMLElement* child = buddy_lists->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const int id = child->IntAttribute("id", 0);
        // An absent or unreadable id also reads as 0, so such an entry is dropped: ids "3", "0"
        // and "x" give one group.
        if (id != 0) {
            contact_list_add_group(list, id, child->Attribute("name"));
        }
    }
    read_buddies(list, contacts->FirstChildElement("buddies"), false);
    read_buddies(list, contacts->FirstChildElement("mobile-buddies"), true);
    const XMLElement* blacklist = contacts->FirstChildElement("blacklist");
    for (const XMLElement* child = blacklist != nullptr ? blacklist->FirstChildElement() : nullptr;
         child != nullptr; child = child->NextSiblingElement()) {
        const char* uri = child->Attribute("uri");
        if (uri == nullptr) {
            continue;
        }
        // The entry borrows both texts from the document and lives for this one call.
        BlacklistEntry entry{uri_to_id(uri), const_cast<char*>(uri),
                             const_cast<char*>(child->Attribute("local-name"))};
        contact_list_add_blocked(list, &entry);
    }
    return list;
}

} // namespace pellio
