// Presence: the SUB requests for contacts, the handler of the presence
// dialog, and the notifications that keep the model current.
#pragma once

#include "pellio/pellio.h"
#include "sipc/sipc_message.h"

namespace pellio {

int presence_value_to_state(int value);
const char* state_to_presence_value(int state);

// SUB for every buddy; the callback receives 12 once the service answered
// (at once when there is nobody to subscribe).
void subscribe_all_presence(SystemMsgCallback callback, void* user_data);
void unsubscribe_all_presence();
void subscribe_presence(const Account* account);
void unsubscribe_presence(const Account* account);
int handle_pre(SipcMessage* message, void* context);
void xml_paser_presence(const char* body);
// The call id of the presence dialog, 0 before the first subscription.
int presence_call_id();
// Logout and pl_terminate: the presence dialog is over; the next
// subscription opens a new one.
void presence_reset();

// Called for every contact that a notification reports offline, after the
// model changed and with no lock held (the chat layer closes its dialog).
using ContactOfflineHook = void (*)(int32_t contact);
bool presence_add_offline_hook(ContactOfflineHook hook);

} // namespace pellio
