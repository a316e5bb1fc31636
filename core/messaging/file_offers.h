// What a contact's desktop client sends inside a dialog besides chat: file
// offers ("IN" with an action document), acknowledged and reported with
// event 135, and content sharing ("O"), acknowledged with its own body.
#pragma once

#include "sipc/sipc_message.h"

namespace pellio {

// An "IN" in a dialog that is neither a nudge nor the answer to one.
void file_offer(const SipcMessage* message);
// An "O" in a dialog.
void content_share(const SipcMessage* message);

} // namespace pellio
