/*
 * Applies the connection-loss policy: closes the connection, marks the user unregistered and
 * offline, then reports the loss.
 */
#include "net/socket_error.h"

#include "api/events.h"
#include "contacts/model.h"
#include "engine/platform_ops.h"
#include "util/log.h"

#include <cerrno>

bool is_harmless_socket_error(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

void handle_socket_error(int error) {
    if (is_harmless_socket_error(error)) {
        return;
    }
    // Several operations may notice the same loss; it is reported once.
    const bool was_open = ops_take_open_connection();
    ops_close();
    {
        // This scope releases the model lock before the event is raised.
        std::lock_guard guard(model_lock());
        UserRecord* user = user_record();
        model_store(&user->registered, 0);
        model_store(&user->own_state, PL_STATE_OFFLINE);
    }
    if (was_open) {
        core_log(LogLevel::Info, "connection lost (error %d)", error);
        emit_system_event(PL_CONNECTION_LOST, error, 0);
    }
}
