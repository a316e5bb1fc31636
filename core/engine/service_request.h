// The command pattern every service request follows: a request with a
// fresh call id and CSeq 1, the command name in the N header, a transaction
// for its reply, queued for the network thread.
#pragma once

#include "engine/transactions.h"

namespace pellio {

// Returns the call id, or 0 when the request could not be built (the
// context is then released as the transaction would have released it).
int send_service_request(const char* method, const char* command, const char* body,
                         TransactionHandler handler, void* context, TransactionRelease release);

} // namespace pellio
