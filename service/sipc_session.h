// One client connection of pellio-service: reading, writing, registration,
// and the routing of every request to its handler.
#pragma once

#include "sipc/receive_buffer.h"
#include "sipc/sipc_message.h"

#include <asio.hpp>

#include <chrono>

#include <deque>
#include <functional>
#include <memory>
#include <string>

using pellio::ReceiveBuffer;
using pellio::SipcMessage;

class Arguments;
class SipcServer;
struct Fault;

class SipcSession : public std::enable_shared_from_this<SipcSession> {
public:
    SipcSession(asio::ip::tcp::socket socket, SipcServer& server);
    ~SipcSession();
    void start();
    // Queues wire text; `then_close` ends the connection once it is written.
    void write(std::string text, bool then_close = false);
    // The same for text that may wait a moment (an answer relayed back to
    // its sender): it goes once the handlers queued now and the input found
    // meanwhile on other connections have had their turn, after what is
    // queued here already and before anything queued later.
    void write_soon(std::string text);
    // Ends the connection, unwritten text discarded: nothing more is read or
    // written from now on, and the clean-up runs once the current handler is done.
    void reset();
    // Output not yet taken by the system.
    size_t queued_bytes() const { return queued_bytes_; }
    // Tells the client it was logged in elsewhere, then closes.
    void logged_in_elsewhere();
    // A BN on the registration call ("contact" notifications).
    void notify_contact(const std::string& body);
    // A BN on the presence subscription's call, when there is one.
    void notify_presence(const std::string& body);
    const std::string& uid() const { return uid_; }

    // The wire text of an answer to `request` with the service's own reason phrase.
    static std::string answer_text(const SipcMessage* request, int status, const char* reason,
                                   const std::string& extra_headers = "",
                                   const std::string& body = "");

private:
    void read();
    // Handles every complete message received; reads on unless paused or closing.
    void take_messages();
    // A message the stream cutter could not take (a NUL byte inside).
    void refuse_unreadable(const SipcMessage* message);
    // Says `text` after a pause in which this client is not listened to.
    void answer_after(std::chrono::milliseconds pause, std::string text, bool then_close);
    // Runs `then` after a pause in which this client is not listened to.
    void hold_for(std::chrono::milliseconds pause, std::function<void()> then);
    void flush();
    void closed();
    // Counts this connection among its address's unregistered ones, or not.
    void set_stranger(bool stranger);
    // Keeps the byte counts of this session and of the server in step.
    void set_queued(size_t bytes);
    void set_buffered(size_t bytes);
    // Closes a connection that is too slow: no registration in time, a
    // message that does not arrive whole in time, or silence.
    void watch();
    std::chrono::steady_clock::time_point deadline() const;
    bool watching_ = false; // a wait of the watchdog is armed, for watching_until_
    std::chrono::steady_clock::time_point watching_until_;
    void handle(SipcMessage* message);
    bool inject_fault(const Fault& fault, SipcMessage* message);
    void route(SipcMessage* message);
    void handle_register(SipcMessage* request);
    void handle_service(SipcMessage* request, const std::string& command);
    void handle_subscribe(SipcMessage* request, const std::string& kind);
    // Contact and scheduled-SMS commands; false for a command of neither kind.
    bool handle_contact_command(SipcMessage* request, const std::string& command);
    void add_buddy(SipcMessage* request, const Arguments& args, bool mobile);
    void answer_contact_request(SipcMessage* request, const Arguments& args);
    bool handle_schedule_command(SipcMessage* request, const std::string& command,
                                 const Arguments& args);
    void answer_contact_list(const SipcMessage* request);
    void answer_group_members(const SipcMessage* request);
    void answer_settings(const SipcMessage* request, const std::string& command);
    void subscribe_presence(const SipcMessage* request);
    void subscribe_groups(const SipcMessage* request);
    // False when a change it reports could not be kept: then 500 went out
    // instead, the change is undone and nobody else may be told of it.
    bool answer(const SipcMessage* request, int status, const char* reason,
                const std::string& extra_headers = "", const std::string& body = "");
    void notify(int call_id, const char* kind, const std::string& body);
    void schedule_keep_alive();
    // What this connection did as its user ends: watching, dialogs, relays.
    void end_registration();

    asio::ip::tcp::socket socket_;
    SipcServer& server_;
    asio::steady_timer keep_alive_;
    asio::steady_timer watchdog_;
    asio::steady_timer penalty_;
    bool paused_ = false;
    int failures_ = 0; // wrong answers on this connection
    std::chrono::steady_clock::time_point opened_at_;
    std::chrono::steady_clock::time_point last_read_;
    std::chrono::steady_clock::time_point message_since_;
    bool message_open_ = false;
    size_t queued_bytes_ = 0;
    size_t buffered_bytes_ = 0;
    ReceiveBuffer buffer_;
    char incoming_[16384];
    std::deque<std::string> outgoing_;
    size_t front_sent_ = 0;     // bytes of the front text the system has taken
    bool flush_posted_ = false; // write_soon's flush is still to run
    bool writing_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool resetting_ = false; // reset, clean-up still to come
    bool gone() const { return closed_ || resetting_; }
    asio::ip::address from_;
    bool stranger_ = false; // counted by the server as unregistered
    std::string nonce_;
    std::string uid_; // registered user, empty before
    int registration_call_ = 1;
    int presence_call_ = 0;
    int group_call_ = 0;
    int bn_cseq_ = 1;
    int keep_alive_call_ = 1000000;
};
