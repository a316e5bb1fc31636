// Owning handle for SIP-C messages in tests.
#pragma once

#include "sipc/sipc_message.h"

#include <memory>

struct MessageFree {
    void operator()(SipcMessage* m) const { sipc_free(m); }
};
using Message = std::unique_ptr<SipcMessage, MessageFree>;
