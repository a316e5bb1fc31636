/*
 * Opens IPv4 TCP connections and moves whole buffers over them, with socket waits going through
 * one poll that also watches a shared abort descriptor. Both connect functions build an address
 * and hand it to the same non-blocking connect, while the send and read loops wait between partial
 * transfers. An abort raised on another thread therefore ends a wait in progress and fails later
 * ones until it is taken back. Timeouts apply to each wait, not to a whole transfer.
 */
#include "net/tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pellio {

namespace {

// Readable while waits are aborted. Made at start-up, so that the first
// wait does not add a descriptor of its own. A semaphore: each abort counts
// and each allow takes back one, so of two pl_terminate at once the first
// to finish does not let waits block again under the second.
const int abort_descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);

int abort_fd() {
    return abort_descriptor;
}

// An abort wins over a ready socket, because its entry is tested first. POLLERR and POLLHUP count
// as ready, so that the caller's next socket call reports the error. Without an abort descriptor
// the socket alone is polled.
bool wait_for(int fd, short events, int timeout_ms) {
    pollfd entries[2] = {{fd, events, 0}, {abort_fd(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(entries, entries[1].fd >= 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0 && (entries[1].revents & POLLIN) != 0) {
            return false;
        }
        return ready > 0 && (entries[0].revents & (events | POLLERR | POLLHUP)) != 0;
    }
}

int connect_address(const sockaddr_in& address, int timeout_ms) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Writable only means that the attempt has ended, and a refused connection ends it too, so
    // SO_ERROR decides between success and failure.
    if (errno == EINPROGRESS && wait_writable(fd, timeout_ms) &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        return fd;
    }
    close(fd);
    return -1;
}

} // namespace

void tcp_abort_waits() {
    if (abort_fd() >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(abort_fd(), &one, sizeof one);
    }
}

// Takes back one abort: after two aborts and one allow the count is 1 and waits still fail. At a
// count of zero the non-blocking read fails at once and changes nothing.
void tcp_allow_waits() {
    if (abort_fd() >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(abort_fd(), &count, sizeof count);
    }
}

bool tcp_waits_aborted() {
    pollfd entry{abort_fd(), POLLIN, 0};
    return abort_fd() >= 0 && poll(&entry, 1, 0) > 0;
}

bool wait_readable(int fd, int timeout_ms) {
    return wait_for(fd, POLLIN, timeout_ms);
}

bool wait_writable(int fd, int timeout_ms) {
    return wait_for(fd, POLLOUT, timeout_ms);
}

int tcp_connect_ipv4(const char* dotted_host, int port, int timeout_ms) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The range check must come before the connect, since the cast to 16 bits would turn 65616
    // into port 80.
    if (dotted_host == nullptr || port <= 0 || port > 65535 ||
        inet_pton(AF_INET, dotted_host, &address.sin_addr) != 1) {
        return -1;
    }
    return connect_address(address, timeout_ms);
}

int tcp_connect_name(const std::string& host, int port, int timeout_ms, bool* lookup_failed) {
    *lookup_failed = false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (port <= 0 || port > 65535 || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 ||
        found == nullptr) {
        *lookup_failed = true;
        return -1;
    }
    // The first address is copied out because freeaddrinfo releases the memory it lies in.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return connect_address(address, timeout_ms);
}

bool send_all(int fd, const char* data, size_t length, int timeout_ms) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that could end the process.
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            length -= static_cast<size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_writable(fd, timeout_ms)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool read_exact(int fd, void* out, size_t length, int timeout_ms) {
    auto* at = static_cast<char*>(out);
    while (length > 0) {
        // Waiting before each recv means that an abort stops the read even when bytes are ready.
        if (!wait_readable(fd, timeout_ms)) {
            return false;
        }
        const ssize_t got = recv(fd, at, length, 0);
        if (got > 0) {
            at += got;
            length -= static_cast<size_t>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
    }
    return true;
}

void close_socket(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace pellio
