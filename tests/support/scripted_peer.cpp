#include "support/scripted_peer.h"

#include "engine/network_thread.h"
#include "engine/network_wake.h"
#include "engine/platform_ops.h"
#include "engine/socket_error.h"
#include "sipc/receive_buffer.h"
#include "util/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace pellio;

namespace {

// The table's plain functions carry no context, so they find the peer here. It is set before the
// table is installed and cleared after its removal.
ScriptedPeer* current = nullptr;
constexpr int kPollWaitMs = 3000;

void signal_fd(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

// One read takes the whole eventfd count and resets it, so several injects may cost a single
// wake-up.
void drain_fd(int fd) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

} // namespace

struct ScriptedPeerOps {
    static int init() { return current->on_init(); }
    static void cleanup() {}
    static int is_connected() { return current->on_is_connected(); }
    static int connect() { return current->on_connect(); }
    static int close() { return current->on_close(); }
    static char* poll_receive(int* length) { return current->on_poll_receive(length); }
    static int send(const char* data, int length) { return current->on_send(data, length); }
    static int read(char*, int) { return 0; }
    // As the socket layer's: all of it or nothing, so a failing send shows
    // again on the network thread's try.
    static int try_send(const char* data, int length) {
        return current->on_send(data, length) > 0 ? length : 0;
    }

    static constexpr PlatformOps table{init,         cleanup, is_connected, connect, close,
                                       poll_receive, send,    read,         try_send};
};

ScriptedPeer::ScriptedPeer() {
    // Throwing before anything is installed leaves the first peer working.
    if (current != nullptr) {
        throw std::logic_error("one scripted peer at a time");
    }
    inbound_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    current = this;
    platform_ops_override(&ScriptedPeerOps::table);
}

ScriptedPeer::~ScriptedPeer() {
    platform_ops_override(nullptr);
    current = nullptr;
    ::close(inbound_fd_);
}

void ScriptedPeer::connect() {
    ops_connect();
}

void ScriptedPeer::drop() {
    {
        std::lock_guard guard(lock_);
        // Only marks the reset; connected_ stays true until the core calls close.
        reset_pending_ = true;
    }
    signal_fd(inbound_fd_);
}

bool ScriptedPeer::connected() const {
    std::lock_guard guard(lock_);
    return connected_;
}

std::optional<std::string> ScriptedPeer::next_write(std::chrono::milliseconds wait) {
    std::unique_lock guard(lock_);
    if (!written_.wait_for(guard, wait, [&] { return !writes_.empty(); })) {
        return std::nullopt;
    }
    std::string text = std::move(writes_.front());
    writes_.pop_front();
    return text;
}

Message ScriptedPeer::next_message(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        ReceiveBuffer buffer;
        buffer.append(cut_pending_.data(), cut_pending_.size());
        SipcMessage* message = nullptr;
        // If cut_pending_ holds 120 bytes and the first message takes 80, pending() is 40 and the
        // erase removes the first 80.
        if (buffer.next(&message) == ReceiveBuffer::Cut::Message) {
            // Keep what follows the message for the next call.
            cut_pending_.erase(0, cut_pending_.size() - buffer.pending());
            return Message(message);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped to zero, so a write already queued is still taken when the deadline has passed.
        std::optional<std::string> more = next_write(std::max(left, std::chrono::milliseconds(0)));
        if (!more) {
            return nullptr;
        }
        cut_pending_ += *more;
    }
}

// The reason phrase is fixed: status 401 gives "SIP-C/2.0 401 OK".
std::string ScriptedPeer::response_to(const SipcMessage& request, int status,
                                      const std::string& body) {
    std::string text = "SIP-C/2.0 " + std::to_string(status) +
                       " OK\r\nI: " + std::to_string(request.call_id) +
                       "\r\nQ: " + std::to_string(request.cseq) + " " +
                       (request.method != nullptr ? request.method : "") + "\r\n";
    if (!body.empty()) {
        text += "L: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
}

void ScriptedPeer::inject(std::string_view bytes) {
    {
        std::lock_guard guard(lock_);
        inbound_.emplace_back(bytes);
    }
    // Signalled after the chunk is queued, so a poll woken by it finds the data.
    signal_fd(inbound_fd_);
}

void ScriptedPeer::inject_chunks(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
        inject(chunk);
    }
}

void ScriptedPeer::fail_sends(int count) {
    std::lock_guard guard(lock_);
    failing_sends_ = count;
}

void ScriptedPeer::set_init_result(int result) {
    std::lock_guard guard(lock_);
    init_result_ = result;
}

int ScriptedPeer::send_calls() const {
    std::lock_guard guard(lock_);
    return send_calls_;
}

int ScriptedPeer::close_calls() const {
    std::lock_guard guard(lock_);
    return close_calls_;
}

int ScriptedPeer::connect_calls() const {
    std::lock_guard guard(lock_);
    return connect_calls_;
}

// True from entry into on_poll_receive until it is about to return, not just while blocked.
bool ScriptedPeer::inside_poll() const {
    std::lock_guard guard(lock_);
    return polling_;
}

int ScriptedPeer::on_init() {
    std::lock_guard guard(lock_);
    return init_result_;
}

int ScriptedPeer::on_is_connected() {
    std::lock_guard guard(lock_);
    return connected_ ? 1 : 0;
}

int ScriptedPeer::on_connect() {
    {
        std::lock_guard guard(lock_);
        connected_ = true;
        // A reset still pending from the previous connection must not hit the new one.
        reset_pending_ = false;
        ++connect_calls_;
    }
    network_wake();
    return 1;
}

int ScriptedPeer::on_close() {
    std::lock_guard guard(lock_);
    connected_ = false;
    ++close_calls_;
    return 1;
}

char* ScriptedPeer::on_poll_receive(int* length) {
    *length = 0;
    {
        std::lock_guard guard(lock_);
        polling_ = true;
    }
    pollfd fds[2] = {{inbound_fd_, POLLIN, 0}, {network_wake_fd(), POLLIN, 0}};
    bool waited = false;
    for (;;) {
        std::unique_lock guard(lock_);
        // Checked before inbound_, so a reset overtakes chunks already injected; they stay queued
        // for later polls.
        if (reset_pending_) {
            reset_pending_ = false;
            polling_ = false;
            // The mutex is not recursive: error handling that reached on_close while it was held
            // would deadlock.
            guard.unlock();
            // As a real read of a reset connection: the one socket-error path.
            handle_socket_error(ECONNRESET);
            return nullptr;
        }
        if (!inbound_.empty()) {
            std::string chunk = std::move(inbound_.front());
            inbound_.pop_front();
            polling_ = false;
            *length = static_cast<int>(chunk.size());
            return text_dup_n(chunk.data(), chunk.size());
        }
        if (waited) {
            polling_ = false;
            return nullptr;
        }
        // Waiting without the lock lets tests inject and the core send meanwhile.
        guard.unlock();
        // As the socket layer: no longer than the network thread's pass may wait.
        const int pass_wait = network_pass_wait_ms();
        // A negative pass wait sets no limit of its own and gives 3000 ms; 200 stays 200 and 5000
        // is cut to 3000.
        poll(fds, 2, pass_wait < 0 ? kPollWaitMs : std::min(pass_wait, kPollWaitMs));
        if (fds[0].revents & POLLIN) {
            drain_fd(inbound_fd_);
        }
        if (fds[1].revents & POLLIN) {
            network_wake_clear();
        }
        // The next round looks at the queues once more, then returns null, so a bare wake-up hands
        // control back to the caller.
        waited = true;
    }
}

int ScriptedPeer::on_send(const char* data, int length) {
    std::lock_guard guard(lock_);
    // Counted before the checks, so refused and failed sends are included.
    ++send_calls_;
    if (!connected_ || data == nullptr) {
        return 0;
    }
    // After fail_sends(2), two sends on a live connection return 0 and the third is recorded.
    if (failing_sends_ > 0) {
        --failing_sends_;
        return 0;
    }
    writes_.emplace_back(data, static_cast<size_t>(length));
    written_.notify_all();
    return length;
}
