// Wakes the network thread early: queuing a request, or a new connection,
// need not wait for the current readiness wait to run out. A poll_receive
// implementation waits on network_wake_fd() beside its socket.
#pragma once

namespace pellio {

void network_wake();
// Readable while a wake-up is pending; -1 when none could be created.
int network_wake_fd();
// Consumes a pending wake-up.
void network_wake_clear();
// Waits up to `timeout_ms` for a wake-up and consumes it.
void network_wait(int timeout_ms);

} // namespace pellio
