// Call-id numbering and the local address of the current connection.
#pragma once

#include <string>

namespace pellio {

// The last call id handed out goes up by one; the first after a reset is 1.
// A start of the core seeds it at random above 1 (which the registration
// keeps) and no login resets it: a request sent again after a relogin keeps
// an identity that no later request of this or the next run takes.
int next_call_id();
void reset_call_id();
void seed_call_id();

// The local address of the connection (a placeholder before the first one).
void set_local_address(const char* ip, int port);
// The address text, or a single blank when none is set.
std::string get_ip_network();
int get_part_network();

} // namespace pellio
