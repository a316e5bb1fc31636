// The SIP-C side of pellio-service: one TCP listener, a session per client
// connection, messages cut with the client's own codec. Registration with
// digest authentication is served; other commands are answered 501 until
// they are built.
#pragma once

#include "accounts.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <string>

class SipcSession;

class SipcServer {
public:
    SipcServer(asio::io_context& io, unsigned short port, AccountStore accounts,
               std::string domain);
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    const AccountStore& accounts() const { return accounts_; }
    const std::string& domain() const { return domain_; }
    // Makes `session` the one registration of `uid`; an earlier one is told
    // it was logged in elsewhere and closed.
    void registered(const std::string& uid, const std::shared_ptr<SipcSession>& session);
    void unregistered(const std::string& uid, const SipcSession* session);

private:
    void accept();

    asio::ip::tcp::acceptor acceptor_;
    AccountStore accounts_;
    std::string domain_;
    std::map<std::string, std::weak_ptr<SipcSession>> registrations_;
};
