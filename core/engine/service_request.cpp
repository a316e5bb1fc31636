/*
 * Builds a request, registers its transaction and queues it, in that order.
 */
#include "engine/service_request.h"

#include "engine/engine.h"
#include "engine/send_queue.h"

namespace pellio {

int send_service_request(const char* method, const char* command, const char* body,
                         TransactionHandler handler, void* context, TransactionRelease release) {
    const int call_id = next_call_id();
    SipcPtr request(sipc_new_request(method, call_id, 1, body));
    if (request == nullptr) {
        // The release callback expects a Transaction, so a temporary one carries the context to
        // it; the handler is not called.
        Transaction unsent{handler, context, call_id, 2, release};
        if (release != nullptr) {
            release(&unsent);
        }
        return 0;
    }
    sipc_add_header(request.get(), "N", command);
    // Registered before sending, so even an immediate reply finds its transaction.
    transaction_register(request.get(), handler, context, release);
    sipc_send(request.get());
    return call_id;
}

} // namespace pellio
