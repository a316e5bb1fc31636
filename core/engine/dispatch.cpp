#include "engine/dispatch.h"

#include "api/events.h"
#include "engine/platform_ops.h"
#include "engine/transactions.h"
#include "messaging/dialogs.h"
#include "sipc/sipc_codec.h"
#include "util/identifier.h"
#include "util/log.h"
#include "util/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kNudgeBody[] = "<is-composing><state>nudge</state></is-composing>";

// The 200 to an "N" goes out directly, ahead of anything queued.
void answer_notify(const SipcMessage* request) {
    SipcMessage* answer = sipc_new();
    if (answer == nullptr) {
        return;
    }
    char value[32];
    sipc_set_status(answer, 200);
    snprintf(value, sizeof value, "%d", request->call_id);
    sipc_add_header(answer, "I", value);
    snprintf(value, sizeof value, "%d N", request->cseq);
    sipc_add_header(answer, "Q", value);
    if (char* text = sipc_serialize(answer); text != nullptr) {
        ops_send(text, static_cast<int>(strlen(text)));
        free(text);
    }
    sipc_free(answer);
}

} // namespace

void unsolicited_dispatch(SipcMessage* message) {
    if (text_casecmp(message->method, "IN") == 0) {
        if (text_casecmp(message->body, kNudgeBody) == 0) {
            emit_system_event(PL_NUDGE_ARRIVED, 0, uri_to_id(sipc_get_header(message, "F")));
        }
        return;
    }
    if (message->status == 0 && text_casecmp(message->method, "I") == 0) {
        dialog_incoming_invite(message);
        return;
    }
    // Inbound messages are handled once messaging exists; everything else
    // (unsolicited BN, stray responses) is dropped unanswered.
    core_log(LogLevel::Debug, "unclaimed %s on call %d dropped", message->method, message->call_id);
}

void engine_route_message(SipcMessage* message) {
    if (message->method == nullptr) {
        core_log(LogLevel::Debug, "message without method on call %d dropped", message->call_id);
        return;
    }
    if (text_casecmp(message->method, "N") == 0) {
        answer_notify(message);
    }
    if (!transaction_dispatch(message)) {
        unsolicited_dispatch(message);
    }
}
