// A connection to the SIP-C proxy tunnelled through an HTTP (CONNECT) or
// SOCKS5 proxy server.
#pragma once

#include "net/proxy_settings.h"

namespace pellio {

// Connects through the proxy and runs its handshake; true with the socket
// in *socket_out, false with -1 there (a failed socket is closed).
bool proxy_connect(const ProxyCopy& settings, int* socket_out);

} // namespace pellio
