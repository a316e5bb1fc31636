// Scheduled SMS: the list the service keeps for the user, loaded after a
// full login (the list, then the details of its entries), created and
// deleted one entry at a time. The list lives in the user record and is
// replaced whole at each change; the old one is retired, so a reader's
// pointers stay valid for the grace period.
#pragma once

#include "pellio/pellio.h"

namespace pellio {

// Asks for the list and then its details: 244 when loaded, 245 when refused.
void schedule_sms_load(SystemMsgCallback callback, void* user_data);

} // namespace pellio
