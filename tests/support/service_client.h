// A raw SIP-C client of pellio-service for its own tests: writes request
// texts, cuts the replies with the codec, registers with a digest answer.
#pragma once

#include "contacts/model.h"
#include "login/registration.h"
#include "sipc/receive_buffer.h"
#include "support/heap.h"
#include "support/local_servers.h"
#include "support/sipc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace pellio;

class ServiceClient {
public:
    // `receive_buffer` bytes, when given, is all the system holds for this
    // client unread: one that stops reading then fills up at once. `source`,
    // when given, is the loopback address it connects from (127.0.0.2, say),
    // so that one test can be several senders.
    explicit ServiceClient(int port, int receive_buffer = 0, const char* source = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        if (source != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (inet_pton(AF_INET, source, &local.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                return; // not connected
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ServiceClient() { close(fd_); }
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    bool connected() const { return connected_; }
    // The number written in F of every request from now on.
    void set_uid(const std::string& uid) { uid_ = uid; }
    int fd() const { return fd_; }
    bool send(const std::string& text) { return write_bytes(fd_, text); }

    // A request text: target, F, I, Q, then the extra headers, N and body.
    std::string request(const std::string& method, int call, const std::string& command = "",
                        const std::string& body = "", const std::string& extra = "",
                        int cseq = 1) const {
        std::string text = method + " pellio.test SIP-C/2.0\r\nF: " + uid_ +
                           "\r\nI: " + std::to_string(call) + "\r\nQ: " + std::to_string(cseq) +
                           " " + method + "\r\n" + extra;
        if (!command.empty()) {
            text += "N: " + command + "\r\n";
        }
        if (!body.empty()) {
            text += "L: " + std::to_string(body.size()) + "\r\n";
        }
        return text + "\r\n" + body;
    }

    // The next message, or null after `wait`.
    Message next(std::chrono::milliseconds wait = std::chrono::seconds(3)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            SipcMessage* message = nullptr;
            if (buffer_.next(&message) == ReceiveBuffer::Cut::Message) {
                return Message(message);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return nullptr;
            }
            const std::string first = read_bytes(fd_, 1, left);
            if (first.empty()) {
                return nullptr;
            }
            buffer_.append(first.data(), first.size());
            // Whatever else has arrived, in one read.
            char more[65536];
            const ssize_t got = recv(fd_, more, sizeof more, MSG_DONTWAIT);
            if (got > 0) {
                buffer_.append(more, static_cast<size_t>(got));
            }
        }
    }

    // The next message the test cares about, skipping others (keep-alives, notifications).
    Message next_where(const std::function<bool(const SipcMessage&)>& wanted,
                       std::chrono::milliseconds wait = std::chrono::seconds(3)) {
        for (Message message = next(wait); message != nullptr; message = next(wait)) {
            if (wanted(*message)) {
                return message;
            }
        }
        return nullptr;
    }

    // The answer to the request on `call`.
    Message answer_to(int call) {
        return next_where(
            [call](const SipcMessage& m) { return m.status != 0 && m.call_id == call; });
    }
    // Its body, empty when no answer came or it had none.
    std::string body_of(int call) {
        const Message answer = answer_to(call);
        return answer != nullptr && answer->body != nullptr ? answer->body : "";
    }
    // Its status, or -1 when no answer came.
    int status_of(int call) {
        const Message answer = answer_to(call);
        return answer != nullptr ? answer->status : -1;
    }

    // The challenge and the authenticated REGISTER; true when accepted.
    bool register_as(const std::string& uid, const std::string& password,
                     const std::string& presence = "400") {
        uid_ = uid;
        const std::string body =
            "<args><presence><basic value=\"" + presence + "\" /></presence></args>";
        send(request("R", 1, "", body));
        Message challenge = answer_to(1);
        if (challenge == nullptr || challenge->status != 401) {
            return false;
        }
        std::string authorization;
        {
            // The digest is computed from the core's one login record: one client at a time.
            static std::mutex digest_lock;
            std::lock_guard guard(digest_lock);
            user_record_set_login(uid.c_str(), password.c_str());
            authorization = take_text(compute_digest_response(challenge.get()));
        }
        send(request("R", 1, "", body, "A: " + authorization + "\r\n", 2));
        Message accepted = answer_to(1);
        return accepted != nullptr && accepted->status == 200;
    }

    // Asks for the messages kept for this user and answers each as it comes,
    // until none comes for `quiet`; their bodies in the order they came.
    std::vector<std::string> take_kept_messages(std::chrono::milliseconds quiet) {
        send(request("S", 2, "GetOfflineMessages"));
        std::vector<std::string> bodies;
        const auto relayed = [](const SipcMessage& m) {
            return m.status == 0 && m.method != nullptr && std::string(m.method) == "M";
        };
        while (Message m = next_where(relayed, quiet)) {
            bodies.emplace_back(m->body != nullptr ? m->body : "");
            send("SIP-C/2.0 200 OK\r\nI: " + std::to_string(m->call_id) +
                 "\r\nQ: " + std::to_string(m->cseq) + " M\r\n\r\n");
        }
        return bodies;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string uid_ = "0";
    ReceiveBuffer buffer_;
};
