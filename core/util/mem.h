// Heap helpers shared by every core module. Everything the core hands to a
// caller comes from malloc, so callers release it with free().
#pragma once

#include <cstddef>

namespace pellio {

// New zero-filled block of `size` bytes, or NULL when memory is exhausted.
void* zalloc(size_t size);

} // namespace pellio
