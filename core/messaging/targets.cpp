/*
 * Looks up message addresses in the contact model under its lock, turning a missing URI into an
 * empty string.
 */
#include "messaging/targets.h"

#include "contacts/model.h"

#include <mutex>

namespace pellio {

std::string uri_of(int32_t id) {
    std::lock_guard guard(model_lock());
    const char* uri = contact_list_uri_of(user_record()->contact_list, id);
    // The string is built before the guard unlocks.
    return uri != nullptr ? uri : "";
}

std::string own_uri() {
    std::lock_guard guard(model_lock());
    const char* uri = user_record()->own_uri;
    return uri != nullptr ? uri : "";
}

bool is_own_id(int32_t id) {
    return id != 0 && model_is_own_id(id);
}

} // namespace pellio
