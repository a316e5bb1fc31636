// The contact-list document of a GetContactList reply.
#pragma once

#include "pellio/pellio.h"

namespace pellio {

// A new, not yet installed ContactList, or NULL when the document is unusable.
ContactList* xml_paser_contact_list(const char* body);

} // namespace pellio
