// The outcome of every text handed to the core: one result event per send
// (sent, failed, limited or timed out; after a time-out the late result
// delivers the same record again). Pending sends are keyed by call id and
// CSeq; the table has its own lock, never held while an event is delivered
// or a timer is touched.
#pragma once

#include "engine/events.h"
#include "pellio/pellio.h"
#include "sipc/sipc_message.h"

#include <cstdint>

namespace pellio {

enum class SendKind { Sms, Chat };
enum class SendOutcome { Sent, Failed, TimedOut, Limited };

// 30 s: the time a send waits for its reply before its time-out event.
constexpr int kSendTimeoutTicks = 3000;

// The record that travels with the result: receiver and a copy of the text.
Msg* send_record_new(int32_t receiver, const char* text);

// Called with the request just before it goes out again (an SMS registers
// its transaction for the answer).
using ResendHook = void (*)(SipcMessage* request);

// Registers a send waiting for its reply and arms its time-out. The record
// is the table's until its final result hands it to the receiver. False,
// the record freed and nothing reported, when no time-out can be armed:
// the caller refuses the send, which must not go out untracked. With its
// request, a send whose answer a lost connection took goes out again, the
// same, once the login is back. Given `held`, a send handed in while the
// login is coming back waits for it the same way (*held true: the caller
// does not send it now).
bool send_pending_add(int call, int cseq, SendKind kind, int32_t receiver,
                      const EventTarget& target, Msg* record, const SipcMessage* request = nullptr,
                      ResendHook on_resend = nullptr, bool* held = nullptr);
// Takes back a send whose request could not be written: its time-out and
// record go, nothing is reported (the caller refuses the send).
void send_pending_withdraw(int call, int cseq);
// The final result of the send (call, cseq): its time-out goes, the event is
// delivered. False when no send with that key is waiting.
bool send_pending_finish(int call, int cseq, SendOutcome outcome);
// Every send still waiting in the call failed: its dialog or transaction
// went (a send waiting to go again is not the call's any more).
void send_pending_fail_call(int call);
// Logout: every waiting send failed.
void send_pending_fail_all();
// The connection is lost and the login comes back: every waiting send with
// its request waits for it (its time-out still running; when it fires first
// the send failed); one without fails now.
void send_pending_hold_all();
// Between send_pending_hold_all and the login back.
bool send_pending_holding();
// The login is back: what waits goes out again, in the order it was handed in.
void send_pending_resend_held();
// pl_terminate: the records are freed, nothing is reported.
void send_pending_drop_all();
// A send that ends before any request went out (its text could not be sent).
void send_report_now(SendKind kind, int32_t receiver, const EventTarget& target, const char* text,
                     SendOutcome outcome);

} // namespace pellio
