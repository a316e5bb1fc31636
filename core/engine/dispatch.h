// What happens to each message cut from the stream, in arrival order:
// "N" is answered at once, a message of a pending transaction goes to its
// handler, anything else to the unsolicited dispatcher.
#pragma once

#include "sipc/sipc_message.h"

namespace pellio {

void engine_route_message(SipcMessage* message);
// Messages that no transaction claims: the handler registered for their
// method (the upper layers register theirs at start), else dropped unanswered.
void unsolicited_dispatch(SipcMessage* message);

// Handlers run on the network thread with no engine lock held. One per
// method (matched ignoring case); at most 16 methods. False when full.
using UnsolicitedHandler = void (*)(SipcMessage* message);
bool dispatch_register_method(const char* method, UnsolicitedHandler handler);

} // namespace pellio
