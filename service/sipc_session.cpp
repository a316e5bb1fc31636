#include "sipc_session.h"

#include "digest_check.h"
#include "sipc_server.h"
#include "util/text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kExpires[] = "1200";

std::string header(const SipcMessage* message, const char* name) {
    const char* value = sipc_get_header(message, name);
    return value != nullptr ? value : "";
}

} // namespace

SipcSession::SipcSession(asio::ip::tcp::socket socket, SipcServer& server)
    : socket_(std::move(socket)), server_(server) {}

void SipcSession::start() {
    read();
}

void SipcSession::read() {
    auto self = shared_from_this();
    socket_.async_read_some(
        asio::buffer(incoming_), [this, self](std::error_code error, size_t length) {
            if (error) {
                server_.unregistered(uid_, this);
                return;
            }
            buffer_.append(incoming_, length);
            SipcMessage* message = nullptr;
            ReceiveBuffer::Cut cut;
            while ((cut = buffer_.next(&message)) == ReceiveBuffer::Cut::Message) {
                handle(message);
                sipc_free(message);
            }
            if (cut == ReceiveBuffer::Cut::StreamError) {
                // The stream cannot be framed any more: this client only.
                server_.unregistered(uid_, this);
                std::error_code ignored;
                socket_.close(ignored);
                return;
            }
            if (!closing_) {
                read();
            }
        });
}

void SipcSession::write(std::string text, bool then_close) {
    outgoing_.push_back(std::move(text));
    closing_ = closing_ || then_close;
    flush();
}

void SipcSession::flush() {
    if (writing_) {
        return;
    }
    if (outgoing_.empty()) {
        if (closing_) {
            std::error_code ignored;
            socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(outgoing_.front()),
                      [this, self](std::error_code error, size_t) {
                          writing_ = false;
                          outgoing_.pop_front();
                          if (error) {
                              outgoing_.clear();
                              closing_ = true;
                          }
                          flush();
                      });
}

void SipcSession::answer(const SipcMessage* request, int status, const char* reason,
                         const std::string& extra_headers, const std::string& body) {
    // The codec writes "OK" as every reason; the service names its reasons.
    std::string text = "SIP-C/2.0 " + std::to_string(status) + " " + reason +
                       "\r\nI: " + std::to_string(request->call_id) +
                       "\r\nQ: " + std::to_string(request->cseq) + " " +
                       (request->method != nullptr ? request->method : "") + "\r\n" + extra_headers;
    if (!body.empty()) {
        text += "L: " + std::to_string(body.size()) + "\r\n";
    }
    write(text + "\r\n" + body);
}

void SipcSession::logged_in_elsewhere() {
    const std::string body = "<events><event type=\"deregistered\" /></events>";
    write("BN " + uid_ + " SIP-C/2.0\r\nI: 1\r\nQ: " + std::to_string(++bn_cseq_) +
              " BN\r\nN: registration\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body,
          true);
    uid_.clear();
}

void SipcSession::handle(SipcMessage* message) {
    if (message->status != 0 || message->method == nullptr) {
        return; // answers of the client (to "N") need nothing
    }
    if (text_casecmp(message->method, "R") == 0) {
        handle_register(message);
    } else {
        answer(message, 501, "Not Implemented");
    }
}

void SipcSession::handle_register(SipcMessage* request) {
    const std::string uid = header(request, "F");
    const ServiceAccount* account = server_.accounts().find_by_uid(uid);
    if (account == nullptr) {
        answer(request, 404, "Not Found");
        return;
    }
    const bool ours = !uid_.empty() && uid_ == uid;
    if (ours && header(request, "X") == "0") {
        answer(request, 200, "OK", "X: 0\r\n");
        server_.unregistered(uid_, this);
        uid_.clear();
        return;
    }
    if (ours && request->body == nullptr) {
        answer(request, 200, "OK", std::string("X: ") + kExpires + "\r\n"); // keep-alive
        return;
    }
    const std::string authorization = header(request, "A");
    if (authorization.empty()) {
        nonce_ = fresh_nonce();
        answer(request, 401, "Unauthoried",
               "W: Digest algorithm=\"MD5-sess;SHA1-sess\",nonce=\"" + nonce_ + "\"\r\n");
        return;
    }
    const bool right =
        digest_answer_is_right(authorization, uid, server_.domain(), account->password, nonce_);
    nonce_.clear(); // a nonce answers one challenge only
    if (!right) {
        fprintf(stderr, "pellio-service: wrong answer for %s\n", uid.c_str());
        answer(request, 401, "Unauthoried");
        return;
    }
    uid_ = uid;
    server_.registered(uid, shared_from_this());
    answer(request, 200, "OK", std::string("X: ") + kExpires + "\r\n",
           "<results><user uri=\"sip:" + uid + "@" + server_.domain() + ";p=5000\" mobile-no=\"" +
               account->mobile_no + "\" user-status=\"101\" /></results>");
}
