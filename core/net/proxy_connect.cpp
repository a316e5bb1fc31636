/*
 * Opens a TCP connection to the user's proxy server and has it tunnel on to the SIP-C proxy named
 * by the server configuration. proxy_connect picks the handshake by proxy type, and both
 * handshakes work on the same blocking exchange of request and reply. Each must consume exactly
 * the proxy's own bytes, since whatever follows on the socket belongs to the tunnelled service.
 * The descriptor stays with proxy_connect until the handshake succeeds; only then does the caller
 * receive it.
 */
#include "net/proxy_connect.h"

#include "net/server_config.h"
#include "net/tcp.h"
#include "util/base64.h"
#include "util/log.h"
#include "util/text.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>

namespace pellio {

namespace {

constexpr int kConnectWaitMs = 15000;
constexpr int kHandshakeWaitMs = 10000;
constexpr size_t kHttpReplyMax = 1023;
constexpr int kHttpProxy = 1;
constexpr int kSocks5Proxy = 3;

// Returns false so that a handshake can log and give up in a single statement.
bool fail(const char* why) {
    core_log(LogLevel::Warn, "proxy handshake failed: %s", why);
    return false;
}

// Reads the proxy's reply up to the end of its header block and never past
// it: what follows belongs to the tunnelled connection.
bool read_http_reply(int fd, std::string* reply) {
    char byte = 0;
    // One byte at a time, because a larger read could swallow the first bytes of the tunnel. A
    // header block that has not ended within kHttpReplyMax bytes is a failure.
    while (reply->size() < kHttpReplyMax && read_exact(fd, &byte, 1, kHandshakeWaitMs)) {
        reply->push_back(byte);
        if (reply->size() >= 4 && reply->compare(reply->size() - 4, 4, "\r\n\r\n") == 0) {
            return true;
        }
    }
    return false;
}

bool http_handshake(int fd, const ProxyCopy& settings, const std::string& host, int port) {
    std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.1\r\n";
    if (settings.has_credentials()) {
        const std::string pair = *settings.user_name + ":" + *settings.password;
        char* encoded =
            base64_encode(reinterpret_cast<const unsigned char*>(pair.data()), pair.size());
        if (encoded == nullptr) {
            return fail("out of memory");
        }
        // Each branch adds the empty line that ends the request; without it the proxy would go on
        // waiting for headers.
        request += std::string("Proxy-Authorization: Basic ") + encoded + "\r\n\r\n";
        free(encoded);
    } else {
        request += "Proxy-Connection: Keep-Alive\r\n\r\n";
    }
    if (!send_all(fd, request.data(), request.size(), kHandshakeWaitMs)) {
        return fail("CONNECT not sent");
    }
    std::string reply;
    if (!read_http_reply(fd, &reply)) {
        return fail("no complete reply to CONNECT");
    }
    const size_t blank = reply.find(' ');
    // Three characters must follow the blank: in "HTTP/1.1 200 OK" it is at index 8, so the reply
    // needs at least 12 bytes for the status at 9 to 11.
    if (blank == std::string::npos || blank + 4 > reply.size()) {
        return fail("reply to CONNECT without a status");
    }
    const int status = read_decimal_int32(reply.data() + blank + 1, 3);
    // CONNECT succeeds with any 2xx status, not just 200.
    if (status < 200 || status > 299) {
        core_log(LogLevel::Warn, "proxy refused CONNECT with status %d", status);
        return false;
    }
    return true;
}

bool socks5_handshake(int fd, const ProxyCopy& settings, const std::string& host, int port) {
    const bool credentials = settings.has_credentials();
    // Version 5, the number of methods offered, then the methods: 0 is no authentication, 2 is
    // user name and password. Method 2 is offered only when both texts are there to answer it.
    const unsigned char with_auth[] = {5, 2, 0, 2};
    const unsigned char without_auth[] = {5, 1, 0};
    const bool greeted =
        credentials
            ? send_all(fd, reinterpret_cast<const char*>(with_auth), 4, kHandshakeWaitMs)
            : send_all(fd, reinterpret_cast<const char*>(without_auth), 3, kHandshakeWaitMs);
    unsigned char choice[2] = {};
    if (!greeted || !read_exact(fd, choice, 2, kHandshakeWaitMs) || choice[0] != 5) {
        return fail("no SOCKS5 greeting");
    }
    // A proxy may choose method 0 although credentials were offered; the login is then skipped.
    // Method 2 without credentials ends in the refusal below.
    if (credentials && choice[1] == 2) {
        // Each length travels in a single byte, so a longer text would be cut to a wrong length
        // and shift the fields after it.
        if (settings.user_name->size() > 255 || settings.password->size() > 255) {
            return fail("SOCKS5 user name or password longer than 255 bytes");
        }
        // The login exchange has its own version number, 1, and its verdict is 0 on success.
        std::string auth(1, '\1');
        auth += static_cast<char>(settings.user_name->size());
        auth += *settings.user_name;
        auth += static_cast<char>(settings.password->size());
        auth += *settings.password;
        unsigned char verdict[2] = {};
        if (!send_all(fd, auth.data(), auth.size(), kHandshakeWaitMs) ||
            !read_exact(fd, verdict, 2, kHandshakeWaitMs) || verdict[1] != 0) {
            return fail("SOCKS5 credentials refused");
        }
    } else if (choice[1] != 0) {
        return fail("SOCKS5 proxy chose no usable method");
    }
    if (host.size() > 255) {
        return fail("target host longer than 255 bytes");
    }
    // Version 5, command connect, a reserved zero, address type 3 (a name with a length byte). The
    // host is sent as text even when it is a dotted address, and the proxy resolves it.
    std::string request{'\5', '\1', '\0', '\3'};
    request += static_cast<char>(host.size());
    request += host;
    // The port goes high byte first: 8080 is sent as 0x1F, 0x90.
    request += static_cast<char>((port >> 8) & 0xFF);
    request += static_cast<char>(port & 0xFF);
    unsigned char head[4] = {};
    if (!send_all(fd, request.data(), request.size(), kHandshakeWaitMs) ||
        !read_exact(fd, head, 4, kHandshakeWaitMs)) {
        return fail("no SOCKS5 connect reply");
    }
    if (head[0] != 5 || head[1] != 0) {
        core_log(LogLevel::Warn, "SOCKS5 proxy refused the connection (reply %d)", head[1]);
        return false;
    }
    // The bound address that ends the reply must be read off completely, or
    // its bytes would be taken for the service's first message.
    size_t address_length = 0;
    unsigned char name_length = 0;
    switch (head[3]) {
    case 1:
        address_length = 4;
        break;
    case 4:
        address_length = 16;
        break;
    case 3:
        // A name carries its length in front, so that byte has to be read before the rest can be
        // sized.
        if (!read_exact(fd, &name_length, 1, kHandshakeWaitMs)) {
            return fail("short SOCKS5 reply");
        }
        address_length = name_length;
        break;
    default:
        return fail("SOCKS5 reply with an unknown address type");
    }
    // Large enough for the longest case, a name of 255 bytes plus the two port bytes.
    unsigned char rest[258];
    if (!read_exact(fd, rest, address_length + 2, kHandshakeWaitMs)) {
        return fail("short SOCKS5 reply");
    }
    return true;
}

} // namespace

bool proxy_connect(const ProxyCopy& settings, int* socket_out) {
    *socket_out = -1;
    // Checked before connecting. pl_set_proxy also stores types other than these two, and they are
    // refused here.
    if (settings.type != kHttpProxy && settings.type != kSocks5Proxy) {
        return fail("proxy type not supported");
    }
    const int proxy_port = read_decimal_int32(settings.port.data(), settings.port.size());
    const int fd = tcp_connect_ipv4(settings.host.c_str(), proxy_port, kConnectWaitMs);
    if (fd < 0) {
        core_log(LogLevel::Warn, "proxy %s:%d unreachable", settings.host.c_str(), proxy_port);
        return false;
    }
    std::string host;
    int port = 0;
    // The tunnel's far end, not to be confused with the proxy server connected to above.
    sipc_proxy_target(&host, &port);
    const bool tunnelled = settings.type == kHttpProxy ? http_handshake(fd, settings, host, port)
                                                       : socks5_handshake(fd, settings, host, port);
    if (!tunnelled) {
        close_socket(fd);
        return false;
    }
    *socket_out = fd;
    return true;
}

} // namespace pellio
