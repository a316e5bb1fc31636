// One client connection of pellio-service.
#pragma once

#include "sipc/receive_buffer.h"
#include "sipc/sipc_message.h"

#include <asio.hpp>

#include <deque>
#include <memory>
#include <string>

class SipcServer;

class SipcSession : public std::enable_shared_from_this<SipcSession> {
public:
    SipcSession(asio::ip::tcp::socket socket, SipcServer& server);
    void start();
    // Queues wire text; `then_close` ends the connection once it is written.
    void write(std::string text, bool then_close = false);
    // Tells the client it was logged in elsewhere, then closes.
    void logged_in_elsewhere();

private:
    void read();
    void flush();
    void handle(SipcMessage* message);
    void handle_register(SipcMessage* request);
    void answer(const SipcMessage* request, int status, const char* reason,
                const std::string& extra_headers = "", const std::string& body = "");

    asio::ip::tcp::socket socket_;
    SipcServer& server_;
    ReceiveBuffer buffer_;
    char incoming_[8192];
    std::deque<std::string> outgoing_;
    bool writing_ = false;
    bool closing_ = false;
    std::string nonce_;
    std::string uid_; // registered user, empty before
    int bn_cseq_ = 1;
};
