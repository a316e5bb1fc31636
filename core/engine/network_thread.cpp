#include "engine/network_thread.h"

#include "engine/dispatch.h"
#include "engine/hook_list.h"
#include "engine/network_wake.h"
#include "engine/platform_ops.h"
#include "engine/send_queue.h"
#include "engine/socket_error.h"
#include "sipc/sipc_stream.h"
#include "util/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

namespace pellio {

namespace {

constexpr int kIdleWaitMs = 100;
// A send refused by a full socket buffer is tried again this soon, without
// waiting out the whole readiness wait and without spinning.
constexpr int kSendRetryMs = 10;
constexpr auto kStartWait = std::chrono::milliseconds(2000);

std::atomic<bool> stop_requested{false};
std::thread network;

HookList<NetworkPassHook> pass_hooks;

// False when a text could not be sent and waits at the head of the queue.
bool flush_send_queue() {
    while (char* text = send_queue_take()) {
        if (ops_send(text, static_cast<int>(strlen(text))) < 1) {
            send_queue_put_back(text);
            return false;
        }
        free(text);
    }
    return true;
}

void receive_and_route() {
    int length = 0;
    if (char* data = ops_poll_receive(&length); data != nullptr) {
        // Carried with its length: a NUL inside only spoils the message it is in.
        sipc_append_received(data, static_cast<size_t>(std::max(length, 0)));
        free(data);
    }
    bool stream_error = false;
    while (SipcPtr message{sipc_next_message(&stream_error)}) {
        engine_route_message(message.get());
    }
    if (stream_error) {
        // What follows cannot be framed any more: start over on a new connection.
        sipc_clear_received();
        handle_socket_error(EPROTO);
    }
}

void network_main(std::promise<void> started) {
    started.set_value();
    while (!stop_requested.load(std::memory_order_acquire)) {
        pass_hooks.run();
        if (!ops_is_connected()) {
            network_wait(kIdleWaitMs);
            continue;
        }
        if (!flush_send_queue()) {
            network_wait(kSendRetryMs);
            network_wake(); // read what has arrived, then try the send again
        }
        if (!ops_is_connected()) {
            network_wait(kIdleWaitMs);
            continue;
        }
        receive_and_route();
    }
    if (ops_is_connected()) {
        flush_send_queue();
    }
}

} // namespace

bool network_thread_add_pass_hook(NetworkPassHook hook) {
    return pass_hooks.add(hook);
}

bool network_thread_start() {
    stop_requested.store(false, std::memory_order_release);
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    network = std::thread(network_main, std::move(ready));
    if (started.wait_for(kStartWait) != std::future_status::ready) {
        core_log(LogLevel::Error, "network thread did not start within 2 s");
        return false;
    }
    return true;
}

void network_thread_stop() {
    if (!network.joinable()) {
        return;
    }
    stop_requested.store(true, std::memory_order_release);
    network_wake();
    network.join();
}

} // namespace pellio
