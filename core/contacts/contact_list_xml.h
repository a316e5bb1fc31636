// The contact-list document of a GetContactList reply.
#pragma once

#include "pellio/pellio.h"

namespace tinyxml2 {
class XMLElement;
}

namespace pellio {

// An account as the element describes a buddy (kind 1, state 68) or a mobile
// buddy (kind 2, state 78); its texts point into the element. Id 0 and no
// uri when the element has none.
Account account_of_element(const tinyxml2::XMLElement* element, bool mobile);

// A new, not yet installed ContactList, or NULL when the document is unusable.
ContactList* xml_paser_contact_list(const char* body);

} // namespace pellio
