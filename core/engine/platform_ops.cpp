#include "engine/platform_ops.h"

#include <atomic>

namespace pellio {

namespace {

std::atomic<const PlatformOps*> default_table{nullptr};
std::atomic<const PlatformOps*> override_table{nullptr};
std::atomic<const PlatformOps*> installed{nullptr};
std::atomic<bool> connection_open{false};

const PlatformOps* table() {
    return installed.load(std::memory_order_acquire);
}

} // namespace

void platform_ops_set_default(const PlatformOps* ops) {
    default_table.store(ops, std::memory_order_release);
}

void platform_ops_override(const PlatformOps* ops) {
    override_table.store(ops, std::memory_order_release);
}

// The choice is made here once: a default or override set later has no effect until the next
// install.
void platform_ops_install() {
    const PlatformOps* chosen = override_table.load(std::memory_order_acquire);
    installed.store(chosen != nullptr ? chosen : default_table.load(std::memory_order_acquire),
                    std::memory_order_release);
}

int ops_init() {
    const PlatformOps* ops = table();
    return ops != nullptr && ops->init != nullptr ? ops->init() : 0;
}

void ops_cleanup() {
    const PlatformOps* ops = table();
    if (ops != nullptr && ops->cleanup != nullptr) {
        ops->cleanup();
    }
}

int ops_is_connected() {
    const PlatformOps* ops = table();
    return ops != nullptr && ops->is_connected != nullptr ? ops->is_connected() : 0;
}

int ops_connect() {
    const PlatformOps* ops = table();
    const int connected = ops != nullptr && ops->connect != nullptr ? ops->connect() : 0;
    // Only a successful connect sets the flag; a failed attempt leaves it as it was.
    if (connected) {
        connection_open.store(true);
    }
    return connected;
}

int ops_close() {
    // Cleared before the close itself, so a socket error noticed while closing on purpose is not
    // taken for a lost connection.
    connection_open.store(false);
    const PlatformOps* ops = table();
    return ops != nullptr && ops->close != nullptr ? ops->close() : 0;
}

bool ops_can_try_send() {
    const PlatformOps* ops = table();
    return ops != nullptr && ops->try_send != nullptr;
}

int ops_try_send(const char* data, int length) {
    const PlatformOps* ops = table();
    return ops != nullptr && ops->try_send != nullptr ? ops->try_send(data, length) : -1;
}

bool ops_take_open_connection() {
    // The exchange reads and clears in one step, so of several threads noticing the same loss only
    // one gets true.
    return connection_open.exchange(false);
}

char* ops_poll_receive(int* length) {
    *length = 0;
    const PlatformOps* ops = table();
    return ops != nullptr && ops->poll_receive != nullptr ? ops->poll_receive(length) : nullptr;
}

int ops_send(const char* data, int length) {
    const PlatformOps* ops = table();
    return ops != nullptr && ops->send != nullptr ? ops->send(data, length) : 0;
}

int ops_read(char* buffer, int size) {
    const PlatformOps* ops = table();
    return ops != nullptr && ops->read != nullptr ? ops->read(buffer, size) : 0;
}

} // namespace pellio
