#include "login/login.h"

#include "contacts/model.h"
#include "contacts/presence.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/send_queue.h"
#include "engine/sync_wait.h"
#include "engine/transactions.h"
#include "login/navigation.h"
#include "login/registration.h"
#include "messaging/chat.h"
#include "messaging/dialogs.h"
#include "messaging/inbound.h"
#include "net/server_config.h"
#include "timer/timer_service.h"
#include "util/log.h"
#include "util/text.h"

#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace pellio {

namespace {

constexpr int kLoginDelayTicks = 4;
constexpr int kServiceNumberLength = 9;
constexpr int kMobileNumberLength = 11;
constexpr int kSyncPolls = 6000;
constexpr int kLogoutWaitMs = 1000;

std::atomic<bool> cancelled{false};
std::atomic<LoginState> state{LoginState::Idle};
std::atomic<bool> short_chain{false};

// Every pl_login, pl_relogin and cancel starts a new attempt; a task of an
// older one that is still on its way stops at its next step.
std::atomic<uint64_t> attempt{0};

struct LoginTask {
    EventTarget application;
    char* uid;
    char* password;
    uint64_t attempt;
};

// The task whose timer waits; its handler takes it from here, so a login
// started again before the timer fired replaces it instead of being refused.
std::atomic<LoginTask*> waiting_task{nullptr};

bool superseded(const LoginTask* task) {
    return task->attempt != attempt.load();
}

void free_task(LoginTask* task) {
    free(task->uid);
    text_free_secret(task->password);
    delete task;
}

void tell_application(const LoginTask* task, int code) {
    if (login_final_failure(code)) {
        login_failed();
    }
    deliver_event(EventTo::CallOnly, &task->application, code, 0, 0);
}

void run_login_steps(LoginTask* task, size_t length) {
    if (server_config_needs_navigation()) {
        int network_failed = 0;
        if (!get_sipc_proxy(task->uid, &network_failed)) {
            tell_application(task, PL_LOGIN_NETWORK_ERROR);
            return;
        }
    }
    if (superseded(task)) {
        core_log(LogLevel::Info, "login cancelled before the registration");
    } else if (task->password == nullptr) {
        tell_application(task, PL_LOGIN_AUTH_FAILED); // nothing to answer a challenge with
    } else if (length == kServiceNumberLength) {
        relay_install(task->application.callback, task->application.user_data);
        start_registration(task->uid, task->password, login_relay, relay_record());
    } else {
        // Mobile numbers are turned into service numbers by the HTTPS sign-in.
        tell_application(task, PL_LOGIN_AUTH_FAILED);
    }
}

int login_task(void*) {
    // One-shot, removed before the work: a login started again from within
    // this run (a lost connection) adds a timer with the same key, and it
    // must survive this handler's end.
    timer_remove({TimerKind::LoginTask});
    LoginTask* task = waiting_task.exchange(nullptr);
    if (task == nullptr) {
        return 0;
    }
    if (superseded(task)) {
        free_task(task); // cancelled before it began
        return 0;
    }
    const size_t length = task->uid != nullptr ? strlen(task->uid) : 0;
    if (length != kServiceNumberLength && length != kMobileNumberLength) {
        tell_application(task, PL_LOGIN_BAD_ID);
        free_task(task);
        return 1;
    }
    // The navigation request and the connection wait on the network for
    // seconds: every other timer, and every thread adding one, goes on meanwhile.
    timer_table_leave();
    run_login_steps(task, length);
    timer_table_enter();
    free_task(task);
    return 1; // already removed
}

bool start_login(const char* uid, const char* password, SystemMsgCallback callback,
                 void* user_data) {
    auto* task =
        new LoginTask{{callback, user_data}, text_dup(uid), text_dup(password), attempt.load()};
    if (LoginTask* replaced = waiting_task.exchange(task)) {
        free_task(replaced);
    }
    timer_remove({TimerKind::LoginTask});
    if (!timer_add({TimerKind::LoginTask}, kLoginDelayTicks, login_task, nullptr)) {
        core_log(LogLevel::Warn, "login not started: no timer for its task");
        LoginTask* expected = task;
        if (waiting_task.compare_exchange_strong(expected, nullptr)) {
            free_task(task);
        }
        return false;
    }
    return true;
}

// Whatever login runs stops at its next step; a task not begun is dropped.
void stop_attempt() {
    ++attempt;
    if (LoginTask* task = waiting_task.exchange(nullptr)) {
        free_task(task);
    }
}

} // namespace

LoginState login_state() {
    return state.load();
}

void login_set_state(LoginState value) {
    state = value;
}

bool login_final_failure(int code) {
    switch (code) {
    case PL_LOGIN_AUTH_FAILED:
    case PL_LOGIN_NETWORK_ERROR:
    case PL_LOGIN_UNKNOWN_ERROR:
    case PL_LOGIN_BAD_ID:
    case PL_CONTACT_LIST_FAILED:
        return true;
    default:
        return false;
    }
}

void login_reset() {
    stop_attempt();
    relay_uninstall();
    relay_reset_errors();
    cancelled = false;
    short_chain = false;
    state = LoginState::Idle;
}

void login_failed() {
    relay_uninstall();
    state = LoginState::Idle;
}

bool login_short_chain() {
    return short_chain.load();
}

bool login_cancelled() {
    return cancelled.load();
}

void run_login_again(SystemMsgCallback callback, void* user_data) {
    timer_clear_all();
    messaging_hold(); // (after the timers: it arms the time-outs again)
    transaction_clear_all();
    std::string uid;
    std::string password;
    {
        std::lock_guard guard(model_lock());
        const UserRecord* user = user_record();
        uid = user->uid != nullptr ? user->uid : "";
        password = user->password != nullptr ? user->password : "";
    }
    start_login(uid.c_str(), password.c_str(), callback, user_data);
    OPENSSL_cleanse(password.data(), password.size());
}

extern "C" {

PL_API int pl_login(const char* uid, const char* password, SystemMsgCallback callback,
                    void* user_data) {
    LoginState idle = LoginState::Idle;
    if (!state.compare_exchange_strong(idle, LoginState::Running)) {
        core_log(LogLevel::Info, "login refused: one is running or done");
        return 0;
    }
    cancelled = false;
    short_chain = false; // a new login loads everything
    // What an earlier login that gave up still held fails now: nothing of it
    // goes out under this one.
    messaging_clear(true);
    ++attempt;
    relay_reset_errors();
    if (!start_login(uid, password, callback, user_data)) {
        state = LoginState::Idle;
        return 0;
    }
    return 1;
}

PL_API int ps_login(const char* uid, const char* password) {
    SyncWait wait{PL_LOGIN_AUTH_FAILED, PL_LOGIN_NETWORK_ERROR, PL_LOGIN_UNKNOWN_ERROR,
                  PL_LOGIN_BAD_ID,      PL_CONTACT_LIST_FAILED, PL_LOGIN_DONE};
    if (pl_login(uid, password, sync_wait_callback, wait.token()) == 0) {
        return 0;
    }
    return wait.wait(kSyncPolls) == PL_LOGIN_DONE ? 1 : 0;
}

PL_API int pl_relogin(SystemMsgCallback callback, void* user_data, const char* uid,
                      const char* password) {
    cancelled = false;
    short_chain = true;
    ++attempt;
    state = LoginState::Running;
    if (uid != nullptr || password != nullptr) {
        std::string stored_uid;
        std::string stored_password;
        {
            std::lock_guard guard(model_lock());
            const UserRecord* user = user_record();
            stored_uid = uid != nullptr ? uid : (user->uid != nullptr ? user->uid : "");
            stored_password =
                password != nullptr ? password : (user->password != nullptr ? user->password : "");
        }
        user_record_set_login(stored_uid.c_str(), stored_password.c_str());
        OPENSSL_cleanse(stored_password.data(), stored_password.size());
    }
    run_login_again(callback, user_data);
    return 1;
}

PL_API int pl_cancel_login(void) {
    cancelled = true;
    stop_attempt();
    relay_uninstall();
    state = LoginState::Idle;
    return pl_close_network();
}

PL_API void pl_loginout(void) {
    stop_attempt();
    unsubscribe_all_presence();
    send_deregister();
    // Give the network thread time to write both requests; the answer to
    // the deregistration (X 0) closes the connection. Done early once both
    // went out and the answer came.
    for (int waited = 0; waited < kLogoutWaitMs; waited += kSyncPollMs) {
        if (send_queue_length() == 0 &&
            __atomic_load_n(&user_record()->expires, __ATOMIC_ACQUIRE) == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSyncPollMs));
    }
    timer_clear_all();
    messaging_clear(true);
    inbound_clear();
    transaction_clear_all();
    presence_reset();
    // Nothing of this account reaches the next login: not its contacts,
    // not the short chain a relogin chose.
    user_record_retire();
    login_reset();
}

} // extern "C"

} // namespace pellio
