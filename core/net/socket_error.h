// The one reaction to a failed connection: a harmless condition changes
// nothing; anything else closes the connection and raises PL_CONNECTION_LOST.
#pragma once

// True for the conditions that leave the connection open (would block,
// no buffer space).
bool is_harmless_socket_error(int error);
void handle_socket_error(int error);
