// GetPersonalInfo and GetContactList: the requests and their reply handlers.
#pragma once

#include "pellio/pellio.h"
#include "sipc/sipc_message.h"

namespace pellio {

// Sends GetPersonalInfo; the reply replaces the own profile. No event.
int send_get_personal_info();
// Sends GetContactList; the callback receives 9 or 10.
int send_get_contact_list(SystemMsgCallback callback, void* user_data);
// Reply handler of GetContactList (188 partial replies, then 200).
int handle_gcl(SipcMessage* message, void* context);

} // namespace pellio
