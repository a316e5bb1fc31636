#include "util/mem.h"

#include <cstdlib>

namespace pellio {

void* zalloc(size_t size) {
    // calloc(0) may return NULL; a zero-size request still yields a valid block.
    return calloc(1, size == 0 ? 1 : size);
}

} // namespace pellio
