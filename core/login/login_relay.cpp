// The login relay: turns the core's internal events into the next request
// of the chain and into the progress events the application sees.
#include "contacts/contact_list_request.h"
#include "contacts/groups.h"
#include "contacts/personal_settings.h"
#include "contacts/presence.h"
#include "engine/events.h"
#include "engine/service_request.h"
#include "engine/transactions.h"
#include "login/login.h"
#include "login/registration.h"
#include "messaging/chat.h"
#include "messaging/dialogs.h"
#include "messaging/schedule_sms.h"
#include "timer/timer_service.h"
#include "util/log.h"

#include <atomic>
#include <mutex>

namespace pellio {

namespace {

// Compared after the increment in connection_lost: the first and second loss in a row start the
// login again, the third gives it up.
constexpr int kMaxConnectionLosses = 2;
// At 10 ms a tick, the rate at which the registration timeout counts 3000 ticks as 30 s, this is
// 90 s with a proxy and 200 s without.
constexpr int kKeepAliveTicksWithProxy = 9000;
constexpr int kKeepAliveTicks = 20000;
constexpr int kScoreTicks = 50;
constexpr int kOfflineMessagesTicks = 300;
constexpr int kScheduleSmsTicks = 200;

// One relay serves the one login that runs; only its receiver changes.
struct Relay {
    // Keeps callback and user_data a pair; without it a reader could combine the callback of one
    // login with the data of another.
    std::mutex lock;
    EventTarget application{nullptr, nullptr};
};

Relay relay;
// Survives run_login_again, so losses add up over repeated attempts; a finished login, giving up
// and relay_reset_errors set it back to zero.
std::atomic<int> connection_losses{0};

EventTarget application() {
    std::lock_guard guard(relay.lock);
    return relay.application;
}

void tell_application(int code, intptr_t wparam = 0, intptr_t lparam = 0) {
    // The login ends before its failure is told, so the callback finds the state Idle and can call
    // pl_login at once. The receiver is still readable afterwards because relay_uninstall leaves
    // it in place.
    if (login_final_failure(code)) {
        login_failed();
    }
    const EventTarget target = application();
    deliver_event(EventTo::CallOnly, &target, code, wparam, lparam);
}

int score_once(void*) {
    get_score();
    return 0;
}

int offline_messages_once(void*) {
    request_offline_messages();
    return 0;
}

int schedule_list_once(void*) {
    schedule_sms_load(nullptr, nullptr);
    return 0;
}

void start_login_timers() {
    const int keep_alive = pl_proxyEnabled() != 0 ? kKeepAliveTicksWithProxy : kKeepAliveTicks;
    if (!timer_add({TimerKind::KeepAlive}, keep_alive, send_keep_alive, nullptr)) {
        // Without it the service ends the registration when it expires.
        core_log(LogLevel::Error, "keep-alive not armed: the timer table is full");
    }
    // Also after a login again: what was kept for us while the connection
    // was down must not wait for the next full login.
    timer_add({TimerKind::OfflineMessages}, kOfflineMessagesTicks, offline_messages_once, nullptr);
    // The flag comes from pl_relogin; run_login_again does not set it, so a full login repeated
    // after a connection loss stays full and gets these two timers as well.
    if (login_short_chain()) {
        return;
    }
    timer_add({TimerKind::Score}, kScoreTicks, score_once, nullptr);
    timer_add({TimerKind::ScheduleSmsList}, kScheduleSmsTicks, schedule_list_once, nullptr);
}

// The relay goes and the state becomes Done before the application hears of it, so a callback that
// asks login_state sees the finished login. The timers start last, after the timer_clear_all that
// a repeated login began with.
void login_done() {
    load_all_groups([](int32_t group) { dialog_invite(group, nullptr, nullptr); });
    connection_losses = 0;
    const EventTarget target = application();
    relay_uninstall();
    login_set_state(LoginState::Done);
    deliver_event(EventTo::CallOnly, &target, PL_LOGIN_DONE, 0, 0);
    start_login_timers();
    chat_login_resumed();
}

void connection_lost() {
    if (login_cancelled()) {
        return;
    }
    if (++connection_losses > kMaxConnectionLosses) {
        connection_losses = 0;
        core_log(LogLevel::Info, "login given up after repeated connection losses");
        tell_application(PL_LOGIN_NETWORK_ERROR);
        return;
    }
    const EventTarget target = application();
    run_login_again(target.callback, target.user_data);
}

} // namespace

namespace {

// The login's own events; everything else goes on to the application.
bool consumed_by_relay(int code) {
    // A code with its own case in login_relay must be listed here too, or the interceptor would
    // pass it to the application and the chain would stop there.
    switch (code) {
    case PL_LOGIN_CONNECTING:
    case PL_LOGIN_AUTHENTICATING:
    case PL_REGISTERED:
    case PL_LOGIN_AUTH_FAILED:
    case PL_LOGIN_NETWORK_ERROR:
    case PL_LOGIN_UNKNOWN_ERROR:
    case PL_LOGIN_BAD_ID:
    case PL_LOGIN_LOADING_CONTACTS:
    case PL_CONTACT_LIST_LOADED:
    case PL_CONTACT_LIST_FAILED:
    case PL_LOGIN_LOADING_CONTACT_INFO:
    case PL_PRESENCE_SUBSCRIBED:
    case PL_LOGIN_DONE:
    case PL_QUN_LIST_LOADED:
    case PL_QUN_LIST_FAILED:
    case PL_QUN_SUBSCRIBED:
    case PL_REREGISTER_REQUIRED:
    case PL_CONNECTION_LOST:
        return true;
    default:
        return false;
    }
}

bool intercept(int code, intptr_t wparam, intptr_t lparam) {
    if (!consumed_by_relay(code)) {
        return deliver_to_application(code, wparam, lparam);
    }
    login_relay(code, wparam, lparam, &relay);
    return true;
}

} // namespace

void relay_install(SystemMsgCallback callback, void* user_data) {
    {
        // The receiver is stored before the interceptor is set, so the first intercepted event
        // already finds it.
        std::lock_guard guard(relay.lock);
        relay.application = {callback, user_data};
    }
    set_system_interceptor(intercept);
}

void relay_uninstall() {
    set_system_interceptor(nullptr);
}

void* relay_record() {
    return &relay;
}

void relay_reset_errors() {
    connection_losses = 0;
}

// Called by the interceptor and directly by the requests that were given it as their callback. The
// full chain is registration, contact list, presence, group list, group presence, done; the short
// one goes from registration to presence and on to group presence. The last argument is unused
// because there is a single relay.
void login_relay(int code, intptr_t wparam, intptr_t lparam, void*) {
    if (login_cancelled()) {
        return; // no event follows a cancel, whatever the attempt was doing
    }
    const bool full = !login_short_chain();
    switch (code) {
    case PL_REGISTERED:
        tell_application(PL_LOGIN_LOADING_CONTACTS);
        if (full) {
            send_get_personal_info();
            send_get_contact_list(login_relay, &relay);
        } else {
            subscribe_all_presence(login_relay, &relay);
        }
        break;
    case PL_CONTACT_LIST_LOADED:
        tell_application(PL_LOGIN_LOADING_CONTACT_INFO);
        subscribe_all_presence(login_relay, &relay);
        break;
    case PL_PRESENCE_SUBSCRIBED:
        if (full) {
            get_group_list(login_relay, &relay);
        } else {
            subscribe_group_presence(login_relay, &relay);
        }
        break;
    case PL_QUN_LIST_LOADED:
        subscribe_group_presence(login_relay, &relay);
        break;
    case PL_QUN_SUBSCRIBED:
        login_done();
        break;
    case PL_CONNECTION_LOST:
        connection_lost();
        break;
    // Comes from a registration refused with status 410. It does not count as a connection loss,
    // so kMaxConnectionLosses puts no limit on it.
    case PL_REREGISTER_REQUIRED: {
        const EventTarget target = application();
        run_login_again(target.callback, target.user_data);
        break;
    }
    default:
        tell_application(code, wparam, lparam);
        break;
    }
}

} // namespace pellio
