// Base64 (RFC 4648 alphabet, "=" fill) for proxy credentials.
#pragma once

#include <cstddef>

namespace pellio {

// New Base64 text of `count` bytes (of the NUL-terminated text when count
// is 0); its length goes to *length when given. NULL for NULL input.
char* base64_encode(const unsigned char* bytes, size_t count, size_t* length = nullptr);

} // namespace pellio
