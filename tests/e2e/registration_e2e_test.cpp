// The core's registration against a real pellio-service over TCP.
#include "contacts/model.h"
#include "engine/transactions.h"
#include "login/registration.h"
#include "support/event_recorder.h"
#include "support/local_servers.h"
#include "support/service_process.h"
#include "timer/timer_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// Calls start_registration directly instead of pl_login, so a run ends at PL_REGISTERED and no
// contacts are loaded. The server address is given outright, which leaves out the navigation step.
class RegistrationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.ready()) << "pellio-service did not start";
        port_ = std::to_string(service_.sipc_port);
        // The fields are separated by '@': host, port and two https addresses. The port differs
        // from run to run, so it is taken from the service.
        const std::string address =
            "127.0.0.1@" + port_ + "@https://127.0.0.1/v2@https://127.0.0.1/v1";
        ASSERT_EQ(pl_set_serve_address(address.c_str()), 1);
        // With the manual clock no timer of the core runs out by itself during a test. It is
        // switched on before pl_init so that the core starts with it.
        timer_use_manual_clock(true);
        pl_set_system_msg_cb(EventRecorder::callback, &system_);
        ASSERT_EQ(pl_init(), 1);
    }
    void TearDown() override {
        pl_terminate();
        transaction_clear_all(); // what a logout does before the core stops
        // system_ is destroyed with the fixture, so the core must not keep a pointer to it.
        pl_set_system_msg_cb(nullptr, nullptr);
        timer_use_manual_clock(false);
    }

    ServiceProcess service_; // with a data folder of its own
    std::string port_;
    EventRecorder login_;
    EventRecorder system_;
};

TEST_F(RegistrationEndToEnd, TheRightPasswordRegisters) {
    ASSERT_TRUE(
        start_registration("100000001", "demo-password-1", EventRecorder::callback, &login_));
    ASSERT_TRUE(login_.wait_for(PL_REGISTERED, 5s).has_value());
    // codes() is not filtered, so no other event may come before or between these three.
    EXPECT_EQ(login_.codes(),
              (std::vector<int>{PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING, PL_REGISTERED}));
    EXPECT_STREQ(pl_get_usr_uri(), "sip:100000001@pellio.test;p=5000");
    EXPECT_STREQ(pl_get_usr_mobilenum(), "13900000001");
    // The expiry is stored right after 3 is reported, on the network thread.
    for (int i = 0; i < 200 && pl_get_expirestime() != 1200; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(pl_get_expirestime(), 1200);
}

TEST_F(RegistrationEndToEnd, AWrongPasswordOrAnUnknownNumberIsRefused) {
    ASSERT_TRUE(
        start_registration("100000001", "not-the-password", EventRecorder::callback, &login_));
    EXPECT_TRUE(login_.wait_for(PL_LOGIN_AUTH_FAILED, 5s).has_value());
    EventRecorder unknown;
    // An unknown number must be told apart from a wrong password, so it has its own code and, to
    // keep the two attempts separate, its own recorder.
    ASSERT_TRUE(start_registration("100000009", "whatever", EventRecorder::callback, &unknown));
    EXPECT_TRUE(unknown.wait_for(PL_LOGIN_BAD_ID, 5s).has_value());
    EXPECT_EQ(login_.count(PL_REGISTERED) + unknown.count(PL_REGISTERED), 0);
}

TEST_F(RegistrationEndToEnd, ASecondLoginElsewhereEndsTheFirst) {
    ASSERT_TRUE(
        start_registration("100000002", "demo-password-2", EventRecorder::callback, &login_));
    ASSERT_TRUE(login_.wait_for(PL_REGISTERED, 5s).has_value());
    // The core's state belongs to the whole process, so a second login of the same user needs a
    // process of its own.
    ChildProcess elsewhere({PELLIO_REGISTER_HELPER, "100000002", "demo-password-2", port_});
    bool registered = false;
    // The helper prints one line per event; the search gives up after ten lines or after 5 s
    // without one.
    for (int i = 0; i < 10 && !registered; ++i) {
        const auto line = elsewhere.read_line(5s);
        registered = line.has_value() && *line == "event 3";
        if (!line) {
            break;
        }
    }
    EXPECT_TRUE(registered);
    // The news comes through the system callback, not through the one given to start_registration.
    EXPECT_TRUE(system_.wait_for(PL_LOGGED_IN_ELSEWHERE, 5s).has_value());
}

TEST_F(RegistrationEndToEnd, HostileInputEndsOnlyThatConnection) {
    // A raw client sends garbage and an endless header block; the service drops it.
    const int hostile = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port_)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(hostile, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Two blocks in one write: the first is not a request and must get no reply, the second is
    // well formed but names an unknown user. The first bytes read back must therefore be the 404.
    write_bytes(hostile, "GARBAGE\r\n\r\nR x SIP-C/2.0\r\nI: 1\r\nQ: 1 R\r\nF: 999\r\n\r\n");
    const std::string not_found = "SIP-C/2.0 404 Not Found\r\nI: 1\r\nQ: 1 R\r\n\r\n";
    EXPECT_EQ(read_bytes(hostile, not_found.size(), 3s), not_found);
    // A header line of 70 KiB with no line end, so the block never finishes and the service has to
    // stop at a limit of its own.
    write_bytes(hostile, "X: " + std::string(70 * 1024, 'x'));
    EXPECT_EQ(read_bytes(hostile, 1, 3s), ""); // closed
    close(hostile);
    // Everyone else is still served.
    ASSERT_TRUE(
        start_registration("100000003", "demo-password-3", EventRecorder::callback, &login_));
    EXPECT_TRUE(login_.wait_for(PL_REGISTERED, 5s).has_value());
}

} // namespace
