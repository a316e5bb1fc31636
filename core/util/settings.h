// Settings the core holds as fixed values: compiled-in defaults that an
// environment variable may override, read once at first use.
#pragma once

#include <string>

namespace pellio {

enum class CoreSetting {
    ServiceDomain,      // PELLIO_SERVICE_DOMAIN: target of every request, digest realm
    PlaceholderAddress, // PELLIO_LOCAL_ADDRESS: local address before the first connection
    NavigationHost,     // PELLIO_NAV_HOST: navigation server, host[:port] (port 80 by default)
    DefaultSipcProxy,   // PELLIO_SIPC_PROXY: SIP-C proxy (dotted IPv4) when none is stored
    ClientNonceSeed,    // PELLIO_CNONCE_SEED: the fixed text the digest's cnonce is made from
};

std::string core_setting(CoreSetting setting);
// Replaces a value for the rest of the process (tests, embedding programs).
void core_setting_override(CoreSetting setting, const char* value);

} // namespace pellio
