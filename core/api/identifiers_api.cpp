/*
 * Exports the number text of an id; the caller frees it.
 */
#include "pellio/pellio.h"

#include "util/identifier.h"

namespace pellio {

extern "C" PL_API char* pl_get_original_ID(int32_t id) {
    return id_to_number_text(id);
}

} // namespace pellio
