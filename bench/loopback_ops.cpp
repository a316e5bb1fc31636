#include "loopback_ops.h"

#include "engine/network_wake.h"
#include "engine/platform_ops.h"
#include "util/text.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace pellio;

namespace {

std::atomic<int> core_fd{-1};
constexpr int kReadSize = 102399;

int op_init() {
    return 1;
}
void op_cleanup() {}
int op_is_connected() {
    return core_fd.load() >= 0 ? 1 : 0;
}
// The constructor has already connected, so this only reports the state; after op_close it answers
// 0 and opens nothing new.
int op_connect() {
    return op_is_connected();
}
int op_close() {
    // The exchange lets one caller alone get the descriptor, so closing by the engine and again by
    // the destructor closes it once.
    const int fd = core_fd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
    return 1;
}

char* op_poll_receive(int* length) {
    *length = 0;
    const int fd = core_fd.load();
    if (fd < 0) {
        return nullptr;
    }
    // Sleeps up to 3 s for data or for the engine's wake descriptor, which lets other work
    // interrupt the wait.
    pollfd fds[2] = {{fd, POLLIN, 0}, {network_wake_fd(), POLLIN, 0}};
    if (poll(fds, 2, 3000) <= 0) {
        return nullptr;
    }
    // Without clearing, every later poll would return at once. Data that arrived together with the
    // wake is still read below.
    if (fds[1].revents & POLLIN) {
        network_wake_clear();
    }
    if (!(fds[0].revents & POLLIN)) {
        return nullptr;
    }
    static char buffer[kReadSize + 1];
    const ssize_t got = recv(fd, buffer, kReadSize, 0);
    if (got <= 0) {
        return nullptr;
    }
    *length = static_cast<int>(got);
    return text_dup_n(buffer, static_cast<size_t>(got));
}

int op_send(const char* data, int length) {
    const int fd = core_fd.load();
    if (fd < 0 || data == nullptr) {
        return 0;
    }
    // With MSG_NOSIGNAL a closed peer gives an error, returned as 0, instead of a SIGPIPE that
    // ends the process.
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent > 0 ? static_cast<int>(sent) : 0;
}

int op_read(char*, int) {
    return 0;
}

int op_try_send(const char* data, int length) {
    const int fd = core_fd.load();
    if (fd < 0 || data == nullptr) {
        return -1;
    }
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
        return static_cast<int>(sent);
    }
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

constexpr PlatformOps kLoopbackOps{op_init,    op_cleanup, op_is_connected,
                                   op_connect, op_close,   op_poll_receive,
                                   op_send,    op_read,    op_try_send};

// Turns off Nagle's algorithm, which could hold back small writes and distort the measured times.
void no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

LoopbackLink::LoopbackLink() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left 0, so the system picks a free one; getsockname writes it into address for
    // the connect below.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("loopback listener");
    }
    const int core = socket(AF_INET, SOCK_STREAM, 0);
    // Works before accept on the same thread, because the listen backlog holds the finished
    // connection.
    if (core < 0 || connect(core, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        throw std::runtime_error("loopback connect");
    }
    peer_ = accept(listener_, nullptr, nullptr);
    if (peer_ < 0) {
        throw std::runtime_error("loopback accept");
    }
    no_delay(core);
    no_delay(peer_);
    core_fd.store(core);
}

LoopbackLink::~LoopbackLink() {
    op_close();
    ::close(peer_);
    ::close(listener_);
}

void LoopbackLink::install() {
    platform_ops_override(&kLoopbackOps);
}

// Counts bytes already in `into` and may overshoot: asked for 10 with 30 waiting, it appends all
// 30.
bool LoopbackLink::peer_read(std::string& into, size_t count) {
    char buffer[4096];
    while (into.size() < count) {
        const ssize_t got = recv(peer_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        into.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool LoopbackLink::peer_write(const std::string& bytes) {
    return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}
