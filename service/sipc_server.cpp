/*
 * Accepts TCP connections on the loopback address, limits them and tracks which session each user
 * is registered on. Accepting and reclaiming space each run as a chain whose handler starts the
 * next step. The maps and counters have no locks, so calls must come from the thread that runs the
 * io_context.
 */
#include "sipc_server.h"

#include "refusal_log.h"
#include "sipc_session.h"

#include <chrono>

// Members are built in the order the header declares them, so directory_, options_ and store_ must
// stay ahead of hub_, guard_ and schedules_, which read them. `store` must not be null.
SipcServer::SipcServer(asio::io_context& io, unsigned short port, Directory directory,
                       ServiceOptions options, std::unique_ptr<ServiceStore> store)
    : io_(io), acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)),
      directory_(std::move(directory)), options_(std::move(options)), store_(std::move(store)),
      hub_(directory_, options_.domain), guard_(std::chrono::milliseconds(options_.login_delay_ms),
                                                std::chrono::seconds(options_.lockout_seconds)),
      messages_(*this), schedules_(*store_), accept_pause_(io), reclaim_timer_(io) {
    store_->set_byte_cap(options_.max_store_bytes);
    accept();
    reclaim_space_later();
}

void SipcServer::reclaim_space_later() {
    reclaim_timer_.expires_after(std::chrono::seconds(1));
    reclaim_timer_.async_wait([this](std::error_code error) {
        if (!error) {
            // Timed like a request: it holds the others just the same.
            const auto start = HoldMeter::Clock::now();
            store_->reclaim(kReclaimPages);
            holds_.note(HoldMeter::Clock::now() - start);
            // The next wait starts only after reclaim() has returned, so two runs cannot overlap;
            // a cancelled wait ends the chain.
            reclaim_space_later();
        }
    });
}

bool SipcServer::persist() {
    const std::set<std::string>& changed = directory_.changed();
    if (changed.empty()) {
        return true;
    }
    if (store_->save_changes(directory_)) {
        directory_.commit_changes();
        return true;
    }
    // Logged before the roll-back, because `changed` refers to the directory's own set, which the
    // roll-back may empty.
    log_refusal("store", "%zu changed people could not be written; the change is undone",
                changed.size());
    directory_.roll_back_changes();
    return false;
}

void SipcServer::accept() {
    acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            log_refusal("accept", "accept failed (%s); accepting again in 100 ms",
                        error.message().c_str());
            accept_later();
            return;
        }
        std::error_code ignored;
        const asio::ip::address from = socket.remote_endpoint(ignored).address();
        const auto strangers = strangers_.find(from);
        // With a limit of 2000, a connection that finds 2000 open is closed; one that finds 1999
        // goes on to its address's limit.
        if (connections_ >= options_.max_connections) {
            log_refusal("connection", "connection refused: %zu connections already", connections_);
            socket.close(ignored);
        } else if (strangers != strangers_.end() &&
                   strangers->second >= options_.max_strangers_per_address) {
            log_refusal("stranger", "connection from %s refused: %zu unregistered from it already",
                        from.to_string().c_str(), strangers->second);
            socket.close(ignored);
        } else {
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            // No owning pointer stays here, and registrations_ holds weak ones, so the session
            // must keep itself alive once started.
            std::make_shared<SipcSession>(std::move(socket), *this)->start();
        }
        accept();
    });
}

void SipcServer::accept_later() {
    accept_pause_.expires_after(std::chrono::milliseconds(100));
    accept_pause_.async_wait([this](std::error_code error) {
        if (!error) {
            accept();
        }
    });
}

void SipcServer::registered(const std::string& uid, const std::shared_ptr<SipcSession>& session,
                            int presence) {
    const auto earlier = session_of(uid);
    // The new registration first: telling the earlier connection may close it,
    // and its leaving must not take the new one along.
    registrations_[uid] = session;
    if (earlier != nullptr && earlier != session) {
        earlier->logged_in_elsewhere();
    }
    hub_.set_value(uid, presence);
}

void SipcServer::unregistered(const std::string& uid, const SipcSession* session) {
    const auto found = registrations_.find(uid);
    if (found == registrations_.end()) {
        return;
    }
    // A replaced session that leaves late finds its successor here, so the entry and the presence
    // stay. An expired entry is removed whoever calls.
    if (const auto current = found->second.lock(); current == nullptr || current.get() == session) {
        registrations_.erase(found);
        hub_.set_value(uid, 0);
    }
}

void SipcServer::count_stranger(const asio::ip::address& from, bool arrives) {
    if (arrives) {
        ++strangers_[from];
    } else if (const auto found = strangers_.find(from);
               found != strangers_.end() && --found->second == 0) {
        strangers_.erase(found);
    }
}

// Null when the user has no entry or the session behind it is already gone.
std::shared_ptr<SipcSession> SipcServer::session_of(const std::string& uid) const {
    const auto found = registrations_.find(uid);
    return found != registrations_.end() ? found->second.lock() : nullptr;
}
