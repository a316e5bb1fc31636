// Start and stop of the whole core: the one place that knows every module.
// It hands the lower layers what the upper ones handle (the socket table,
// the unsolicited methods, the connection-loss hooks), starts the threads,
// and at the end stops them and frees each module's records, top down.
#include "contacts/model.h"
#include "contacts/personal_settings.h"
#include "contacts/presence.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/network_thread.h"
#include "engine/platform_ops.h"
#include "engine/send_queue.h"
#include "engine/socket_error.h"
#include "engine/sync_wait.h"
#include "engine/transactions.h"
#include "login/login.h"
#include "login/registration.h"
#include "messaging/chat.h"
#include "messaging/dialogs.h"
#include "messaging/inbound.h"
#include "net/proxy_settings.h"
#include "net/server_config.h"
#include "net/socket_ops.h"
#include "net/tcp.h"
#include "pellio/pellio.h"
#include "timer/timer_service.h"
#include "util/log.h"
#include "util/settings.h"

#include <atomic>
#include <mutex>

namespace pellio {

namespace {

constexpr int kPlaceholderPort = 5555;

std::atomic<bool> network_initialised{false};
std::atomic<bool> running{false};
std::mutex lifecycle_lock; // pl_init and pl_terminate never overlap

// Registering twice changes nothing, so every start may do it.
void connect_layers() {
    platform_ops_set_default(socket_platform_ops());
    add_connection_lost_hook(registration_connection_lost);
    messaging_install();
    personal_settings_on_state_set(pl_set_login_status);
}

} // namespace

extern "C" PL_API int pl_init(void) {
    std::lock_guard guard(lifecycle_lock);
    if (running.load(std::memory_order_acquire)) {
        return 1;
    }
    connect_layers();
    events_open();
    seed_call_id();
    timer_start_thread();
    platform_ops_install();
    if (!network_initialised.load(std::memory_order_acquire)) {
        if (!ops_init()) {
            core_log(LogLevel::Error, "the socket layer could not be started");
            return 0;
        }
        set_local_address(core_setting(CoreSetting::PlaceholderAddress).c_str(), kPlaceholderPort);
        network_initialised.store(true, std::memory_order_release);
    }
    if (!network_thread_start()) {
        return 0;
    }
    running.store(true, std::memory_order_release);
    return 1;
}

extern "C" PL_API void pl_terminate(void) {
    // A login task or a send waiting on a slow peer ends now, not after its
    // time-out, and so does every ps_ call waiting for a result.
    tcp_abort_waits();
    sync_wait_abort_all();
    std::lock_guard guard(lifecycle_lock);
    network_thread_stop();
    ops_close();
    engine_discard_queues(); // what was never sent is not sent by the next start
    if (network_initialised.exchange(false, std::memory_order_acq_rel)) {
        ops_cleanup();
    }
    timer_clear_all();
    timer_stop_thread();
    // The threads have said what they had to (a login cut short, say); the
    // rest of a batch a callback was being given, when the callback stopped
    // the core, comes no more. Delivery opens again at the end: nothing is
    // left to deliver then.
    events_close();
    server_config_reset();
    proxy_settings_release_retired();
    user_record_free();
    messaging_clear(false);
    inbound_clear();
    // No answer can come any more: their requests' contexts go too.
    transaction_clear_all();
    login_reset();
    presence_reset();
    running.store(false, std::memory_order_release);
    tcp_allow_waits(); // every thread that waited is gone
    events_open();
}

} // namespace pellio
