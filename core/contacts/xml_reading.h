// Small readers shared by the contact documents' parsers.
#pragma once

#include "pellio/pellio.h"

#include <functional>
#include <initializer_list>

namespace tinyxml2 {
class XMLElement;
class XMLNode;
} // namespace tinyxml2

namespace pellio {

// The attribute read as a decimal integer (atoi-style), 0 when absent.
int decimal_attribute(const tinyxml2::XMLElement* element, const char* name);
// The element at the end of a path of child element names, or NULL.
const tinyxml2::XMLElement* child_at(const tinyxml2::XMLNode* from,
                                     std::initializer_list<const char*> path);
// The account named by the element's "uri" attribute (its id in *id), or
// NULL when the uri is missing, unusable or unknown. Model lock held.
Account* account_of_uri(const tinyxml2::XMLElement* element, int32_t* id);

// Parses a notification body and hands every events/event child to `visit`
// with its "type" attribute (NULL when it has none). Nothing for a body
// that does not parse or has no "events".
void for_each_event(
    const char* body,
    const std::function<void(const char* type, const tinyxml2::XMLElement* event)>& visit);
// True when the event's type is `wanted`.
bool is_type(const char* type, const char* wanted);

} // namespace pellio
