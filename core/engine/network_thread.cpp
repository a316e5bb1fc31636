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
#include <memory>
#include <pthread.h>
#include <thread>

namespace pellio {

namespace {

// Without a connection there is nothing to do until something is queued,
// the core stops or a connection is made (each of them wakes the thread).
constexpr int kIdleWaitMs = -1;
// A send refused by a full socket buffer is tried again this soon, without
// waiting out the whole readiness wait and without spinning.
constexpr int kSendRetryMs = 10;
constexpr auto kStartWait = std::chrono::milliseconds(2000);

// Each run of the thread has its own stop flag: a thread that stopped itself
// (pl_terminate from an event callback) is detached and may still be
// finishing its pass when the next pl_init starts a new one.
struct NetworkRun {
    std::atomic<bool> stop{false};
    std::atomic<bool> detached{false}; // its last pass must not touch the next run's connection
};
std::shared_ptr<NetworkRun> current_run;
std::thread network;

HookList<NetworkPassHook> pass_hooks;
std::atomic<NetworkIdleLimit> idle_limit{nullptr};
std::atomic<NetworkIntakeRoom> intake_room{nullptr};
std::atomic<int> pass_wait{kIdleWaitMs};

// Runs the pass hooks and works out how long this pass may wait.
void run_pass_hooks() {
    pass_hooks.run();
    const NetworkIdleLimit limit = idle_limit.load();
    pass_wait = limit != nullptr ? limit() : kIdleWaitMs;
}

bool has_intake_room() {
    const NetworkIntakeRoom room = intake_room.load();
    return room == nullptr || room();
}

// Routes the complete messages received while the application has room;
// false when it has none (the rest stays in the buffer, in its order).
bool route_received(const NetworkRun& run) {
    bool stream_error = false;
    bool room = true;
    // A callback may stop the core: the rest then belongs to nobody.
    while (!run.stop.load(std::memory_order_acquire) && (room = has_intake_room())) {
        SipcPtr message{sipc_next_message(&stream_error)};
        if (message == nullptr) {
            break;
        }
        engine_route_message(message.get());
    }
    if (stream_error) {
        // What follows cannot be framed any more: start over on a new connection.
        sipc_clear_received();
        handle_socket_error(EPROTO);
    }
    return room;
}

void receive_and_route(const NetworkRun& run) {
    // What an earlier pass left for want of room goes first; without room
    // nothing more is read until the upper layer wakes the thread.
    if (!route_received(run)) {
        network_wait(pass_wait);
        return;
    }
    int length = 0;
    if (char* data = ops_poll_receive(&length); data != nullptr) {
        // Carried with its length: a NUL inside only spoils the message it is in.
        sipc_append_received(data, static_cast<size_t>(std::max(length, 0)));
        free(data);
    }
    route_received(run);
}

void network_main(std::promise<void> started, std::shared_ptr<NetworkRun> run) {
    pthread_setname_np(pthread_self(), "pellio-network"); // told apart in top and gdb
    started.set_value();
    while (!run->stop.load(std::memory_order_acquire)) {
        run_pass_hooks();
        if (!ops_is_connected()) {
            network_wait(pass_wait);
            continue;
        }
        if (!send_queue_flush()) {
            network_wait(kSendRetryMs);
            network_wake(); // read what has arrived, then try the send again
        }
        if (!ops_is_connected()) {
            network_wait(pass_wait);
            continue;
        }
        receive_and_route(*run);
    }
    if (!run->detached.load(std::memory_order_acquire) && ops_is_connected()) {
        send_queue_flush();
    }
}

} // namespace

void network_thread_set_idle_limit(NetworkIdleLimit limit) {
    idle_limit = limit;
}

void network_thread_set_intake_room(NetworkIntakeRoom room) {
    intake_room = room;
}

int network_pass_wait_ms() {
    return pass_wait.load();
}

bool network_thread_add_pass_hook(NetworkPassHook hook) {
    return pass_hooks.add(hook);
}

bool network_thread_start() {
    current_run = std::make_shared<NetworkRun>();
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    network = std::thread(network_main, std::move(ready), current_run);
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
    current_run->stop.store(true, std::memory_order_release);
    network_wake();
    if (network.get_id() == std::this_thread::get_id()) {
        // Stopped from one of its own callbacks: it ends when the callback returns.
        current_run->detached.store(true, std::memory_order_release);
        network.detach();
    } else {
        network.join();
    }
}

} // namespace pellio
