// The login: a chain of requests, each started by the event of the one
// before, driven by the relay; the task that begins it on the timer thread;
// the timers that keep a finished login alive.
#pragma once

#include "pellio/pellio.h"

namespace pellio {

// One login at a time: pl_login starts one only when none runs and none
// has finished (logout, cancel or a final failure makes room again).
enum class LoginState { Idle, Running, Done };
LoginState login_state();
void login_set_state(LoginState state);
// The outcomes after which the login no longer runs.
bool login_final_failure(int code);
// A final failure is about to be told: the login ends and its relay stops
// seeing the system events.
void login_failed();

// pl_terminate: nothing of this run's login stays for the next pl_init.
void login_reset();

// Set by pl_relogin and never cleared: every later login takes the short chain.
bool login_short_chain();
bool login_cancelled();

// Puts the relay in front of the system callback, reporting the login's
// progress to the function given to pl_login.
void relay_install(SystemMsgCallback callback, void* user_data);
void relay_uninstall();
// The relay as an event function, and the record to pass with it.
void login_relay(int code, intptr_t wparam, intptr_t lparam, void* relay);
void* relay_record();
// Clears timers, dialogs and transactions, then logs in again with the stored credentials.
void run_login_again(SystemMsgCallback callback, void* user_data);
// A new login resets the counter of connection losses.
void relay_reset_errors();

} // namespace pellio
