// The login: a chain of requests, each started by the event of the one
// before, driven by the relay; the task that begins it on the timer thread;
// the timers that keep a finished login alive.
#pragma once

#include "pellio/pellio.h"

namespace pellio {

// Timer keys of the login and of the timers a finished login starts.
constexpr int kLoginTimerGroup = 1;
constexpr int kLoginTaskKey = 1; // the login task, later the keep-alive
constexpr int kScoreTimerKey = 3;
constexpr int kOfflineMessagesTimerKey = 5;
constexpr int kScheduleSmsTimerKey = 6;

// Set by pl_relogin and never cleared: every later login takes the short chain.
bool login_short_chain();
bool login_cancelled();

// Makes the relay the system callback, reporting to the application's function.
void relay_install(SystemMsgCallback callback, void* user_data);
// The relay as an event function, and the record to pass with it.
void login_relay(int code, intptr_t wparam, intptr_t lparam, void* relay);
void* relay_record();
// Clears timers, dialogs and transactions, then logs in again with the stored credentials.
void run_login_again(SystemMsgCallback callback, void* user_data);
// A new login resets the counter of connection losses.
void relay_reset_errors();

} // namespace pellio
