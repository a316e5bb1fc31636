#include "sipc_server.h"

#include "sipc_session.h"

SipcServer::SipcServer(asio::io_context& io, unsigned short port, AccountStore accounts,
                       std::string domain)
    : acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)),
      accounts_(std::move(accounts)), domain_(std::move(domain)) {
    accept();
}

void SipcServer::accept() {
    acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
        if (!error) {
            socket.set_option(asio::ip::tcp::no_delay(true));
            std::make_shared<SipcSession>(std::move(socket), *this)->start();
        }
        accept();
    });
}

void SipcServer::registered(const std::string& uid, const std::shared_ptr<SipcSession>& session) {
    auto& slot = registrations_[uid];
    if (auto earlier = slot.lock(); earlier != nullptr && earlier != session) {
        earlier->logged_in_elsewhere();
    }
    slot = session;
}

void SipcServer::unregistered(const std::string& uid, const SipcSession* session) {
    const auto found = registrations_.find(uid);
    if (found != registrations_.end() && found->second.lock().get() == session) {
        registrations_.erase(found);
    }
}
