// Chat dialogs: one SIP-C call per contact or group, opened with an
// invitation ("I") and its SDP body, acknowledged ("A"), closed ("B"); the
// router of every message in a dialog's call; nudges. The table has its
// own lock, held only for each access, never while a callback runs or a
// request is built.
#pragma once

#include "pellio/pellio.h"
#include "sipc/sipc_message.h"

#include <optional>

namespace pellio {

enum class DialogState { None, Pending, Open };

struct PendingSend {
    int cseq;
    SystemMsgCallback callback;
    void* user_data;
    void* record; // the send record of a chat message; NULL for an invitation
};

// The state of a contact's dialog; its call id in *call when there is one.
DialogState dialog_state(int32_t contact, int* call = nullptr);
// Sends an invitation to a contact or group; 0 when it cannot be built.
int dialog_invite(int32_t id, SystemMsgCallback callback, void* user_data);
// Adds an open dialog, replacing any other of that contact.
void dialog_register(int32_t contact, int call);
void dialog_remove_by_contact(int32_t contact);
void dialog_remove_by_call(int call);
void dialog_add_pending(int call, const PendingSend& entry);
std::optional<PendingSend> dialog_find_pending(int call, int cseq);
// Logout: every dialog goes, and the nudges not yet answered.
void dialogs_clear();
// The connection is lost: every dialog goes; the nudges not yet answered
// wait to go again.
void dialogs_end();
// The login is back: the nudges whose answer was lost go again, the same.
void dialog_resend_nudges();

int dialog_router(SipcMessage* message, void* context);
// An "I" that no transaction claims: the contact opens a dialog with us.
void dialog_incoming_invite(SipcMessage* message);
// The SDP body of an invitation or of the answer to one.
char* dialog_sdp_body();

// Hands the engine and the contact model what the chat layer handles: "I"
// and "IN" outside any dialog, and contacts going offline. Once, at start.
void messaging_install();

} // namespace pellio
