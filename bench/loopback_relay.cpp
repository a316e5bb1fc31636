#include "loopback_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of TCP sockets on 127.0.0.1 (Nagle off, as the core's).
bool loopback_pair(int* a, int* b) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listener);
        return false;
    }
    *a = socket(AF_INET, SOCK_STREAM, 0);
    if (*a < 0 || connect(*a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(listener);
        return false;
    }
    *b = accept(listener, nullptr, nullptr);
    close(listener);
    const int on = 1;
    setsockopt(*a, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(*b, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return *b >= 0;
}

bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

LoopbackRelay::LoopbackRelay(size_t size) : text_(size, 'x') {
    if (!loopback_pair(&sender_, &relay_in_) || !loopback_pair(&relay_out_, &reader_)) {
        return;
    }
    ready_ = true;
    relaying_ = std::thread([this] { relay(); });
    reading_ = std::thread([this] { read(); });
}

LoopbackRelay::~LoopbackRelay() {
    // Closing the first hop ends the relay, which closes the second.
    if (sender_ >= 0) {
        shutdown(sender_, SHUT_RDWR);
    }
    if (relaying_.joinable()) {
        relaying_.join();
    }
    if (reading_.joinable()) {
        reading_.join();
    }
    for (const int fd : {sender_, relay_in_, relay_out_, reader_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void LoopbackRelay::relay() {
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(relay_in_, buffer, sizeof buffer, 0);
        if (got <= 0 || !write_all(relay_out_, buffer, static_cast<size_t>(got))) {
            break;
        }
    }
    shutdown(relay_out_, SHUT_RDWR);
}

void LoopbackRelay::read() {
    char buffer[65536];
    size_t pending = 0;
    for (;;) {
        const ssize_t got = recv(reader_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        pending += static_cast<size_t>(got);
        long whole = 0;
        for (; pending >= text_.size(); pending -= text_.size()) {
            ++whole;
        }
        if (whole > 0) {
            {
                std::lock_guard guard(lock_);
                arrivals_ += whole;
                last_arrival_ = std::chrono::steady_clock::now();
            }
            arrived_.notify_all();
        }
    }
}

double LoopbackRelay::one_trip() {
    std::unique_lock guard(lock_);
    const long before = arrivals_;
    guard.unlock(); // the reader must not wait for the sender's lock
    const auto sent = std::chrono::steady_clock::now();
    if (!write_all(sender_, text_.data(), text_.size())) {
        return -1;
    }
    guard.lock();
    if (!arrived_.wait_for(guard, std::chrono::seconds(5), [&] { return arrivals_ > before; })) {
        return -1;
    }
    return std::chrono::duration<double, std::micro>(last_arrival_ - sent).count();
}
