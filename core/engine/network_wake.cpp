/*
 * Wakes a sleeping thread through one eventfd shared by the whole process. A wake-up sent before
 * the wait begins stays pending in the counter, so it is not lost.
 */
#include "engine/network_wake.h"

#include "util/log.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pellio {

namespace {

int wake_fd() {
    // The static is initialised once, even when several threads arrive together, so a failed
    // creation is logged once and not retried.
    static const int fd = [] {
        const int created = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (created < 0) {
            core_log(LogLevel::Error, "no wake-up descriptor for the network thread (errno %d)",
                     errno);
        }
        return created;
    }();
    return fd;
}

} // namespace

void network_wake() {
    const int fd = wake_fd();
    if (fd >= 0) {
        const uint64_t one = 1;
        // A full counter already means "woken": nothing is lost when this fails.
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }
}

int network_wake_fd() {
    return wake_fd();
}

void network_wake_clear() {
    const int fd = wake_fd();
    if (fd >= 0) {
        uint64_t count = 0;
        // One read resets the whole counter: three wake-ups in a row are consumed together and
        // cause a single pass.
        [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    }
}

void network_wait(int timeout_ms) {
    const int fd = wake_fd();
    pollfd entry{fd, POLLIN, 0};
    if (fd < 0) {
        poll(nullptr, 0, timeout_ms);
        return;
    }
    if (poll(&entry, 1, timeout_ms) > 0) {
        network_wake_clear();
    }
}

} // namespace pellio
