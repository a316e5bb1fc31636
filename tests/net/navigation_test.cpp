/*
 * Asks for the service's addresses over real HTTP, with a Python server in a child process that
 * behaves according to a mode, and checks the return value, the failure flag and the stored
 * configuration. A server must be created before the request, because its constructor points the
 * navigation host at itself. Configuration and time limits are shared by the whole process, so the
 * fixture resets the configuration around each test and puts the read wait back. The last test
 * takes the same path through a login, on the timer thread.
 */
#include "login/navigation.h"
#include "net/server_config.h"
#include "support/event_recorder.h"
#include "support/local_servers.h"
#include "support/other_thread.h"
#include "timer/timer_service.h"
#include "util/settings.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// Python's own HTTP server, answering in the given mode.
class NavigationServer {
public:
    // The server tells its port in its first line: "PORT 4711" gives 4711. Without such a line
    // port_ stays 0 and the host is not redirected, so tests check port() before they go on.
    explicit NavigationServer(const std::string& mode)
        : process_({"python3", PELLIO_TEST_DIR "/net/nav_server.py", mode}) {
        const auto first = process_.read_line();
        if (first && first->rfind("PORT ", 0) == 0) {
            port_ = std::stoi(first->substr(5));
            core_setting_override(CoreSetting::NavigationHost,
                                  ("127.0.0.1:" + std::to_string(port_)).c_str());
        }
    }
    int port() const { return port_; }
    // The JSON line the server printed for the request it parsed.
    std::string request_seen() { return process_.read_line(3s).value_or(""); }

private:
    ChildProcess process_;
    int port_ = 0;
};

class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override { server_config_reset(); }
    void TearDown() override {
        server_config_reset();
        navigation_set_read_wait(15000);
    }
};

TEST_F(NavigationTest, ARealHttpServerAcceptsTheRequestAndItsValuesAreStored) {
    NavigationServer server("normal");
    ASSERT_GT(server.port(), 0) << "python3 nav_server.py did not start";
    // Neither 0 nor 1, so the check below proves that the flag is written on success too.
    int network_failed = -1;
    ASSERT_TRUE(get_sipc_proxy("123456789", &network_failed));
    EXPECT_EQ(network_failed, 0);

    // The server prints the request as JSON, so the quotes inside the body arrive with a
    // backslash, hence the triple escapes below.
    const std::string seen = server.request_seen();
    EXPECT_NE(seen.find("\"method\": \"POST\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"path\": \"/nav/getsystemconfig.aspx\""), std::string::npos);
    EXPECT_NE(seen.find("\"version\": \"HTTP/1.1\""), std::string::npos);
    EXPECT_NE(seen.find("[\"User-Agent\", \"ZID2.0/PC 2.3.0210\"]"), std::string::npos);
    EXPECT_NE(seen.find("[\"Host\", \"127.0.0.1:" + std::to_string(server.port()) + "\"]"),
              std::string::npos);
    EXPECT_NE(seen.find("\"body\": \"<config><user sid=\\\"123456789\\\" /><client type="),
              std::string::npos);

    const ServerConfig config = server_config();
    // The proxy is kept both as the text received and split at the colon into host and port.
    EXPECT_EQ(config.proxy_text, "127.0.0.1:9876");
    EXPECT_EQ(config.proxy_host, "127.0.0.1");
    EXPECT_EQ(config.proxy_port, 9876);
    EXPECT_EQ(config.http_tunnel, "http://127.0.0.1:18081/ht/sd.aspx");
    EXPECT_EQ(config.sign_in_url, "https://127.0.0.1:18443/ssiportal/SSIAppSignInV2.aspx");
    EXPECT_EQ(config.plain_sign_in_url, "https://127.0.0.1:18443/ssiportal/SSIAppSignIn.aspx");
}

TEST_F(NavigationTest, RepliesWithoutUsableValuesStillEndInADefinedResult) {
    struct Case {
        const char* mode;
        // Tells whether a reply came, not whether it was useful: "no-tags" succeeds and leaves no
        // host and port 0. A proxy without a colon gets port 8080.
        bool succeeds;
        std::optional<std::string> host;
        int port;
    };
    const Case cases[] = {
        {"no-colon", true, "127.0.0.1", 8080},
        {"no-tags", true, std::nullopt, 0},
        {"empty", false, std::nullopt, 0},
        {"flood", true, "10.1.2.3", 9000}, // read up to 1 MiB, then used
    };
    navigation_set_read_wait(2000);
    for (const Case& c : cases) {
        // Without this the host stored by one case would still be there in the next and hide a
        // missing value.
        server_config_reset();
        NavigationServer server(c.mode);
        ASSERT_GT(server.port(), 0);
        int network_failed = -1;
        EXPECT_EQ(get_sipc_proxy("13912345678", &network_failed), c.succeeds) << c.mode;
        EXPECT_EQ(network_failed, c.succeeds ? 0 : 1) << c.mode;
        EXPECT_EQ(server_config().proxy_host, c.host) << c.mode;
        EXPECT_EQ(server_config().proxy_port, c.port) << c.mode;
    }
}

TEST_F(NavigationTest, AServerThatNeverAnswersIsANetworkFailure) {
    NavigationServer server("silent");
    ASSERT_GT(server.port(), 0);
    // Shortened so that the silent server is given up soon; TearDown sets the usual wait again.
    navigation_set_read_wait(300);
    int network_failed = 0;
    EXPECT_FALSE(get_sipc_proxy("123456789", &network_failed));
    EXPECT_EQ(network_failed, 1);
}

TEST_F(NavigationTest, UnreachableOrUnknownServersAreNetworkFailures) {
    // Nothing listens on the free port, so connecting fails, and names under .invalid are reserved
    // never to resolve.
    for (const std::string& host : {"127.0.0.1:" + std::to_string(free_local_port()),
                                    std::string("pellio-no-such-host.invalid")}) {
        core_setting_override(CoreSetting::NavigationHost, host.c_str());
        int network_failed = 0;
        EXPECT_FALSE(get_sipc_proxy("123456789", &network_failed)) << host;
        EXPECT_EQ(network_failed, 1) << host;
    }
}

TEST_F(NavigationTest, AReplyThatTricklesInEndsAtTheDeadline) {
    NavigationServer server("drip");
    ASSERT_GT(server.port(), 0);
    // This limits the reply as a whole, while the read wait is about a server that stays silent.
    navigation_set_reply_deadline(500);
    auto asked = std::async(std::launch::async, [] {
        int network_failed = 0;
        // An unexpected success becomes -1, so the one value returned tells it from a failure with
        // the flag unset.
        return get_sipc_proxy("123456789", &network_failed) ? -1 : network_failed;
    });
    ASSERT_EQ(asked.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(asked.get(), 1);
    // TearDown restores only the read wait, so the deadline is put back by hand.
    navigation_set_reply_deadline(30000);
}

// The login's navigation runs on the timer thread without the timer table's
// lock, and stopping the core ends it at once.
TEST_F(NavigationTest, TheLoginsNavigationBlocksNoTimerAndEndsWithTheCore) {
    NavigationServer server("drip");
    ASSERT_GT(server.port(), 0);
    EventRecorder events;
    ASSERT_EQ(pl_init(), 1);
    pl_login("123456789", "password", EventRecorder::callback, &events);
    // Waits until the server has parsed the request, so the login is in the middle of its
    // navigation when the timer table is tried.
    ASSERT_NE(server.request_seen(), "");
    OtherThread other;
    EXPECT_TRUE(other.finishes([] {
        // Both calls need the timer table. The timer itself is not meant to fire: it is far off
        // and removed at once.
        timer_add(
            {TimerKind::Test, 77}, 100000, [](void*) { return 1; }, nullptr);
        timer_remove({TimerKind::Test, 77});
    }));
    // Runs aside so that the time it takes can be measured while the server is still dripping.
    auto terminated = std::async(std::launch::async, pl_terminate);
    EXPECT_EQ(terminated.wait_for(5s), std::future_status::ready);
    // The interrupted login still reports to its caller, as a network error.
    EXPECT_TRUE(events.wait_for(PL_LOGIN_NETWORK_ERROR, 5s).has_value());
}

} // namespace
