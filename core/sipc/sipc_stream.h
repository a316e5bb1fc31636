// The engine's receive buffer: text from the connection goes in, complete
// SIP-C messages come out. Guarded by the queue lock, which the engine's
// send queue shares.
#pragma once

#include "sipc/sipc_message.h"

#include <cstddef>
#include <mutex>

namespace pellio {

std::mutex& sipc_queue_lock();

void sipc_append_received(const char* data, size_t length);
// The next complete message, or NULL. *stream_error (when given) is set when
// the stream can no longer be cut and the connection must be dropped.
SipcMessage* sipc_next_message(bool* stream_error = nullptr);
// Discards everything received (a new connection starts clean).
void sipc_clear_received();

} // namespace pellio
