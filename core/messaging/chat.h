// Chat messages: inside the contact's dialog, as a stored message for an
// offline contact (or a group without a dialog), or delayed until the
// dialog an online contact is being invited to opens.
#pragma once

#include "sipc/sipc_message.h"

#include <cstdint>

namespace pellio {

// The long-SMS flag (pl_set_longsms): also marks stored chat messages.
bool long_sms_enabled();

// Dialog router: an "M" in the dialog's call, the reply to one of our chat
// messages or an incoming message. Contact 0: the dialog has gone.
void chat_message_in_dialog(SipcMessage* message, int32_t contact);
// A dialog with the contact is open: the texts waiting for it go now, in
// the order they were given (not one by one at their timers' next firing).
void chat_dialog_opened(int32_t contact);
// The login is done again: texts given while it ran go on at once.
void chat_login_resumed();

// Logout and relogin: every dialog goes and every text still waiting for
// its result failed. With report false (pl_terminate) the texts are
// dropped without an event.
void messaging_clear(bool report);
// The connection is lost and the login comes back: dialogs end, but the
// texts waiting for one and those whose answer was lost wait for the login
// (and then go, in their order) within their time-outs.
void messaging_hold();

} // namespace pellio
