#include "sipc_server.h"

#include "sipc_session.h"

SipcServer::SipcServer(asio::io_context& io, unsigned short port, Directory directory,
                       ServiceOptions options)
    : io_(io), acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)),
      directory_(std::move(directory)), options_(std::move(options)),
      hub_(directory_, options_.domain) {
    accept();
}

void SipcServer::accept() {
    acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
        if (!error) {
            std::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            std::make_shared<SipcSession>(std::move(socket), *this)->start();
        } else if (error == asio::error::operation_aborted) {
            return;
        }
        accept();
    });
}

void SipcServer::registered(const std::string& uid, const std::shared_ptr<SipcSession>& session,
                            int presence) {
    auto& slot = registrations_[uid];
    if (auto earlier = slot.lock(); earlier != nullptr && earlier != session) {
        earlier->logged_in_elsewhere();
    }
    slot = session;
    hub_.set_value(uid, presence);
}

void SipcServer::unregistered(const std::string& uid, const SipcSession* session) {
    const auto found = registrations_.find(uid);
    if (found == registrations_.end()) {
        return;
    }
    if (const auto current = found->second.lock(); current == nullptr || current.get() == session) {
        registrations_.erase(found);
        hub_.set_value(uid, 0);
    }
}

std::shared_ptr<SipcSession> SipcServer::session_of(const std::string& uid) const {
    const auto found = registrations_.find(uid);
    return found != registrations_.end() ? found->second.lock() : nullptr;
}
