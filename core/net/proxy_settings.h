// The proxy settings the connection uses, and the proxy-use flag.
#pragma once

#include "pellio/pellio.h"

#include <optional>
#include <string>

namespace pellio {

// A copy of proxy settings that owns its texts.
struct ProxyCopy {
    std::string host;
    std::string port;
    std::optional<std::string> user_name;
    std::optional<std::string> password;
    int type = 0;

    static ProxyCopy of(const ProxyInfo& info);
    bool has_credentials() const { return user_name.has_value() && password.has_value(); }
};

// The stored settings when proxy use is on and settings exist.
std::optional<ProxyCopy> proxy_in_use();
// pl_terminate: frees the records replaced since the start.
void proxy_settings_release_retired();

} // namespace pellio
