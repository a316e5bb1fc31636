// What happens to each message cut from the stream, in arrival order:
// "N" is answered at once, a message of a pending transaction goes to its
// handler, anything else to the unsolicited dispatcher.
#pragma once

#include "sipc/sipc_message.h"

void engine_route_message(SipcMessage* message);
// Messages that no transaction claims.
void unsolicited_dispatch(SipcMessage* message);
