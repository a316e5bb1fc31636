// Call-id numbering and the local address of the current connection.
#pragma once

#include <string>

namespace pellio {

// The last call id handed out goes up by one; the first after a reset is 1.
int next_call_id();
void reset_call_id();

// The local address of the connection (a placeholder before the first one).
void set_local_address(const char* ip, int port);
// The address text, or a single blank when none is set.
std::string get_ip_network();
int get_part_network();

} // namespace pellio
