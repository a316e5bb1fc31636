#include "messaging/send_results.h"

#include "engine/send_queue.h"
#include "sipc/sipc_codec.h"
#include "timer/timer_service.h"
#include "util/log.h"
#include "util/text.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pellio {

namespace {

static_assert(sizeof(intptr_t) >= 8, "a timer's user data holds a call id and a CSeq");

struct PendingResult {
    SendKind kind;
    bool group;
    int32_t receiver;
    EventTarget target;
    Msg* record;
    bool timed_out;
    // What goes out again, as it was, when the connection is back.
    std::shared_ptr<SipcMessage> request;
    ResendHook on_resend;
    uint64_t order; // the order the texts were handed in
    int64_t due;    // the tick its time-out fires at
    bool held;      // waiting for the login to come back
};

using Key = std::pair<int, int>; // call id, CSeq

std::mutex table_lock; // the table, the lendings and the fields below
uint64_t last_order = 0;
bool holding = false; // between a lost connection and the login back
std::map<Key, PendingResult>& table() {
    static std::map<Key, PendingResult> pending;
    return pending;
}

// A record a time-out event lends to its receiver while the callback runs.
// Dropped meanwhile (pl_terminate from that callback), it is freed after.
struct Lending {
    Msg* record;
    bool dropped;
};
std::vector<Lending>& lendings() {
    static std::vector<Lending> lent;
    return lent;
}

// Frees a dropped record now, or when the callback it is lent to returns.
void drop_record(Msg* record) {
    {
        std::lock_guard guard(table_lock);
        for (Lending& lending : lendings()) {
            if (lending.record == record) {
                lending.dropped = true;
                return;
            }
        }
    }
    pl_destroy_msg(record);
}

int result_code(SendKind kind, bool group, SendOutcome outcome) {
    if (kind == SendKind::Sms) {
        switch (outcome) {
        case SendOutcome::Sent:
            return group ? PL_QUN_SMS_SENT : PL_SMS_SENT;
        case SendOutcome::Failed:
            return group ? PL_QUN_SMS_FAILED : PL_SMS_FAILED;
        case SendOutcome::TimedOut:
            return group ? PL_QUN_SMS_TIMEOUT : PL_SMS_TIMEOUT;
        case SendOutcome::Limited:
            return group ? PL_QUN_SMS_LIMITED : PL_SMS_LIMITED;
        }
    }
    // Chat has no code of its own for Limited, so it is reported as a plain failure.
    switch (outcome) {
    case SendOutcome::Sent:
        return group ? PL_QUN_DIA_SEND_OK : PL_DIA_SEND_OK;
    case SendOutcome::TimedOut:
        return group ? PL_QUN_DIA_SEND_TIMEOUT : PL_DIA_SEND_TIMEOUT;
    case SendOutcome::Failed:
    case SendOutcome::Limited:
        break;
    }
    return group ? PL_QUN_DIA_SEND_FAIL : PL_DIA_SEND_FAIL;
}

// Hands the record over with the event. A final result nobody receives
// frees it; after a time-out the record stays with its pending send.
void report(const PendingResult& result, SendOutcome outcome) {
    const int code = result_code(result.kind, result.group, outcome);
    const bool received = deliver_event(EventTo::Call, &result.target, code,
                                        reinterpret_cast<intptr_t>(result.record), result.receiver);
    if (!received && outcome != SendOutcome::TimedOut) {
        drop_record(result.record); // (it may be lent to a time-out's callback still)
    }
}

// The call id fills the upper 32 bits and the CSeq the lower: call 5 with CSeq 3 gives 5 *
// 4294967296 + 3 = 21474836483. Both go through uint32_t first, or a negative CSeq would be
// sign-extended over the call id.
void* pack(int call, int cseq) {
    const auto packed =
        (static_cast<uint64_t>(static_cast<uint32_t>(call)) << 32) | static_cast<uint32_t>(cseq);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(packed));
}

Key unpack(void* data) {
    const auto packed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
    return {static_cast<int>(static_cast<uint32_t>(packed >> 32)),
            static_cast<int>(static_cast<uint32_t>(packed))};
}

// Built from the same packed value as the timer's user data, so the key can be made again from
// call and CSeq whenever the timer has to be removed.
TimerKey timeout_key(int call, int cseq) {
    return {TimerKind::SendTimeout,
            static_cast<int64_t>(reinterpret_cast<uintptr_t>(pack(call, cseq)))};
}

// Tells the send's receiver that it is overdue, the record lent for the
// call: freed after it when the callback dropped it (by stopping the core).
void report_overdue(const PendingResult& result) {
    report(result, SendOutcome::TimedOut);
    bool dropped = false;
    {
        std::lock_guard guard(table_lock);
        auto& lent = lendings();
        const auto at = std::find_if(lent.begin(), lent.end(),
                                     [&](const Lending& l) { return l.record == result.record; });
        if (at != lent.end()) {
            dropped = at->dropped;
            lent.erase(at);
        }
    }
    if (dropped) {
        pl_destroy_msg(result.record);
    }
}

// Timer thread: the send's reply is overdue. The record stays for the late
// result; a text still waiting for the login to come back failed.
int time_out(void* data) {
    PendingResult copy{};
    bool gave_up = false;
    {
        std::lock_guard guard(table_lock);
        const auto found = table().find(unpack(data));
        if (found == table().end() || found->second.timed_out) {
            return 0;
        }
        copy = found->second;
        if (copy.held) {
            table().erase(found); // the login did not come back in time
            gave_up = true;
        } else {
            found->second.timed_out = true;
            lendings().push_back({copy.record, false});
        }
    }
    // The receiver's callback may stop the core, which takes the timer
    // table's lock after its own: it runs without the table's lock.
    timer_table_leave();
    if (gave_up) {
        report(copy, SendOutcome::Failed);
    } else {
        report_overdue(copy);
    }
    timer_table_enter();
    return 0;
}

// Takes the entries that match out of the table, then reports them failed.
template <typename Match> void fail_where(Match match, bool report_them) {
    std::vector<std::pair<Key, PendingResult>> taken;
    {
        std::lock_guard guard(table_lock);
        for (auto at = table().begin(); at != table().end();) {
            if (match(at->first, at->second)) {
                taken.emplace_back(*at);
                at = table().erase(at);
            } else {
                ++at;
            }
        }
    }
    for (const auto& [key, result] : taken) {
        timer_remove(timeout_key(key.first, key.second));
        if (report_them) {
            report(result, SendOutcome::Failed);
        } else {
            drop_record(result.record);
        }
    }
}

} // namespace

Msg* send_record_new(int32_t receiver, const char* text) {
    auto* record = static_cast<Msg*>(calloc(1, sizeof(Msg)));
    if (record != nullptr) {
        // The sender field holds the receiver here: the other party, as in an inbound record.
        record->sender = receiver;
        record->text = text_dup(text);
    }
    return record;
}

bool send_pending_add(int call, int cseq, SendKind kind, int32_t receiver,
                      const EventTarget& target, Msg* record, const SipcMessage* request,
                      ResendHook on_resend, bool* held) {
    if (record == nullptr) {
        return false;
    }
    // Armed first: a reply may come as soon as the entry is in the table.
    timer_remove(timeout_key(call, cseq));
    const int64_t due = timer_ticks() + kSendTimeoutTicks;
    if (!timer_add(timeout_key(call, cseq), kSendTimeoutTicks, time_out, pack(call, cseq))) {
        core_log(LogLevel::Warn, "send in call %d refused: no time-out can be armed", call);
        pl_destroy_msg(record);
        return false;
    }
    const bool group = pl_is_qun_by_id(receiver) != 0;
    std::shared_ptr<SipcMessage> copy;
    if (request != nullptr) {
        copy.reset(sipc_copy(request), sipc_free);
    }
    PendingResult replaced{};
    bool had_one = false;
    {
        std::lock_guard guard(table_lock);
        // Handed in while the login is coming back: it goes when it is back
        // (decided here, in one step with the relogin's end).
        const bool waits = held != nullptr && holding && copy != nullptr;
        if (held != nullptr) {
            *held = waits;
        }
        const PendingResult entry{kind, group,     receiver,     target, record, false,
                                  copy, on_resend, ++last_order, due,    waits};
        auto [at, added] = table().try_emplace(Key{call, cseq}, entry);
        if (!added) {
            // The key came back (a call id reused by the other side): the older send failed.
            replaced = at->second;
            had_one = true;
            at->second = entry;
        }
    }
    if (had_one) {
        report(replaced, SendOutcome::Failed);
    }
    return true;
}

void send_pending_withdraw(int call, int cseq) {
    Msg* record = nullptr;
    {
        std::lock_guard guard(table_lock);
        const auto found = table().find(Key{call, cseq});
        if (found == table().end()) {
            return;
        }
        record = found->second.record;
        table().erase(found);
    }
    timer_remove(timeout_key(call, cseq));
    drop_record(record);
}

// False means that no send waits under this key, as with a second reply to the same request. An
// entry that has timed out is still found.
bool send_pending_finish(int call, int cseq, SendOutcome outcome) {
    PendingResult result{};
    {
        std::lock_guard guard(table_lock);
        const auto found = table().find(Key{call, cseq});
        if (found == table().end()) {
            return false;
        }
        result = found->second;
        table().erase(found);
    }
    timer_remove(timeout_key(call, cseq));
    report(result, outcome);
    return true;
}

void send_pending_fail_call(int call) {
    // A text waiting to go again is not the call's any more.
    fail_where(
        [call](const Key& key, const PendingResult& p) { return key.first == call && !p.held; },
        true);
}

void send_pending_fail_all() {
    {
        std::lock_guard guard(table_lock);
        holding = false;
    }
    fail_where([](const Key&, const PendingResult&) { return true; }, true);
}

void send_pending_drop_all() {
    {
        std::lock_guard guard(table_lock);
        holding = false;
    }
    fail_where([](const Key&, const PendingResult&) { return true; }, false);
}

void send_pending_hold_all() {
    std::vector<std::pair<Key, int64_t>> rearm;
    std::vector<std::pair<Key, PendingResult>> cannot;
    {
        std::lock_guard guard(table_lock);
        holding = true;
        for (auto at = table().begin(); at != table().end();) {
            PendingResult& pending = at->second;
            // Nothing to send again, or past its time-out already (a repeat
            // that late could find the service forgot the first): failed.
            if (pending.request == nullptr || pending.timed_out) {
                cannot.emplace_back(*at);
                at = table().erase(at);
                continue;
            }
            pending.held = true;
            rearm.emplace_back(at->first, pending.due);
            ++at;
        }
    }
    // The time-outs keep running across the relogin (every timer was cleared).
    const int64_t now = timer_ticks();
    for (const auto& [key, due] : rearm) {
        const int left = static_cast<int>(std::max<int64_t>(1, due - now));
        timer_remove(timeout_key(key.first, key.second));
        if (!timer_add(timeout_key(key.first, key.second), left, time_out,
                       pack(key.first, key.second))) {
            send_pending_finish(key.first, key.second, SendOutcome::Failed);
        }
    }
    for (const auto& [key, result] : cannot) {
        timer_remove(timeout_key(key.first, key.second));
        report(result, SendOutcome::Failed);
    }
}

bool send_pending_holding() {
    std::lock_guard guard(table_lock);
    return holding;
}

void send_pending_resend_held() {
    std::vector<std::pair<Key, PendingResult>> again;
    {
        std::lock_guard guard(table_lock);
        holding = false;
        for (auto& [key, pending] : table()) {
            if (pending.held) {
                pending.held = false;
                again.emplace_back(key, pending);
            }
        }
    }
    std::sort(again.begin(), again.end(),
              [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    // The same request as before, call id and CSeq too: a service that
    // accepted it already answers without delivering it twice.
    for (const auto& [key, pending] : again) {
        if (pending.on_resend != nullptr) {
            pending.on_resend(pending.request.get());
        }
        if (sipc_send(pending.request.get()) == 0) {
            send_pending_finish(key.first, key.second, SendOutcome::Failed);
        }
    }
}

void send_report_now(SendKind kind, int32_t receiver, const EventTarget& target, const char* text,
                     SendOutcome outcome) {
    report(PendingResult{kind, pl_is_qun_by_id(receiver) != 0, receiver, target,
                         send_record_new(receiver, text), false, nullptr, nullptr, 0, 0, false},
           outcome);
}

} // namespace pellio
