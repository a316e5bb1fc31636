// Serialized requests waiting for the network thread, oldest first. Shares
// the queue lock with the receive buffer.
#pragma once

#include "sipc/sipc_message.h"

#include <cstddef>

namespace pellio {

// Tracks the message's CSeq, writes it out and queues the text; wakes the
// network thread. The caller keeps the message. 0 when it cannot be written.
int sipc_send(SipcMessage* message);

// The oldest queued text (the caller owns it), or NULL.
char* send_queue_take();
// Puts a text that could not be sent back at the head of the queue.
void send_queue_put_back(char* text);
size_t send_queue_length();
// Discards every queued text and everything received (a new connection).
void engine_discard_queues();

} // namespace pellio
