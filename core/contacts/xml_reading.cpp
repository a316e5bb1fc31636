/*
 * Helpers that read service XML for the contact code: they parse a body, walk its events and map
 * uris to accounts, turning absent parts into null or 0 so callers can chain them.
 */
#include "contacts/xml_reading.h"

#include "contacts/model.h"
#include "util/identifier.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstring>

namespace pellio {

int decimal_attribute(const tinyxml2::XMLElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text != nullptr ? read_decimal_int32(text, strlen(text)) : 0;
}

const tinyxml2::XMLElement* child_at(const tinyxml2::XMLNode* from,
                                     std::initializer_list<const char*> path) {
    const tinyxml2::XMLElement* at = nullptr;
    // Once a step is missing, from stays null and so do all later steps. An empty path gives null.
    for (const char* name : path) {
        at = from != nullptr ? from->FirstChildElement(name) : nullptr;
        from = at;
    }
    return at;
}

// Returns the model's own record, so the model lock must be held. The id is set even when no
// account is found.
Account* account_of_uri(const tinyxml2::XMLElement* element, int32_t* id) {
    const char* uri = element->Attribute("uri");
    *id = uri != nullptr ? uri_to_id(uri) : 0;
    return *id != 0 ? contact_list_find_account(user_record()->contact_list, *id) : nullptr;
}

void for_each_event(
    const char* body,
    const std::function<void(const char* type, const tinyxml2::XMLElement* event)>& visit) {
    // The document dies on return, so visitors must copy any text they keep. A type can be null.
    tinyxml2::XMLDocument document;
    if (body == nullptr || document.Parse(body) != tinyxml2::XML_SUCCESS) {
        return;
    }
    const tinyxml2::XMLElement* events = document.FirstChildElement("events");
    for (const tinyxml2::XMLElement* event = events != nullptr ? events->FirstChildElement("event")
                                                               : nullptr;
         event != nullptr; event = event->NextSiblingElement("event")) {
        visit(event->Attribute("type"), event);
    }
}

bool is_type(const char* type, const char* wanted) {
    return type != nullptr && strcmp(type, wanted) == 0;
}

} // namespace pellio
