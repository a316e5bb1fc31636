// Where a text goes: the URI of a contact, a group or the user.
#pragma once

#include <cstdint>
#include <string>

namespace pellio {

// The URI of the contact or group; empty when none is known.
std::string uri_of(int32_t id);
// The user's own URI; empty while it is not known.
std::string own_uri();
// True when the identifier is the user's own.
bool is_own_id(int32_t id);

} // namespace pellio
