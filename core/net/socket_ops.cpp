#include "net/socket_ops.h"

#include "engine/engine.h"
#include "engine/network_wake.h"
#include "login/server_config.h"
#include "net/proxy_connect.h"
#include "net/socket_error.h"
#include "net/tcp.h"
#include "util/log.h"
#include "util/text.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kConnectWaitMs = 15000;
constexpr int kReadWaitMs = 3000;
constexpr int kSendWaitMs = 15000;
constexpr int kReadSize = 102399;

std::atomic<int> service_fd{-1};

int op_init() {
    return 1;
} // POSIX sockets need no start-up

void op_cleanup() {}

int op_is_connected() {
    const int fd = service_fd.load();
    if (fd < 0) {
        return 0;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        handle_socket_error(error);
        return 0;
    }
    return 1;
}

int op_close() {
    const int fd = service_fd.exchange(-1);
    if (fd >= 0) {
        // Ends a readiness wait on this socket in the network thread at once.
        shutdown(fd, SHUT_RDWR);
        close_socket(fd);
    }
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = open_service_connection(proxy_in_use());
    if (fd < 0) {
        return 0;
    }
    if (!store_local_address(fd)) {
        close_socket(fd);
        return 0;
    }
    close_socket(service_fd.exchange(fd));
    network_wake();
    return 1;
}

int op_read(char* buffer, int size) {
    const int fd = service_fd.load();
    if (fd < 0 || buffer == nullptr || size <= 0) {
        return 0;
    }
    const ssize_t got = recv(fd, buffer, static_cast<size_t>(size), 0);
    if (got > 0) {
        return static_cast<int>(got);
    }
    // 0 bytes: the peer closed. A would-block after a readiness report is harmless.
    handle_socket_error(got == 0 ? 0 : errno);
    return 0;
}

char* op_poll_receive(int* length) {
    *length = 0;
    if (!op_is_connected()) {
        return nullptr;
    }
    const int fd = service_fd.load();
    pollfd fds[2] = {{fd, POLLIN, 0}, {network_wake_fd(), POLLIN, 0}};
    if (poll(fds, 2, kReadWaitMs) <= 0) {
        return nullptr;
    }
    if (fds[1].revents & POLLIN) {
        network_wake_clear();
    }
    if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        return nullptr;
    }
    static thread_local char buffer[kReadSize + 1];
    const int got = op_read(buffer, kReadSize);
    if (got <= 0) {
        return nullptr;
    }
    *length = got;
    return text_dup_n(buffer, static_cast<size_t>(got));
}

int op_send(const char* data, int length) {
    if (data == nullptr || length <= 0 || !op_is_connected()) {
        return 0;
    }
    const int fd = service_fd.load();
    const ssize_t sent = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent <= 0) {
        handle_socket_error(sent == 0 ? 0 : errno);
        return 0;
    }
    // Finish a short write: half a message on the wire would break the framing.
    if (sent < length &&
        !send_all(fd, data + sent, static_cast<size_t>(length - sent), kSendWaitMs)) {
        handle_socket_error(errno != 0 ? errno : ETIMEDOUT);
        return 0;
    }
    return length;
}

constexpr PlatformOps kSocketOps{op_init,  op_cleanup,      op_is_connected, op_connect,
                                 op_close, op_poll_receive, op_send,         op_read};

} // namespace

const PlatformOps* socket_platform_ops() {
    return &kSocketOps;
}

int service_socket() {
    return service_fd.load();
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
