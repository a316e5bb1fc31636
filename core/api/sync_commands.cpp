// The synchronous forms of the send, dialog and contact commands: each starts its
// asynchronous twin and waits for a final event.
#include "contacts/model.h"
#include "engine/sync_wait.h"
#include "messaging/dialogs.h"
#include "pellio/pellio.h"
#include "util/identifier.h"

#include <cstdlib>

namespace pellio {

namespace {

constexpr int kSendPolls = 3000;
constexpr int kShortPolls = 1500;

bool carries_send_record(int code) {
    switch (code) {
    case PL_SMS_SENT:
    case PL_SMS_FAILED:
    case PL_SMS_LIMITED:
    case PL_DIA_SEND_OK:
    case PL_DIA_SEND_FAIL:
    case PL_QUN_DIA_SEND_OK:
    case PL_QUN_DIA_SEND_FAIL:
    case PL_QUN_SMS_SENT:
    case PL_QUN_SMS_FAILED:
    case PL_QUN_SMS_LIMITED:
        return true;
    default:
        return false; // a time-out keeps its record for the late result
    }
}

// The caller of a synchronous send never sees the record: the final result
// releases it, also when it comes after the wait gave up.
void send_callback(int code, intptr_t wparam, intptr_t lparam, void* token) {
    sync_wait_callback(code, wparam, lparam, token);
    if (carries_send_record(code)) {
        pl_destroy_msg(reinterpret_cast<Msg*>(wparam));
    }
}

// The text of a buddy-list or local-name event belongs to the receiver.
void text_callback(int code, intptr_t wparam, intptr_t lparam, void* token) {
    sync_wait_callback(code, wparam, lparam, token);
    switch (code) {
    case PL_BUDDYLIST_DELETED:
    case PL_BUDDYLIST_DELETE_FAILED:
    case PL_BUDDYLIST_NAME_SET:
    case PL_BUDDYLIST_NAME_SET_FAILED:
    case PL_LOCAL_NAME_SET:
    case PL_LOCAL_NAME_SET_FAILED:
        free(reinterpret_cast<char*>(wparam));
        break;
    default:
        break;
    }
}

// Starts the command with text_callback and waits for success or failure.
template <typename Start> int wait_for_text_event(int success, int failure, Start start) {
    SyncWait wait{success, failure};
    if (start(wait.token()) == 0) {
        return 0;
    }
    return wait.wait(kShortPolls) == success ? 1 : 0;
}

template <typename Start> int wait_for_sms(Start start) {
    SyncWait wait{PL_SMS_SENT, PL_SMS_FAILED, PL_SMS_TIMEOUT};
    if (start(wait.token()) == 0) {
        return 0;
    }
    return wait.wait(kSendPolls) == PL_SMS_SENT ? 1 : 0;
}

} // namespace

extern "C" {

PL_API int ps_send_sms(int32_t id, const char* text) {
    return wait_for_sms([&](void* token) { return pl_send_sms(id, text, send_callback, token); });
}

PL_API int ps_send_sms_to_self(const char* text) {
    return wait_for_sms(
        [&](void* token) { return pl_send_sms_to_self(text, send_callback, token); });
}

PL_API int ps_send_sms_by_mobile_no(const char* mobile_no, const char* text) {
    return wait_for_sms([&](void* token) {
        return pl_send_sms_by_mobile_no(mobile_no, text, send_callback, token);
    });
}

PL_API int ps_dialog_send(int32_t id, const char* text) {
    if (id == 0 || text == nullptr) {
        return 0;
    }
    SyncWait wait{PL_DIA_SEND_OK, PL_DIA_SEND_FAIL, PL_DIA_SEND_TIMEOUT};
    if (pl_dialog_send(id, text, send_callback, wait.token()) == 0) {
        return 0;
    }
    return wait.wait(kSendPolls) == PL_DIA_SEND_OK ? 1 : 0;
}

PL_API int ps_delete_buddylist(int32_t id) {
    return wait_for_text_event(PL_BUDDYLIST_DELETED, PL_BUDDYLIST_DELETE_FAILED, [&](void* token) {
        return pl_delete_buddylist(id, text_callback, token);
    });
}

PL_API int ps_rename_buddylist(int32_t id, const char* name) {
    return wait_for_text_event(
        PL_BUDDYLIST_NAME_SET, PL_BUDDYLIST_NAME_SET_FAILED,
        [&](void* token) { return pl_rename_buddylist(id, name, text_callback, token); });
}

PL_API int ps_set_buddyinfo(int32_t id, const char* local_name) {
    // The own entry's nickname has events of its own; an unknown contact has none.
    if (pl_get_account_by_id(id) == nullptr || model_is_own_id(id)) {
        return 0;
    }
    return wait_for_text_event(PL_LOCAL_NAME_SET, PL_LOCAL_NAME_SET_FAILED, [&](void* token) {
        return pl_set_buddyinfo(id, local_name, text_callback, token);
    });
}

PL_API int ps_begin_dialog(int32_t id) {
    if (id == 0) {
        return 0;
    }
    if (!is_sid_id(id) || dialog_state(id) != DialogState::None) {
        return 1;
    }
    SyncWait wait{PL_DIALOG_READY, PL_DIALOG_FAILED};
    if (pl_begin_dialog(id, sync_wait_callback, wait.token()) == 0) {
        return 0;
    }
    return wait.wait(kShortPolls) == PL_DIALOG_READY ? 1 : 0;
}

} // extern "C"

} // namespace pellio
