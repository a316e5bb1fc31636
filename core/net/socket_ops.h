// The socket implementation of PlatformOps: one TCP connection to the
// SIP-C proxy, directly or through a proxy server.
#pragma once

#include "engine/platform_ops.h"

namespace pellio {

const PlatformOps* socket_platform_ops();

// The service socket, or -1 (tests).
int service_socket();

} // namespace pellio
