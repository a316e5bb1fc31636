#include "engine/engine.h"
#include "engine/platform_ops.h"
#include "engine/send_queue.h"
#include "net/server_config.h"
#include "net/socket_ops.h"
#include "net/tcp.h"
#include "sipc/sipc_codec.h"
#include "support/event_recorder.h"
#include "support/local_servers.h"
#include "support/sipc.h"
#include "timer/timer_service.h"
#include "util/own_number.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace pellio;

// The sending thread of the stress test below pauses inside send(): the
// moment in which another thread closes the descriptor, rare in real life,
// is made wide so that the test sees what happens in it every time.
namespace {
thread_local bool slow_sends = false;
}

extern "C" ssize_t send(int fd, const void* data, size_t length, int flags) {
    using Send = ssize_t (*)(int, const void*, size_t, int);
    static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
    if (slow_sends) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return real(fd, data, length, flags);
}

namespace {

using namespace std::chrono_literals;

// A SIP-C proxy stand-in whose accepted connection the test drives.
class HeldPeer {
public:
    HeldPeer()
        : server_([this](int fd) {
              // The first connection is held for the test; later ones close at once.
              if (!first_taken_.exchange(true)) {
                  accepted_.set_value(fd);
                  release_future_.wait_for(10s);
              }
          }) {}
    ~HeldPeer() { release(); }
    // The peer resets the held connection (closing it with a zero linger).
    void reset(int fd) {
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        release();
    }
    int port() const { return server_.port(); }
    int accepted_fd() {
        auto fd = accepted_.get_future();
        return fd.wait_for(5s) == std::future_status::ready ? fd.get() : -1;
    }
    int accepted_count() const { return server_.accepted(); }

private:
    void release() {
        if (!released_.exchange(true)) {
            release_.set_value();
        }
    }
    std::atomic<bool> released_{false};
    std::atomic<bool> first_taken_{false};
    std::promise<int> accepted_;
    std::promise<void> release_;
    std::shared_future<void> release_future_ = release_.get_future().share();
    LocalServer server_;
};

class SocketOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        own_service_number_set("123456789");
        timer_use_manual_clock(true);
        pl_set_system_msg_cb(EventRecorder::callback, &events);
        const std::string address =
            "127.0.0.1@" + std::to_string(peer.port()) + "@https://s/v2@https://s";
        ASSERT_EQ(pl_set_serve_address(address.c_str()), 1);
    }
    void TearDown() override {
        pl_terminate();
        pl_set_system_msg_cb(nullptr, nullptr);
        timer_use_manual_clock(false);
    }
    HeldPeer peer;
    EventRecorder events;
};

TEST_F(SocketOpsTest, ADirectConnectionCarriesTheEngineTraffic) {
    ASSERT_EQ(pl_init(), 1);
    ASSERT_EQ(ops_connect(), 1);
    const int fd = peer.accepted_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(get_ip_network(), "127.0.0.1");
    EXPECT_NE(get_part_network(), 5555);
    EXPECT_GT(get_part_network(), 0);

    Message request(sipc_new_request("R", 1, 1, "<args/>"));
    ASSERT_EQ(sipc_send(request.get()), 1);
    const std::string expected =
        "R pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 1 \r\nQ: 1 R\r\nL: 7\r\n\r\n<args/>";
    EXPECT_EQ(read_bytes(fd, expected.size()), expected);

    write_bytes(fd, "N 123456789 SIP-C/2.0\r\nI: 3\r\nQ: 1 N\r\n\r\n");
    const std::string answer = "SIP-C/2.0 200 OK\r\nI: 3\r\nQ: 1 N\r\n\r\n";
    EXPECT_EQ(read_bytes(fd, answer.size()), answer);
}

TEST_F(SocketOpsTest, APeerResetRaisesConnectionLostOnceAndLeavesNoSocket) {
    ASSERT_EQ(pl_init(), 1);
    ASSERT_EQ(ops_connect(), 1);
    const int fd = peer.accepted_fd();
    ASSERT_GE(fd, 0);
    peer.reset(fd);
    const auto lost = events.wait_for(PL_CONNECTION_LOST);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->wparam, ECONNRESET);
    EXPECT_EQ(service_socket(), -1);
    EXPECT_EQ(pl_close_network(), 1); // a second close does nothing
    // Requests queued now wait for the next connection, and nothing more is reported.
    Message request(sipc_new_request("S", 2, 1, nullptr));
    sipc_send(request.get());
    EXPECT_FALSE(events.wait_for(PL_CONNECTION_LOST + 1000, 200ms).has_value());
    EXPECT_EQ(events.count(PL_CONNECTION_LOST), 1);
}

// The socket table on its own, without the network thread: what a test
// sees written was written by the thread that sent it.
void install_socket_table() {
    platform_ops_set_default(socket_platform_ops());
    platform_ops_install();
}

// A reset is seen where it shows (the receive wait, or the next send) and
// reported there once; the connection is then unusable.
void reset_is_noticed_by(HeldPeer& peer, EventRecorder& events, void (*notice)()) {
    install_socket_table();
    ASSERT_EQ(ops_connect(), 1);
    const int fd = peer.accepted_fd();
    ASSERT_GE(fd, 0);
    peer.reset(fd);
    for (int i = 0; i < 200 && ops_is_connected(); ++i) {
        notice();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ops_is_connected(), 0);
    const auto lost = events.wait_for(PL_CONNECTION_LOST, 0ms);
    ASSERT_TRUE(lost.has_value());
    EXPECT_TRUE(lost->wparam == ECONNRESET || lost->wparam == EPIPE) << lost->wparam;
    notice(); // nothing more to report
    EXPECT_EQ(events.count(PL_CONNECTION_LOST), 1);
}

TEST_F(SocketOpsTest, AResetSeenByTheReceiveWaitEndsTheConnection) {
    reset_is_noticed_by(peer, events, [] {
        int length = 0;
        free(ops_poll_receive(&length));
    });
}

TEST_F(SocketOpsTest, AResetSeenByASendEndsTheConnection) {
    reset_is_noticed_by(peer, events, [] {
        const std::string wire = "R pellio.test SIP-C/2.0\r\nF: 123456789\r\n\r\n";
        ops_send(wire.data(), static_cast<int>(wire.size()));
    });
}

std::string wire_of(SipcMessage* message) {
    char* text = sipc_serialize(message);
    std::string wire = text != nullptr ? text : "";
    free(text);
    return wire;
}

TEST_F(SocketOpsTest, WithNothingQueuedATextIsWrittenByItsSender) {
    install_socket_table();
    ASSERT_EQ(ops_connect(), 1);
    const int fd = peer.accepted_fd();
    ASSERT_GE(fd, 0);
    Message request(sipc_new_request("S", 4, 1, "<direct/>"));
    ASSERT_EQ(sipc_send(request.get()), 1);
    const std::string expected = wire_of(request.get());
    EXPECT_EQ(read_bytes(fd, expected.size()), expected);
    EXPECT_EQ(send_queue_length(), 0u);
}

TEST_F(SocketOpsTest, ATextNeverOvertakesOneQueuedBeforeIt) {
    install_socket_table();
    Message first(sipc_new_request("S", 5, 1, "<first/>"));
    ASSERT_EQ(sipc_send(first.get()), 1); // no connection yet: it waits
    ASSERT_EQ(ops_connect(), 1);
    const int fd = peer.accepted_fd();
    ASSERT_GE(fd, 0);
    Message second(sipc_new_request("S", 6, 1, "<second/>"));
    ASSERT_EQ(sipc_send(second.get()), 1);
    EXPECT_EQ(read_bytes(fd, 1, 100ms), "");
    EXPECT_EQ(send_queue_length(), 2u);
    EXPECT_TRUE(send_queue_flush());
    const std::string expected = wire_of(first.get()) + wire_of(second.get());
    EXPECT_EQ(read_bytes(fd, expected.size()), expected);
}

// Texts sent while the peer reads nothing fill the socket, the last in
// part: its end goes out before anything sent after it, or the stream could
// not be cut into messages any more.
TEST_F(SocketOpsTest, ATextWrittenInPartIsFinishedBeforeTheNext) {
    install_socket_table();
    ASSERT_EQ(ops_connect(), 1);
    const int fd = peer.accepted_fd();
    ASSERT_GE(fd, 0);
    const int small = 4096;
    setsockopt(service_socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::string body(90000, 'b'); // near the largest text the codec writes
    std::string expected;
    int call = 10;
    for (; call < 200 && send_queue_length() == 0; ++call) {
        Message text(sipc_new_request("S", call, 1, body.c_str()));
        ASSERT_EQ(sipc_send(text.get()), 1);
        expected += wire_of(text.get());
    }
    ASSERT_EQ(send_queue_length(), 1u) << "the socket never filled";
    Message next(sipc_new_request("S", call, 1, "<next/>"));
    ASSERT_EQ(sipc_send(next.get()), 1);
    expected += wire_of(next.get());
    EXPECT_EQ(send_queue_length(), 2u);
    auto flushed = std::async(std::launch::async, [] { return send_queue_flush(); });
    const std::string got = read_bytes(fd, expected.size(), 10s);
    ASSERT_EQ(flushed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(flushed.get());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected); // (not printed: megabytes)
    EXPECT_EQ(send_queue_length(), 0u);
}

// A cancel (the connection closed) during the pause before a connect is not
// undone by the connection that pause was leading to.
TEST_F(SocketOpsTest, ACloseDuringThePauseBeforeAConnectWins) {
    install_socket_table();
    auto connecting = std::async(std::launch::async, [] { return ops_connect(); });
    std::this_thread::sleep_for(30ms); // inside the 100 ms pause
    ops_close();
    ASSERT_EQ(connecting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(connecting.get(), 0);
    EXPECT_EQ(ops_is_connected(), 0);
    EXPECT_EQ(service_socket(), -1);
    ASSERT_EQ(ops_connect(), 1); // the next connect is not held back
    EXPECT_EQ(ops_is_connected(), 1);
}

// Two stops at once: the first to finish does not let waits block again
// while the second still relies on them ending.
TEST(TcpWaits, OverlappingAbortsEndOnlyWithTheLastAllow) {
    tcp_abort_waits();
    tcp_abort_waits();
    tcp_allow_waits();
    EXPECT_TRUE(tcp_waits_aborted());
    tcp_allow_waits();
    EXPECT_FALSE(tcp_waits_aborted());
}

TEST_F(SocketOpsTest, FailedConnectionsLeaveNoSocketBehind) {
    platform_ops_set_default(socket_platform_ops());
    platform_ops_install();
    const std::string nowhere = "127.0.0.1@" + std::to_string(free_local_port()) + "@a@b";
    ASSERT_EQ(pl_set_serve_address(nowhere.c_str()), 1);
    const int before = open_descriptor_count();
    EXPECT_EQ(ops_connect(), 0);
    EXPECT_EQ(service_socket(), -1);
    EXPECT_EQ(open_descriptor_count(), before);
    EXPECT_EQ(events.count(PL_CONNECTION_LOST), 0);
}

TEST_F(SocketOpsTest, TestNetworkLeavesTheServiceConnectionAlone) {
    char host[] = "127.0.0.1";
    std::string peer_port = std::to_string(peer.port());
    // Refused before any connection is tried.
    ProxyInfo no_port{host, nullptr, nullptr, nullptr, 1};
    EXPECT_EQ(pl_test_network(&no_port, 0, 0), 0);
    ProxyInfo reserved{host, peer_port.data(), nullptr, nullptr, 2};
    EXPECT_EQ(pl_test_network(&reserved, 0, 0), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(peer.accepted_count(), 0);

    EXPECT_EQ(pl_test_network(nullptr, 0, 0), 1);
    ProxyInfo direct{nullptr, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(pl_test_network(&direct, 0, 0), 1);
    EXPECT_EQ(service_socket(), -1);

    std::string nowhere = std::to_string(free_local_port());
    ProxyInfo unreachable{host, nowhere.data(), nullptr, nullptr, 1};
    EXPECT_EQ(pl_test_network(&unreachable, 0, 0), 0);
}

// Closing, reconnecting and sending from three threads while the network
// thread waits on the connection and a bystander opens sockets of its own:
// a descriptor number closed and given out again must never get our bytes.
TEST_F(SocketOpsTest, CloseReconnectAndSendFromThreeThreads) {
    LocalServer sink([](int fd) {
        char discard[4096];
        while (wait_readable(fd, 3000) && recv(fd, discard, sizeof discard, 0) > 0) {
        }
    });
    const std::string address = "127.0.0.1@" + std::to_string(sink.port()) + "@a@b";
    ASSERT_EQ(pl_set_serve_address(address.c_str()), 1);
    ASSERT_EQ(pl_init(), 1);
    std::atomic<bool> done{false};
    std::atomic<int> misdirected{0};
    // Takes every number soon after it is freed and keeps it a few milliseconds.
    std::thread bystander([&] {
        std::deque<std::array<int, 2>> held;
        const auto let_go = [&] {
            char byte = 0;
            for (const int fd : held.front()) {
                misdirected += recv(fd, &byte, 1, 0) > 0 ? 1 : 0;
                close(fd);
            }
            held.pop_front();
        };
        while (!done.load()) {
            std::array<int, 2> pair{};
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair.data()) == 0) {
                held.push_back(pair);
            }
            if (held.size() > 30) {
                let_go();
            }
            std::this_thread::sleep_for(100us);
        }
        while (!held.empty()) {
            let_go();
        }
    });
    std::thread closer([&] {
        while (!done.load()) {
            ops_close();
            std::this_thread::sleep_for(200us);
        }
    });
    std::thread sender([&] {
        const std::string wire = "R pellio.test SIP-C/2.0\r\nF: 123456789\r\n\r\n";
        slow_sends = true;
        while (!done.load()) {
            ops_send(wire.data(), static_cast<int>(wire.size()));
            Message request(sipc_new_request("S", 1, 1, nullptr));
            sipc_send(request.get());
        }
    });
    for (int i = 0; i < 12; ++i) {
        ops_connect();
    }
    done = true;
    for (std::thread* thread : {&bystander, &closer, &sender}) {
        thread->join();
    }
    pl_terminate();
    EXPECT_EQ(misdirected.load(), 0);
    EXPECT_EQ(service_socket(), -1);
}

} // namespace
