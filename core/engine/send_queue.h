// Serialized requests on their way out, oldest first. Shares the queue lock
// with the receive buffer.
//
// One writer at a time owns the connection. The writer is taken only by
// trying, never waited for: a thread that does not get it leaves its text
// queued, and whoever gives the writer back wakes the network thread when
// anything is left. With nothing queued, a text is written at once on the
// thread that sends it (when the socket layer can write without waiting);
// else the network thread writes it.
#pragma once

#include "sipc/sipc_message.h"

#include <cstddef>

namespace pellio {

// Tracks the message's CSeq, writes it out or queues the text. The caller
// keeps the message. 0 when it cannot be written.
int sipc_send(SipcMessage* message);

// An answer that goes out ahead of everything queued (the network thread's
// own answers); takes the text.
void send_ahead(char* text);

// The network thread writes what waits. False when a text could not be
// written: it waits at the head for the next try.
bool send_queue_flush();

// Texts waiting to be written (a text written in part counts).
size_t send_queue_length();
// Discards every queued text and everything received (a new connection).
void engine_discard_queues();

} // namespace pellio
