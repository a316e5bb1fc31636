// The navigation request: one HTTP POST to the navigation server, whose
// reply names the SIP-C proxy and the sign-in service.
#pragma once

#include <optional>
#include <string>

namespace pellio {

// Asks the navigation server and stores the answer. False on failure, with
// *network_failed 1 when the network failed and 0 when no request could be
// formed (the identifier is neither 9 nor 11 characters).
bool get_sipc_proxy(const char* uid, int* network_failed);

// How long each read of the reply may wait (15 s), and the whole reply (30 s);
// tests shorten them.
void navigation_set_read_wait(int milliseconds);
void navigation_set_reply_deadline(int milliseconds);

// The request text for an identifier (NULL-free), empty when none can be formed.
std::string navigation_request(const char* uid);
// A value from the reply, found as plain text: after "<tag>" up to "</tag>".
std::optional<std::string> navigation_value(const std::string& reply, const std::string& tag);

} // namespace pellio
