// The SIP-C side of pellio-service: one TCP listener, a session per client
// connection, messages cut with the client's own codec, the people and
// groups of the directory, presence through the hub, injected faults.
#pragma once

#include "directory.h"
#include "faults.h"
#include "hold_meter.h"
#include "login_guard.h"
#include "message_router.h"
#include "presence_hub.h"
#include "schedule_book.h"
#include "service_store.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>

class SipcSession;

// The contact requests told to their receivers and not yet answered, so
// that asking again does not reach the receiver again.
class OpenRequests {
public:
    // True the first time `from` asks `to`.
    bool tell(const std::string& from, const std::string& to) {
        return told_.insert({from, to}).second;
    }
    void answered(const std::string& from, const std::string& to) { told_.erase({from, to}); }

private:
    std::set<std::pair<std::string, std::string>> told_;
};

struct ServiceOptions {
    std::string domain = "pellio.test";
    size_t list_part_size = 32 * 1024; // contact lists beyond this come in 188 parts
    int keep_alive_seconds = 60;       // the service's own "N" keep-alive request
    // What one client may make the service hold or wait for.
    size_t max_connections = 2000;
    size_t max_strangers_per_address = 64;      // connections from one address not registered yet
    int register_timeout_seconds = 10;          // a new connection registers within this
    int message_timeout_seconds = 30;           // a message, once begun, arrives whole within this
    int idle_timeout_seconds = 600;             // a registered client says something within this
    int answer_wait_ms = 10000;                 // a client answers a relayed request within this
    size_t stranger_bytes = 4096;               // header block and body before registration
    size_t max_body_bytes = 1024 * 1024;        // a registered client's request body
    size_t max_queued_bytes = 16 * 1024 * 1024; // unread output; past it the reader goes
    int login_delay_ms = 100; // the wait after a first wrong password, doubled each time
    int lockout_seconds = 60; // a user refused after many wrong passwords
    // What users may make the service keep.
    size_t max_kept_messages = 10000;  // messages kept for one receiver who is away
    size_t max_kept_bytes = 64 << 20;  // bytes of text kept for one receiver
    size_t max_kept_per_sender = 2000; // one sender's share of a receiver's mailbox
    size_t max_kept_bytes_per_sender = 16 << 20;
    int64_t max_store_bytes = 1LL << 30; // the store's file; past it nothing more is kept
    size_t max_kept_sms = 200;           // SMS kept in the outbox per sender (the newest)
    size_t max_schedule_receivers = 100; // receivers of one scheduled SMS
    size_t max_open_requests = 20;       // contact requests a user has waiting at once
    size_t max_dialogs = 100;            // dialogs one connection holds open at once
    // A sender's budget: messages and bytes of them per minute, a minute's worth at once.
    long sender_messages_per_minute = 60000;
    long sender_bytes_per_minute = 32L * 1024 * 1024;
};

class SipcServer {
public:
    SipcServer(asio::io_context& io, unsigned short port, Directory directory,
               ServiceOptions options, std::unique_ptr<ServiceStore> store);
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    asio::io_context& io() { return io_; }
    const Directory& directory() const { return directory_; }
    // The contact commands change people's contact data (SIP-C thread only).
    Directory& directory_for_update() { return directory_; }
    ScheduleBook& schedules() { return schedules_; }
    ServiceStore& store() { return *store_; }
    // Writes the people changed since the last call; false when the store
    // failed, and then their change is undone.
    bool persist();
    const ServiceOptions& options() const { return options_; }
    const std::string& domain() const { return options_.domain; }
    PresenceHub& hub() { return hub_; }
    LoginGuard& guard() { return guard_; }
    FaultTable& faults() { return faults_; }
    MessageRouter& messages() { return messages_; }
    OpenRequests& requests() { return requests_; }
    HoldMeter& holds() { return holds_; }

    // Makes `session` the one registration of `uid`; an earlier one is told
    // it was logged in elsewhere and closed.
    void registered(const std::string& uid, const std::shared_ptr<SipcSession>& session,
                    int presence);
    // The user's registration ends (deregistration or a closed connection).
    void unregistered(const std::string& uid, const SipcSession* session);
    std::shared_ptr<SipcSession> session_of(const std::string& uid) const;

    void session_opened() { ++connections_; }
    // Connections that have not registered yet, per address they come from:
    // one address may not take every place with half-done registrations.
    void count_stranger(const asio::ip::address& from, bool arrives);
    void session_closed() { --connections_; }
    size_t connections() const { return connections_; }
    size_t registrations() const { return registrations_.size(); }
    // Bytes all sessions hold: output not yet written, input not yet cut.
    void count_queued(std::ptrdiff_t change) { queued_bytes_ += change; }
    void count_buffered(std::ptrdiff_t change) { buffered_bytes_ += change; }
    std::ptrdiff_t queued_bytes() const { return queued_bytes_; }
    std::ptrdiff_t buffered_bytes() const { return buffered_bytes_; }

private:
    void accept();
    // After a failed accept (out of descriptors, say): a pause, not a spin.
    void accept_later();

    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    Directory directory_;
    ServiceOptions options_;
    std::unique_ptr<ServiceStore> store_;
    PresenceHub hub_;
    LoginGuard guard_;
    FaultTable faults_;
    MessageRouter messages_;
    ScheduleBook schedules_;
    OpenRequests requests_;
    HoldMeter holds_;
    std::map<std::string, std::weak_ptr<SipcSession>> registrations_;
    std::map<asio::ip::address, size_t> strangers_; // no entry for an address with none
    asio::steady_timer accept_pause_;
    // Gives the space that delivered messages leave back to the system, a
    // little at a time so that no request waits long behind it.
    void reclaim_space_later();
    static constexpr int kReclaimPages = 256; // a second: 1 MiB, a few ms
    asio::steady_timer reclaim_timer_;
    size_t connections_ = 0;
    std::ptrdiff_t queued_bytes_ = 0;
    std::ptrdiff_t buffered_bytes_ = 0;
};
