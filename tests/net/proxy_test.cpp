#include "engine/platform_ops.h"
#include "engine/send_queue.h"
#include "net/proxy_connect.h"
#include "net/proxy_settings.h"
#include "net/server_config.h"
#include "net/socket_ops.h"
#include "net/tcp.h"
#include "support/local_servers.h"
#include "support/sipc.h"
#include "util/own_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <unistd.h>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// Type 1 is used here for HTTP CONNECT and type 3 for SOCKS5. Credentials left out are nullopt
// rather than empty texts, which changes the handshake the client sends.
ProxyCopy proxy(int type, int port, std::optional<std::string> user = std::nullopt,
                std::optional<std::string> password = std::nullopt) {
    return ProxyCopy{"127.0.0.1", std::to_string(port), std::move(user), std::move(password), type};
}

// Points the tunnel's target (the SIP-C proxy address) at a local port.
void target_port(int port) {
    const std::string address = "127.0.0.1@" + std::to_string(port) + "@a@b";
    ASSERT_EQ(pl_set_serve_address(address.c_str()), 1);
}

// Connects through the proxy and checks that bytes cross the tunnel both ways.
void expect_tunnel_to_echo(const ProxyCopy& settings) {
    int fd = -1;
    ASSERT_TRUE(proxy_connect(settings, &fd));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_bytes(fd, "ping through the proxy"));
    // 22 is the length of the text written above; change both together.
    EXPECT_EQ(read_bytes(fd, 22), "ping through the proxy");
    // On success the descriptor belongs to the caller, who has to close it.
    close(fd);
}

void expect_refused(const ProxyCopy& settings) {
    // Any value other than -1 will do as a start: the check below then proves that proxy_connect
    // itself wrote the -1.
    int fd = 7;
    EXPECT_FALSE(proxy_connect(settings, &fd));
    EXPECT_EQ(fd, -1);
}

// Tests run in parallel processes: every configuration gets its own file.
std::string write_config(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a proxy is started on it.
    std::ofstream(path) << text;
    return path;
}

// scripts/bootstrap installs every proxy: a missing one fails the test
// everywhere, so that a passing run means the proxies were tried.
bool need_program(const char* name) {
    const bool available = program_available(name);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // here and the caller returns on false.
    EXPECT_TRUE(available) << name << " is missing; scripts/bootstrap installs it";
    return available;
}

class ProxyTest : public ::testing::Test {
protected:
    // echo is a member, so it is constructed, and its port known, before SetUp runs.
    void SetUp() override { target_port(echo.port()); }
    void TearDown() override { server_config_reset(); }
    LocalServer echo{echo_service()};
};

// --- real proxies --------------------------------------------------------

class Tinyproxy {
public:
    // ConnectPort limits CONNECT to the given port, so allowed_port has to be the port of the
    // tunnel's target. The -d option keeps tinyproxy in the foreground, where it remains the child
    // that process_ holds.
    Tinyproxy(int allowed_port, bool basic_auth)
        : port_(free_local_port()),
          process_(
              {"tinyproxy", "-d", "-c",
               write_config("tinyproxy.conf", "Port " + std::to_string(port_) +
                                                  "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                                  "Allow 127.0.0.1\nConnectPort " +
                                                  std::to_string(allowed_port) + "\n" +
                                                  (basic_auth ? "BasicAuth user pass\n" : ""))}) {}
    int port() const { return port_; }
    // The constructor does not wait for the program to listen, so call this before the first
    // connection.
    bool ready() { return wait_for_port(port_, 5s); }

private:
    // Must stay declared before process_: members are initialised in this order, and the
    // configuration text for the process already uses the port.
    int port_;
    ChildProcess process_;
};

TEST_F(ProxyTest, HttpConnectThroughTinyproxy) {
    if (!need_program("tinyproxy")) {
        return;
    }
    Tinyproxy open_proxy(echo.port(), false);
    ASSERT_TRUE(open_proxy.ready());
    expect_tunnel_to_echo(proxy(1, open_proxy.port()));
}

TEST_F(ProxyTest, HttpConnectWithBasicCredentialsThroughTinyproxy) {
    if (!need_program("tinyproxy")) {
        return;
    }
    Tinyproxy guarded(echo.port(), true);
    ASSERT_TRUE(guarded.ready());
    // The accepted login comes first, so the refusals after it can be put down to the credentials
    // and not to a proxy that does not work.
    expect_tunnel_to_echo(proxy(1, guarded.port(), "user", "pass"));
    expect_refused(proxy(1, guarded.port()));                        // 407
    expect_refused(proxy(1, guarded.port(), "user", "wrong"));       // 407
    expect_tunnel_to_echo(proxy(1, guarded.port(), "user", "pass")); // still fine after refusals
}

class Dante {
public:
    // Both methods are "none", so this proxy asks nobody for credentials. The pid file carries the
    // process id in its name, like the configuration, so that parallel test processes do not share
    // one.
    Dante()
        : port_(free_local_port()),
          process_({"danted", "-f",
                    write_config(
                        "danted.conf",
                        "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port_) +
                            "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                            "user.privileged: root\nuser.unprivileged: nobody\n"
                            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                            "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"),
                    "-p", ::testing::TempDir() + std::to_string(getpid()) + "-danted.pid"}) {}
    int port() const { return port_; }
    bool ready() { return wait_for_port(port_, 5s); }

private:
    int port_;
    ChildProcess process_;
};

TEST_F(ProxyTest, Socks5ThroughDante) {
    if (!need_program("danted")) {
        return;
    }
    Dante dante;
    ASSERT_TRUE(dante.ready());
    expect_tunnel_to_echo(proxy(3, dante.port()));
    // Credentials offered, but Dante asks for none: they are never sent.
    expect_tunnel_to_echo(proxy(3, dante.port(), "user", "pass"));
}

TEST_F(ProxyTest, TheServiceConnectionGoesThroughTheStoredProxy) {
    if (!need_program("danted")) {
        return;
    }
    Dante dante;
    ASSERT_TRUE(dante.ready());
    std::promise<std::string> arrived;
    // 41 is the length of the wire text sent below (25 + 14 + 2 bytes). The promise can be set
    // only once, so this server is good for a single connection.
    LocalServer sipc_proxy([&](int fd) { arrived.set_value(read_bytes(fd, 41)); });
    // Replaces the echo server that SetUp chose as the target; the tunnel now ends at sipc_proxy.
    target_port(sipc_proxy.port());
    std::string port = std::to_string(dante.port());
    char host[] = "127.0.0.1";
    ProxyInfo settings{host, port.data(), nullptr, nullptr, 3};
    ASSERT_EQ(pl_set_proxy(&settings), 1);
    // The socket functions have to be installed before ops_connect and ops_send, which go through
    // the installed table.
    platform_ops_set_default(socket_platform_ops());
    platform_ops_install();
    own_service_number_set("123456789");
    ASSERT_EQ(ops_connect(), 1);
    const std::string wire = "R pellio.test SIP-C/2.0\r\nF: 123456789\r\n\r\n";
    ASSERT_EQ(ops_send(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
    auto got = arrived.get_future();
    // The bounded wait makes lost bytes a failure after five seconds; get() alone would block for
    // good.
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(got.get(), wire);
    ops_close();
    // The stored proxy outlives the test, so it is switched off for whatever runs next in this
    // process.
    pl_setProxyEnabled(0);
}

// --- scripted proxies for the rare answers -------------------------------

// Records what the client sent in a handshake and answers with fixed bytes.
struct ScriptStep {
    size_t expect_length; // bytes to read from the client first
    std::string answer;   // then written back
};

class ScriptedProxy {
public:
    explicit ScriptedProxy(std::vector<ScriptStep> steps)
        : steps_(std::move(steps)), server_([this](int fd) { run(fd); }) {}
    int port() const { return server_.port(); }
    // run() fills the text on the server's side while the test goes on, so it is read only after
    // waiting for the script to end.
    std::string received() {
        wait_done();
        return received_text_;
    }
    // True when the client closed its socket after the script (no leak).
    bool client_closed() {
        wait_done();
        return client_closed_;
    }

private:
    void run(int fd) {
        for (const ScriptStep& step : steps_) {
            // Reading the full expected length before answering keeps the handshake in step: no
            // answer goes out ahead of the request it belongs to.
            received_text_ += read_bytes(fd, step.expect_length, 3s);
            if (!step.answer.empty()) {
                write_bytes(fd, step.answer);
            }
        }
        // A client that gave up closes its end: the next read sees the end of the stream.
        client_closed_ = read_bytes(fd, 1, 2s).empty() && peer_has_closed(fd);
        // Comes last, when the text and the closed flag are final, because it releases the waiting
        // test. A promise is set only once, so one ScriptedProxy serves one connection.
        done_.set_value();
    }
    // Remembers that it has waited, so calling received() and then client_closed() costs at most
    // one timeout of eight seconds.
    void wait_done() {
        if (!waited_) {
            done_future_.wait_for(8s);
            waited_ = true;
        }
    }
    std::vector<ScriptStep> steps_;
    std::string received_text_;
    bool client_closed_ = false;
    bool waited_ = false;
    std::promise<void> done_;
    std::future<void> done_future_ = done_.get_future();
    // Declared last because run() uses the members above: they have to exist before a client can
    // connect, and server_ is destroyed before they are.
    LocalServer server_;
};

// Appends one char at a time so that zero bytes count: bytes({5, 1, 0}) has length 3, where a C
// string would stop after two.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

TEST_F(ProxyTest, HttpProxyAnswersThatFailTheConnection) {
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n";
    // With credentials the request carries Proxy-Authorization and no Proxy-Connection header;
    // without them it is the other way round, as in plain below.
    const std::string with_auth = connect + "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n";
    ScriptedProxy demands_auth(
        {{with_auth.size(), "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}});
    expect_refused(proxy(1, demands_auth.port(), "user", "pass"));
    EXPECT_EQ(demands_auth.received(), with_auth);

    const std::string plain = connect + "Proxy-Connection: Keep-Alive\r\n\r\n";
    // The header is complete, ending in an empty line, but its first line has no space and so no
    // status code to read.
    ScriptedProxy garbage({{plain.size(), "garbage-without-a-blank\r\n\r\n"}});
    expect_refused(proxy(1, garbage.port()));
    EXPECT_EQ(garbage.received(), plain);
    EXPECT_TRUE(garbage.client_closed());

    // An empty answer makes run() write nothing, so the client never gets a reply byte.
    ScriptedProxy closes_early({{plain.size(), ""}});
    expect_refused(proxy(1, closes_early.port()));
}

TEST_F(ProxyTest, HttpProxyReplyIsReadNoFurtherThanItsEnd) {
    const std::string plain = "CONNECT 127.0.0.1:" + std::to_string(echo.port()) +
                              " HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    // HELLO leaves in the same write as the reply. A client that read the reply in large blocks
    // would swallow these five bytes, which belong to the tunnel's user.
    ScriptedProxy eager({{plain.size(), "HTTP/1.0 200 Connection established\r\n\r\nHELLO"}});
    int fd = -1;
    ASSERT_TRUE(proxy_connect(proxy(1, eager.port()), &fd));
    EXPECT_EQ(read_bytes(fd, 5), "HELLO");
    close(fd);
}

TEST_F(ProxyTest, Socks5WithUserNameAndPasswordByteForByte) {
    const int port = echo.port();
    // The target goes out as a name (address type 3) with its length, 9, in front, and the port
    // follows high byte first: 8080 would be 0x1F, 0x90.
    const std::string connect =
        bytes({5, 1, 0, 3, 9}) + "127.0.0.1" + bytes({port >> 8, port & 0xFF});
    // The 11 bytes of the login are version, length, "user", length and "pass" (1 + 1 + 4 + 1 +
    // 4). The last reply gives its bound address as a name, so the client must use the length byte
    // 4 to find where HELLO starts.
    ScriptedProxy socks(
        {{4, bytes({5, 2})},
         {11, bytes({1, 0})},
         {connect.size(), bytes({5, 0, 0, 3, 4}) + "host" + bytes({0x1F, 0x90}) + "HELLO"}});
    int fd = -1;
    ASSERT_TRUE(proxy_connect(proxy(3, socks.port(), "user", "pass"), &fd));
    EXPECT_EQ(read_bytes(fd, 5), "HELLO"); // the bound address was read off completely
    // Closing before received() lets the script's final read end at once instead of running into
    // its timeout.
    close(fd);
    EXPECT_EQ(socks.received(),
              bytes({5, 2, 0, 2}) + bytes({1, 4}) + "user" + bytes({4}) + "pass" + connect);
}

TEST_F(ProxyTest, Socks5AnswersThatFailTheConnection) {
    const int port = echo.port();
    const std::string connect =
        bytes({5, 1, 0, 3, 9}) + "127.0.0.1" + bytes({port >> 8, port & 0xFF});
    // Without credentials the greeting offers one method and is 3 bytes long, not 4. The second 5
    // in the last answer is the SOCKS reply code for a refused connection.
    ScriptedProxy refuses_connect(
        {{3, bytes({5, 0})}, {connect.size(), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}});
    expect_refused(proxy(3, refuses_connect.port()));
    EXPECT_EQ(refuses_connect.received(), bytes({5, 1, 0}) + connect);
    EXPECT_TRUE(refuses_connect.client_closed());

    // 0xFF means that the proxy accepts none of the offered methods.
    ScriptedProxy no_method({{4, bytes({5, 0xFF})}});
    expect_refused(proxy(3, no_method.port(), "user", "pass"));

    // The login method is agreed, but the status after it is 1, and anything except 0 is a
    // failure.
    ScriptedProxy bad_password({{4, bytes({5, 2})}, {11, bytes({1, 1})}});
    expect_refused(proxy(3, bad_password.port(), "user", "pass"));

    // The proxy picks method 2, which a client without credentials never offered.
    ScriptedProxy wants_credentials({{3, bytes({5, 2})}});
    expect_refused(proxy(3, wants_credentials.port()));

    // The first byte is 'H' where a SOCKS5 answer has version 5.
    ScriptedProxy not_socks({{3, "HTTP/1.1 400 Bad Request\r\n\r\n"}});
    expect_refused(proxy(3, not_socks.port()));
}

TEST_F(ProxyTest, ReservedTypesNeverConnect) {
    for (int type : {0, 2, 4}) {
        // The echo server does listen on this port, so the refusal comes from the type and not
        // from a failed connection.
        expect_refused(proxy(type, echo.port()));
    }
}

// --- settings ------------------------------------------------------------

TEST(ProxySettings, SetProxyValidatesAndStoresACopy) {
    char host[] = "10.0.0.9";
    char port[] = "3128";
    char user[] = "u";
    char password[] = "p";
    ProxyInfo http{host, port, user, password, 1};
    ASSERT_EQ(pl_set_proxy(&http), 1);
    EXPECT_EQ(pl_proxyEnabled(), 1);
    ProxyInfo* stored = pl_get_proxy();
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored->host, host);
    EXPECT_STREQ(stored->host, "10.0.0.9");
    EXPECT_STREQ(stored->password, "p");
    host[0] = 'X'; // the caller's texts may change at once
    EXPECT_STREQ(pl_get_proxy()->host, "10.0.0.9");

    ProxyInfo type_five{host, port, nullptr, nullptr, 5};
    ProxyInfo no_port{host, nullptr, nullptr, nullptr, 3};
    ProxyInfo empty_host{const_cast<char*>(""), port, nullptr, nullptr, 3};
    // Each record breaks one rule, and the unchanged pointer shows that a refused call leaves the
    // stored record in place. The cast gives the list a single element type, which a bare nullptr
    // would prevent.
    for (const ProxyInfo* refused :
         {&type_five, &no_port, &empty_host, static_cast<ProxyInfo*>(nullptr)}) {
        EXPECT_EQ(pl_set_proxy(refused), 0);
        EXPECT_EQ(pl_get_proxy(), stored);
        EXPECT_EQ(pl_proxyEnabled(), 1);
    }

    // Type 0 is accepted and stored like the others, but it turns the proxy off.
    ProxyInfo none{host, port, nullptr, nullptr, 0};
    ASSERT_EQ(pl_set_proxy(&none), 1);
    EXPECT_EQ(pl_proxyEnabled(), 0);
    EXPECT_EQ(pl_get_proxy()->type, 0);
    EXPECT_FALSE(proxy_in_use().has_value());
    EXPECT_STREQ(stored->host, "10.0.0.9"); // a record handed out stays readable
    pl_setProxyEnabled(1);
    ASSERT_TRUE(proxy_in_use().has_value());
    // The host starts with X because this record was stored after host[0] had been changed.
    EXPECT_EQ(proxy_in_use()->host, "X0.0.0.9");
    pl_setProxyEnabled(0);
}

} // namespace
