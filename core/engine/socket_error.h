// The one reaction to a failed connection: a harmless condition changes
// nothing; anything else closes the connection, runs the hooks that upper
// layers registered (the registration state goes, for one) and raises
// PL_CONNECTION_LOST.
#pragma once

namespace pellio {

// True for the conditions that leave the connection open (would block,
// no buffer space).
bool is_harmless_socket_error(int error);
// Already: the caller took the failed connection out itself, in the step
// that checked it was the current one (a newer one must not be closed).
enum class SocketClosed { No, Already };
void handle_socket_error(int error, SocketClosed closed = SocketClosed::No);

// Runs on every failure, before the event and with no lock held; at most 8,
// registered once each. False when full.
using ConnectionLostHook = void (*)();
bool add_connection_lost_hook(ConnectionLostHook hook);

} // namespace pellio
