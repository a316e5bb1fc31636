// Inbound messages ("M" requests, inside a dialog's call or outside any):
// answered, filtered by the blacklist, queued as Msg records and announced
// with events 16 and 17; the application takes them with pl_get_msg. The
// queue has its own lock, never held while an event is delivered.
#pragma once

#include "sipc/sipc_message.h"

namespace pellio {

// Network thread: one "M" request.
void incoming_message(const SipcMessage* request);
// The 200 to a request: F, I and Q ("<cseq> <method>") as it came, and the
// body when one is given; queued like any request.
void answer_request_ok(const SipcMessage* request, const char* method, const char* body = nullptr);
// The network thread holds back arriving messages while the queue is full.
void inbound_install();
// Logout and pl_terminate: every queued message goes, and the memory of
// those delivered: nothing of one account reaches the next.
void inbound_clear();

} // namespace pellio
