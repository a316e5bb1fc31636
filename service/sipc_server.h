// The SIP-C side of pellio-service: one TCP listener, a session per client
// connection, messages cut with the client's own codec, the people and
// groups of the directory, presence through the hub, injected faults.
#pragma once

#include "directory.h"
#include "faults.h"
#include "presence_hub.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <string>

class SipcSession;

struct ServiceOptions {
    std::string domain = "pellio.test";
    size_t list_part_size = 32 * 1024; // contact lists beyond this come in 188 parts
    int keep_alive_seconds = 60;       // the service's own "N" keep-alive request
};

class SipcServer {
public:
    SipcServer(asio::io_context& io, unsigned short port, Directory directory,
               ServiceOptions options);
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    asio::io_context& io() { return io_; }
    const Directory& directory() const { return directory_; }
    const ServiceOptions& options() const { return options_; }
    const std::string& domain() const { return options_.domain; }
    PresenceHub& hub() { return hub_; }
    FaultTable& faults() { return faults_; }

    // Makes `session` the one registration of `uid`; an earlier one is told
    // it was logged in elsewhere and closed.
    void registered(const std::string& uid, const std::shared_ptr<SipcSession>& session,
                    int presence);
    // The user's registration ends (deregistration or a closed connection).
    void unregistered(const std::string& uid, const SipcSession* session);
    std::shared_ptr<SipcSession> session_of(const std::string& uid) const;

    void session_opened() { ++connections_; }
    void session_closed() { --connections_; }
    size_t connections() const { return connections_; }
    size_t registrations() const { return registrations_.size(); }

private:
    void accept();

    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    Directory directory_;
    ServiceOptions options_;
    PresenceHub hub_;
    FaultTable faults_;
    std::map<std::string, std::weak_ptr<SipcSession>> registrations_;
    size_t connections_ = 0;
};
