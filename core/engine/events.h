// Delivery of events to the application. An event goes to one receiver,
// chosen by its kind: the outcome of a command goes to the command's own
// callback (or, for most outcomes, the system callback when the command was
// given none); an unsolicited happening goes to the system callback.
// Receivers are called with no core lock held.
#pragma once

#include "pellio/pellio.h"

#include <cstdint>

namespace pellio {

// The callback a command was given, kept in its request context.
struct EventTarget {
    SystemMsgCallback callback;
    void* user_data;
};

enum class EventTo {
    Call,     // the command's callback, else the system callback, else dropped
    CallOnly, // the command's callback, else dropped
    System,   // the system callback, else dropped
};

// While pl_terminate runs nothing is delivered, and a batch of events that
// was being delivered when it began delivers no more: an application that
// stopped the core, from a callback too, hears nothing after.
void events_close();
void events_open();
// Changes with every events_close: a batch stops when it changed.
uint64_t events_generation();

// Returns true when a receiver was called.
bool deliver_event(EventTo to, const EventTarget* call, int code, intptr_t wparam, intptr_t lparam);

// The usual two: a command's outcome, and an unsolicited happening.
inline bool emit_event(const EventTarget* call, int code, intptr_t wparam, intptr_t lparam) {
    return deliver_event(EventTo::Call, call, code, wparam, lparam);
}
inline bool emit_system_event(int code, intptr_t wparam, intptr_t lparam) {
    return deliver_event(EventTo::System, nullptr, code, wparam, lparam);
}

// The application's system callback slot, read at the moment of delivery.
void set_system_callback(SystemMsgCallback callback, void* user_data);
EventTarget system_callback();
bool system_callback_installed();

// While a login runs its relay sees every event bound for the system
// callback first. It consumes the login's own and hands the rest on with
// deliver_to_application, so the application's callback is never replaced.
// The result tells whether a receiver took the event.
using SystemInterceptor = bool (*)(int code, intptr_t wparam, intptr_t lparam);
void set_system_interceptor(SystemInterceptor interceptor);
bool deliver_to_application(int code, intptr_t wparam, intptr_t lparam);

// "PL_LOGIN_DONE" for 14; "PL_UNKNOWN" for a code without a name.
const char* event_name(int code);

} // namespace pellio
