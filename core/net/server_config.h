// The server configuration: where the SIP-C proxy and the HTTPS sign-in
// service are, as the navigation server or the application said. One per
// process; every reader gets a copy, so any thread may read it.
#pragma once

#include <optional>
#include <string>

namespace pellio {

struct ServerConfig {
    std::optional<std::string> proxy_host; // dotted IPv4
    int proxy_port = 0;                    // 0: unset
    std::optional<std::string> proxy_text; // the sipc-proxy value as received
    std::optional<std::string> http_tunnel;
    std::optional<std::string> sign_in_url;       // ssi-app-sign-in-v2
    std::optional<std::string> plain_sign_in_url; // ssi-app-sign-in
    int login_presence = -1;                      // -1: online
    int long_sms = 0;
};

ServerConfig server_config();
// Stores what a navigation reply held (absent values forget the old ones;
// an absent sipc-proxy keeps the stored proxy address).
void server_config_store_navigation(const std::optional<std::string>& http_tunnel,
                                    const std::optional<std::string>& sign_in_url,
                                    const std::optional<std::string>& plain_sign_in_url,
                                    const std::optional<std::string>& sipc_proxy);
// True when the navigation server must be asked before a login.
bool server_config_needs_navigation();
void server_config_set_long_sms(int flag);
// pl_terminate: back to the defaults.
void server_config_reset();

// The SIP-C proxy to connect to: the stored one, or the default address;
// port 8080 when none is stored.
void sipc_proxy_target(std::string* host, int* port);

} // namespace pellio
