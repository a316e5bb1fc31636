#include "net/socket_ops.h"

#include "engine/engine.h"
#include "engine/network_thread.h"
#include "engine/network_wake.h"
#include "engine/socket_error.h"
#include "net/proxy_connect.h"
#include "net/server_config.h"
#include "net/tcp.h"
#include "util/log.h"
#include "util/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace pellio {

namespace {

constexpr int kConnectWaitMs = 15000;
constexpr int kSendWaitMs = 15000;
constexpr int kReadSize = 102399;

// One connection's descriptor. Whoever sends on it or waits on it holds a
// reference; closing the connection only shuts it down (which ends every
// wait at once), and the number is given back to the system when the last
// holder lets go. A number can therefore never be reused while a thread
// still means the old connection: bytes never reach the wrong socket.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { close_socket(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }
    void shut() const { shutdown(fd_, SHUT_RDWR); }

private:
    const int fd_;
};
using ConnectionRef = std::shared_ptr<const Connection>;

// Guards `current` only: never held across a wait, a send or an event.
std::mutex current_lock;
ConnectionRef current;

ConnectionRef borrow() {
    std::lock_guard guard(current_lock);
    return current;
}

// Closes counted under current_lock: a connection opened while one was
// asked for is not put in place (a cancel during the pause before a connect).
uint64_t closes = 0;

uint64_t closes_so_far() {
    std::lock_guard guard(current_lock);
    return closes;
}

// Closes the current connection (shut down: every wait on it ends at once).
void close_current() {
    ConnectionRef old;
    {
        std::lock_guard guard(current_lock);
        old = std::exchange(current, nullptr);
        ++closes;
    }
    if (old != nullptr) {
        old->shut();
    }
}

// Puts a new connection in place of the current one, unless a close came
// since `closes_before`: then the new one is the one shut. False then.
bool install_connection(ConnectionRef next, uint64_t closes_before) {
    ConnectionRef shut_now;
    bool installed = false;
    {
        std::lock_guard guard(current_lock);
        if (closes == closes_before) {
            shut_now = std::exchange(current, std::move(next));
            installed = true;
        } else {
            shut_now = std::move(next);
        }
    }
    if (shut_now != nullptr) {
        shut_now->shut();
    }
    return installed;
}

// A failure of `failed`: the connection-loss policy runs when it is still the
// current one; a connection already closed or replaced is not reported again.
// It is taken out in the same step as the check, so a connection made in
// between is never the one closed.
void connection_failed(const ConnectionRef& failed, int error) {
    if (is_harmless_socket_error(error)) {
        return;
    }
    {
        std::lock_guard guard(current_lock);
        if (current != failed) {
            return;
        }
        current = nullptr;
        ++closes;
    }
    failed->shut();
    handle_socket_error(error, SocketClosed::Already);
}

int op_init() {
    return 1;
} // POSIX sockets need no start-up

void op_cleanup() {}

// Open until a failure is seen: an error on the socket wakes the receive
// wait (POLLERR, POLLHUP) and fails the read there, or fails the next send.
// Asking the socket for its error on every pass costs more than the message.
int op_is_connected() {
    return borrow() != nullptr ? 1 : 0;
}

int op_close() {
    close_current();
    return 1;
}

// Stores the local end of a new connection as the engine's local address.
bool store_local_address(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) {
        return false;
    }
    set_local_address(text, ntohs(local.sin_port));
    return true;
}

// A connection to the SIP-C proxy: through the proxy server when proxy use is
// on and settings are stored, else directly. -1 on failure.
int open_service_connection(const std::optional<ProxyCopy>& proxy) {
    if (proxy) {
        int fd = -1;
        return proxy_connect(*proxy, &fd) ? fd : -1;
    }
    std::string host;
    int port = 0;
    sipc_proxy_target(&host, &port);
    const int fd = tcp_connect_ipv4(host.c_str(), port, kConnectWaitMs);
    if (fd < 0) {
        core_log(LogLevel::Warn, "SIP-C proxy %s:%d unreachable", host.c_str(), port);
    }
    return fd;
}

int op_connect() {
    const uint64_t closes_before = closes_so_far();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = open_service_connection(proxy_in_use());
    if (fd < 0) {
        return 0;
    }
    if (!store_local_address(fd)) {
        close_socket(fd);
        return 0;
    }
    if (!install_connection(std::make_shared<const Connection>(fd), closes_before)) {
        core_log(LogLevel::Info, "connection closed while it was being made: not used");
        return 0;
    }
    network_wake();
    return 1;
}

int read_from(const ConnectionRef& connection, char* buffer, int size) {
    if (connection == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    const ssize_t got = recv(connection->fd(), buffer, static_cast<size_t>(size), 0);
    if (got > 0) {
        return static_cast<int>(got);
    }
    // 0 bytes: the peer closed. A would-block after a readiness report is harmless.
    connection_failed(connection, got == 0 ? 0 : errno);
    return 0;
}

int op_read(char* buffer, int size) {
    return read_from(borrow(), buffer, size);
}

char* op_poll_receive(int* length) {
    *length = 0;
    const ConnectionRef connection = borrow();
    if (connection == nullptr) {
        return nullptr;
    }
    pollfd fds[2] = {{connection->fd(), POLLIN, 0}, {network_wake_fd(), POLLIN, 0}};
    // Ends with data, a wake-up (something queued, the core stopping), the
    // connection shut down, or when house-keeping is due: an idle core sleeps.
    if (poll(fds, 2, network_pass_wait_ms()) <= 0) {
        return nullptr;
    }
    if (fds[1].revents & POLLIN) {
        network_wake_clear();
    }
    if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        return nullptr;
    }
    static thread_local char buffer[kReadSize];
    const int got = read_from(connection, buffer, kReadSize);
    if (got <= 0) {
        return nullptr;
    }
    char* data = static_cast<char*>(malloc(static_cast<size_t>(got)));
    if (data != nullptr) {
        memcpy(data, buffer, static_cast<size_t>(got));
        *length = got;
    }
    return data;
}

int op_send(const char* data, int length) {
    const ConnectionRef connection = borrow();
    if (data == nullptr || length <= 0 || connection == nullptr) {
        return 0;
    }
    const ssize_t sent = send(connection->fd(), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent <= 0) {
        connection_failed(connection, sent == 0 ? 0 : errno);
        return 0;
    }
    // Finish a short write: half a message on the wire would break the framing.
    if (sent < length &&
        !send_all(connection->fd(), data + sent, static_cast<size_t>(length - sent), kSendWaitMs)) {
        connection_failed(connection, errno != 0 ? errno : ETIMEDOUT);
        return 0;
    }
    return length;
}

// Never waits and reports nothing: what fails here fails again for the
// network thread's send or read, which reports it once.
int op_try_send(const char* data, int length) {
    const ConnectionRef connection = borrow();
    if (data == nullptr || length <= 0 || connection == nullptr) {
        return -1;
    }
    const ssize_t sent =
        send(connection->fd(), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
        return static_cast<int>(sent);
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

constexpr PlatformOps kSocketOps{op_init,         op_cleanup, op_is_connected, op_connect, op_close,
                                 op_poll_receive, op_send,    op_read,         op_try_send};

} // namespace

const PlatformOps* socket_platform_ops() {
    return &kSocketOps;
}

int service_socket() {
    const ConnectionRef connection = borrow();
    return connection != nullptr ? connection->fd() : -1;
}

extern "C" PL_API int pl_test_network(const ProxyInfo* settings, int, int) {
    std::optional<ProxyCopy> proxy;
    if (settings != nullptr && settings->type != 0) {
        if (settings->host == nullptr || settings->host[0] == '\0' || settings->port == nullptr ||
            settings->port[0] == '\0') {
            return 0;
        }
        proxy = ProxyCopy::of(*settings);
    }
    const int fd = open_service_connection(proxy);
    close_socket(fd); // a test connection is not used again
    return fd >= 0 ? 1 : 0;
}

} // namespace pellio
