/*
 * Turns a socket error into a closed connection, a run of the registered hooks and at most one
 * PL_CONNECTION_LOST event per opened connection.
 */
#include "engine/socket_error.h"

#include "engine/events.h"
#include "engine/hook_list.h"
#include "engine/platform_ops.h"
#include "util/log.h"

#include <cerrno>

namespace pellio {

namespace {

HookList<ConnectionLostHook> lost_hooks;

} // namespace

bool is_harmless_socket_error(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

bool add_connection_lost_hook(ConnectionLostHook hook) {
    return lost_hooks.add(hook);
}

void handle_socket_error(int error, SocketClosed closed) {
    if (is_harmless_socket_error(error)) {
        return;
    }
    // Several operations may notice the same loss; it is reported once.
    const bool was_open = ops_take_open_connection();
    // The open flag had to be taken before this, because ops_close clears it and the loss would go
    // unreported.
    if (closed == SocketClosed::No) {
        ops_close();
    }
    // Hooks run even when the loss was already reported, so they must tolerate repeated calls.
    lost_hooks.run();
    if (was_open) {
        core_log(LogLevel::Info, "connection lost (error %d)", error);
        emit_system_event(PL_CONNECTION_LOST, error, 0);
    }
}

} // namespace pellio
