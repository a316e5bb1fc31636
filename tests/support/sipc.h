// Owning handle for SIP-C messages in tests: the core's own.
#pragma once

#include "sipc/sipc_message.h"

using namespace pellio;

using Message = SipcPtr;
