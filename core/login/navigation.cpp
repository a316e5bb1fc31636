/*
 * Asks the navigation server, over one HTTP connection, for the addresses the login needs.
 * get_sipc_proxy forms the request first, so an unusable identifier costs no connection, then
 * connects, sends, collects the reply and closes the socket. The values are cut out of the reply
 * by text search, without an XML parser, and handed to the server configuration. All of it blocks
 * the calling thread, limited by the waits below, two of which are atomics that can be changed
 * while a request runs.
 */
#include "login/navigation.h"

#include "net/server_config.h"
#include "net/tcp.h"
#include "util/log.h"
#include "util/settings.h"
#include "util/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

namespace pellio {

namespace {

// The tail of the body: it closes the config element that navigation_request opens in front of it.
constexpr char kClientBlock[] =
    "<client type=\"PC\" version=\"2.3.0210\" platform=\"W5.1\" /><servers version=\"0\" />"
    "<service-no version=\"0\" /><parameters version=\"0\" /><hints version=\"0\" />"
    "<http-applications version=\"0\" /><client-config version=\"0\" /></config>";
constexpr int kDefaultHttpPort = 80;
constexpr int kConnectWaitMs = 15000;
std::atomic<int> read_wait_ms{15000};
// The whole reply, however it trickles in: a server sending a byte now and
// then must not hold the login (and the timer thread) without end.
std::atomic<int> reply_deadline_ms{30000};
constexpr size_t kReadPiece = 3071;
constexpr size_t kMaxReply = 1024 * 1024; // a reply is a few KiB; never buffer without end

// "host" or "host:port" from the setting.
void split_host(const std::string& setting, std::string* host, int* port) {
    // "host:8080" splits into "host" and 8080; without a colon the whole setting is the host and
    // the port is 80.
    const size_t colon = setting.rfind(':');
    if (colon == std::string::npos) {
        *host = setting;
        *port = kDefaultHttpPort;
        return;
    }
    *host = setting.substr(0, colon);
    *port = read_decimal_int32(setting.data() + colon + 1, setting.size() - colon - 1);
}

// Reads until the server closes, a read fails or waits too long, the
// deadline passes or the cap is reached.
std::string read_reply(int fd) {
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the system time neither shortens nor stretches the deadline.
    const auto deadline = Clock::now() + std::chrono::milliseconds(reply_deadline_ms.load());
    // The shorter of the read wait and what is left of the deadline, never below zero. With the
    // defaults, 22 s into the reply, the next read may wait 8 s and not 15.
    const auto wait_left = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::clamp<int64_t>(left.count(), 0, read_wait_ms.load()));
    };
    std::string reply;
    char piece[kReadPiece];
    // recv runs only after wait_readable reports data, so the wait is spent there under its limit.
    // The cap is tested before a read, which can therefore overshoot it by up to 3070 bytes; the
    // resize below trims that.
    for (int wait = wait_left(); reply.size() < kMaxReply && wait > 0 && wait_readable(fd, wait);
         wait = wait_left()) {
        const ssize_t got = recv(fd, piece, sizeof piece, 0);
        if (got <= 0) {
            break;
        }
        reply.append(piece, static_cast<size_t>(got));
    }
    // A reply cut off by the deadline or an abort is dropped, and the caller takes the empty
    // result for a network failure. A single read that waits too long while the deadline still has
    // time left keeps what has arrived.
    if (wait_left() == 0 || tcp_waits_aborted()) {
        core_log(LogLevel::Warn, "navigation reply not complete in time");
        return {};
    }
    if (reply.size() >= kMaxReply) {
        core_log(LogLevel::Warn, "navigation reply cut at 1 MiB");
        reply.resize(kMaxReply);
    }
    return reply;
}

} // namespace

// Must not be negative, since std::clamp needs its upper bound at or above the lower one, zero.
// Zero itself gives up on the reply at once.
void navigation_set_read_wait(int milliseconds) {
    read_wait_ms.store(milliseconds);
}

void navigation_set_reply_deadline(int milliseconds) {
    reply_deadline_ms.store(milliseconds);
}

std::string navigation_request(const char* uid) {
    const size_t length = uid != nullptr ? strlen(uid) : 0;
    if (length != 9 && length != 11) {
        return {};
    }
    // Nine characters are sent as a sid, eleven as a mobile number. The body is built before the
    // headers because Content-Length needs its size.
    const std::string body =
        std::string(length == 9 ? "<config><user sid=\"" : "<config><user mobile-no=\"") + uid +
        "\" />" + kClientBlock;
    return "POST /nav/getsystemconfig.aspx HTTP/1.1\r\n"
           "User-Agent: ZID2.0/PC 2.3.0210\r\n"
           "Accept: \r\n"
           "Connection: Close\r\n"
           "Content-Type: \r\n"
           "Host: " +
           core_setting(CoreSetting::NavigationHost) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The tag must not be empty, as its last character is read. For sipc-proxy found at index 1, start
// is 1 + 10 + 1 = 12; with a value of three characters the closing name is at 17, and the length
// is 17 - 2 - 12 = 3, the 2 being the bracket and slash before that name.
std::optional<std::string> navigation_value(const std::string& reply, const std::string& tag) {
    const size_t found = reply.find(tag);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    // The search text may already carry the ">" of the opening tag.
    const size_t start = found + tag.size() + (tag.back() == '>' ? 0 : 1);
    const size_t closing = reply.find(tag, start);
    // An empty value puts the closing name at start + 2 and counts as absent.
    if (closing == std::string::npos || closing < start + 2 + 1) {
        return std::nullopt;
    }
    return reply.substr(start, closing - 2 - start);
}

bool get_sipc_proxy(const char* uid, int* network_failed) {
    *network_failed = 0;
    const std::string request = navigation_request(uid);
    if (request.empty()) {
        return false;
    }
    std::string host;
    int port = 0;
    split_host(core_setting(CoreSetting::NavigationHost), &host, &port);
    bool lookup_failed = false;
    const int fd = tcp_connect_name(host, port, kConnectWaitMs, &lookup_failed);
    if (fd < 0) {
        core_log(LogLevel::Warn, "navigation server %s unreachable%s", host.c_str(),
                 lookup_failed ? " (name lookup failed)" : "");
        *network_failed = 1;
        return false;
    }
    std::string reply;
    // A failed send leaves the reply empty and so ends in the same network failure as a silent
    // server, after the socket is closed.
    if (send_all(fd, request.data(), request.size(), kConnectWaitMs)) {
        reply = read_reply(fd);
    }
    close_socket(fd);
    if (reply.empty()) {
        core_log(LogLevel::Warn, "navigation server sent nothing");
        *network_failed = 1;
        return false;
    }
    // The third tag carries its bracket so that it cannot match the longer v2 name. True means
    // that a reply came, even if some of these values are absent from it.
    server_config_store_navigation(
        navigation_value(reply, "http-tunnel"), navigation_value(reply, "ssi-app-sign-in-v2"),
        navigation_value(reply, "ssi-app-sign-in>"), navigation_value(reply, "sipc-proxy"));
    return true;
}

} // namespace pellio
