// A scripted stand-in for the connection: installs fake PlatformOps so a
// test reads exactly what the core wrote and feeds it replies, split or
// joined chunks, and a dropped connection, without sockets or sleeps.
// Every wait is bounded. One peer at a time; create it before pl_init.
#pragma once

#include "support/sipc.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ScriptedPeer {
public:
    static constexpr std::chrono::milliseconds kWait{3000};

    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The connection as the core sees it.
    void connect();
    // The peer resets the connection: the network thread's next read fails.
    void drop();
    bool connected() const;

    // The text of the next send the core made, or nullopt after `wait`.
    std::optional<std::string> next_write(std::chrono::milliseconds wait = kWait);
    // The next message the core wrote, cut from its writes; null after `wait`.
    Message next_message(std::chrono::milliseconds wait = kWait);

    // The wire text of a response to `request`: its call id and CSeq, the
    // given status and, when not empty, a body with its length.
    static std::string response_to(const SipcMessage& request, int status,
                                   const std::string& body = "");

    // Bytes the core receives, one poll at a time per chunk.
    void inject(std::string_view bytes);
    void inject_chunks(const std::vector<std::string>& chunks);

    // The next `count` sends fail without sending (a full socket buffer).
    void fail_sends(int count);
    // What the core's init and connect operations report.
    void set_init_result(int result);

    int send_calls() const;
    int close_calls() const;
    int connect_calls() const;
    bool inside_poll() const;

private:
    friend struct ScriptedPeerOps;
    int on_init();
    int on_is_connected();
    int on_connect();
    int on_close();
    char* on_poll_receive(int* length);
    int on_send(const char* data, int length);

    mutable std::mutex lock_;
    std::condition_variable written_;
    std::deque<std::string> writes_;
    std::string cut_pending_;
    std::deque<std::string> inbound_;
    bool connected_ = false;
    bool reset_pending_ = false;
    bool polling_ = false;
    int failing_sends_ = 0;
    int send_calls_ = 0;
    int close_calls_ = 0;
    int connect_calls_ = 0;
    int init_result_ = 1;
    int inbound_fd_ = -1;
};
