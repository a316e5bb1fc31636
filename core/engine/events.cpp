#include "engine/events.h"

#include <atomic>
#include <mutex>

namespace pellio {

namespace {

std::mutex slot_lock;
EventTarget slot{nullptr, nullptr};
SystemInterceptor interceptor = nullptr; // guarded by slot_lock too
std::atomic<bool> closed{false};
std::atomic<uint64_t> generation{0};

struct NamedCode {
    int code;
    const char* name;
};

// The # operator takes the argument's spelling unexpanded, so PELLIO_NAMED(PL_LOGIN_DONE) becomes
// the constant's value paired with the text "PL_LOGIN_DONE".
#define PELLIO_NAMED(code)                                                                         \
    { code, #code }
constexpr NamedCode kNames[] = {
    PELLIO_NAMED(PL_LOGIN_CONNECTING),
    PELLIO_NAMED(PL_LOGIN_AUTHENTICATING),
    PELLIO_NAMED(PL_REGISTERED),
    PELLIO_NAMED(PL_LOGIN_AUTH_FAILED),
    PELLIO_NAMED(PL_LOGIN_NETWORK_ERROR),
    PELLIO_NAMED(PL_LOGIN_UNKNOWN_ERROR),
    PELLIO_NAMED(PL_LOGIN_BAD_ID),
    PELLIO_NAMED(PL_LOGIN_LOADING_CONTACTS),
    PELLIO_NAMED(PL_CONTACT_LIST_LOADED),
    PELLIO_NAMED(PL_CONTACT_LIST_FAILED),
    PELLIO_NAMED(PL_LOGIN_LOADING_CONTACT_INFO),
    PELLIO_NAMED(PL_PRESENCE_SUBSCRIBED),
    PELLIO_NAMED(PL_LOGIN_DONE),
    PELLIO_NAMED(PL_QUN_LIST_LOADED),
    PELLIO_NAMED(PL_QUN_LIST_FAILED),
    PELLIO_NAMED(PL_QUN_SUBSCRIBED),
    PELLIO_NAMED(PL_REREGISTER_REQUIRED),
    PELLIO_NAMED(PL_MESSAGE_ARRIVED),
    PELLIO_NAMED(PL_QUN_MESSAGE_ARRIVED),
    PELLIO_NAMED(PL_NUDGE_ARRIVED),
    PELLIO_NAMED(PL_SMS_SENT),
    PELLIO_NAMED(PL_SMS_FAILED),
    PELLIO_NAMED(PL_SMS_TIMEOUT),
    PELLIO_NAMED(PL_SMS_LIMITED),
    PELLIO_NAMED(PL_DIALOG_TRYING),
    PELLIO_NAMED(PL_DIALOG_READY),
    PELLIO_NAMED(PL_DIALOG_FAILED),
    PELLIO_NAMED(PL_DIA_SEND_OK),
    PELLIO_NAMED(PL_DIA_SEND_FAIL),
    PELLIO_NAMED(PL_DIA_SEND_TIMEOUT),
    PELLIO_NAMED(PL_FILE_OFFERED),
    PELLIO_NAMED(PL_DIALOG_INVITED),
    PELLIO_NAMED(PL_QUN_DIA_SEND_OK),
    PELLIO_NAMED(PL_QUN_DIA_SEND_TIMEOUT),
    PELLIO_NAMED(PL_QUN_DIA_SEND_FAIL),
    PELLIO_NAMED(PL_QUN_SMS_SENT),
    PELLIO_NAMED(PL_QUN_SMS_TIMEOUT),
    PELLIO_NAMED(PL_QUN_SMS_FAILED),
    PELLIO_NAMED(PL_QUN_SMS_LIMITED),
    PELLIO_NAMED(PL_SCHEDULE_SMS_SET_FAILED),
    PELLIO_NAMED(PL_SCHEDULE_SMS_SET),
    PELLIO_NAMED(PL_SCHEDULE_SMS_DELETE_FAILED),
    PELLIO_NAMED(PL_SCHEDULE_SMS_DELETED),
    PELLIO_NAMED(PL_SCHEDULE_SMS_LIST_LOADED),
    PELLIO_NAMED(PL_SCHEDULE_SMS_LIST_FAILED),
    PELLIO_NAMED(PL_CONNECTION_LOST),
    PELLIO_NAMED(PL_LOGGED_IN_ELSEWHERE),
    PELLIO_NAMED(PL_STATE_SET),
    PELLIO_NAMED(PL_STATE_SET_FAILED),
    PELLIO_NAMED(PL_STATE_SET_TIMEOUT),
    PELLIO_NAMED(PL_IMPRESA_SET),
    PELLIO_NAMED(PL_IMPRESA_SET_FAILED),
    PELLIO_NAMED(PL_NICKNAME_SET),
    PELLIO_NAMED(PL_NICKNAME_SET_FAILED),
    PELLIO_NAMED(PL_REFUSE_SMS_SET),
    PELLIO_NAMED(PL_REFUSE_SMS_SET_FAILED),
    PELLIO_NAMED(PL_STATE_ONLINE),
    PELLIO_NAMED(PL_STATE_BUSY),
    PELLIO_NAMED(PL_STATE_OFFLINE),
    PELLIO_NAMED(PL_STATE_AWAY),
    PELLIO_NAMED(PL_STATE_850),
    PELLIO_NAMED(PL_STATE_500),
    PELLIO_NAMED(PL_STATE_150),
    PELLIO_NAMED(PL_STATE_100),
    PELLIO_NAMED(PL_BUDDY_SMS_DAYS),
    PELLIO_NAMED(PL_BUDDY_CHANGED),
    PELLIO_NAMED(PL_BUDDYLIST_ADDED),
    PELLIO_NAMED(PL_BUDDYLIST_ADD_FAILED),
    PELLIO_NAMED(PL_BUDDYLIST_DELETED),
    PELLIO_NAMED(PL_BUDDYLIST_DELETE_FAILED),
    PELLIO_NAMED(PL_BUDDYLIST_NAME_SET),
    PELLIO_NAMED(PL_BUDDYLIST_NAME_SET_FAILED),
    PELLIO_NAMED(PL_LOCAL_NAME_SET),
    PELLIO_NAMED(PL_LOCAL_NAME_SET_FAILED),
    PELLIO_NAMED(PL_ADD_BUDDY_REQUEST),
    PELLIO_NAMED(PL_BUDDY_ADDED),
    PELLIO_NAMED(PL_BLACKLIST_ADDED),
    PELLIO_NAMED(PL_BLACKLIST_ADD_FAILED),
    PELLIO_NAMED(PL_BLACKLIST_REMOVED),
    PELLIO_NAMED(PL_BLACKLIST_REMOVE_FAILED),
    PELLIO_NAMED(PL_BUDDY_DELETED),
    PELLIO_NAMED(PL_BUDDY_DELETE_FAILED),
    PELLIO_NAMED(PL_BUDDY_MOVED),
    PELLIO_NAMED(PL_BUDDY_MOVE_FAILED),
};
#undef PELLIO_NAMED

} // namespace

// A delivery on another thread may have copied the old pair just before the change and call it
// after this returns, so the old user_data must outlive that call.
void set_system_callback(SystemMsgCallback callback, void* user_data) {
    std::lock_guard guard(slot_lock);
    slot = EventTarget{callback, user_data};
}

EventTarget system_callback() {
    std::lock_guard guard(slot_lock);
    return slot;
}

// The answer holds only for the moment of the call, since another thread may replace the callback
// right after it.
bool system_callback_installed() {
    return system_callback().callback != nullptr;
}

// Passing null removes the interceptor, and later system events go straight to the application.
void set_system_interceptor(SystemInterceptor replacement) {
    std::lock_guard guard(slot_lock);
    interceptor = replacement;
}

void events_close() {
    generation.fetch_add(1, std::memory_order_acq_rel);
    closed.store(true, std::memory_order_release);
}

uint64_t events_generation() {
    return generation.load(std::memory_order_acquire);
}

void events_open() {
    closed.store(false, std::memory_order_release);
}

bool deliver_to_application(int code, intptr_t wparam, intptr_t lparam) {
    const EventTarget receiver = system_callback();
    if (receiver.callback == nullptr || closed.load(std::memory_order_acquire)) {
        return false;
    }
    receiver.callback(code, wparam, lparam, receiver.user_data);
    return true;
}

bool deliver_event(EventTo to, const EventTarget* call, int code, intptr_t wparam,
                   intptr_t lparam) {
    if (closed.load(std::memory_order_acquire)) {
        return false;
    }
    EventTarget receiver{nullptr, nullptr};
    if (to != EventTo::System && call != nullptr && call->callback != nullptr) {
        receiver = *call;
    } else if (to != EventTo::CallOnly) {
        SystemInterceptor first = nullptr;
        {
            std::lock_guard guard(slot_lock);
            first = interceptor;
        }
        return first != nullptr ? first(code, wparam, lparam)
                                : deliver_to_application(code, wparam, lparam);
    }
    if (receiver.callback == nullptr) {
        return false;
    }
    receiver.callback(code, wparam, lparam, receiver.user_data);
    return true;
}

// Searches the table from the front, so the first entry would win if two constants had the same
// value. The result is a string literal, and the caller must not free it.
const char* event_name(int code) {
    for (const NamedCode& entry : kNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "PL_UNKNOWN";
}

extern "C" PL_API void pl_set_system_msg_cb(SystemMsgCallback callback, void* user_data) {
    set_system_callback(callback, user_data);
}

} // namespace pellio
