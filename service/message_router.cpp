/*
 * Takes the requests of connected clients and passes them to other users' connections, to the
 * members of a group, to a bot, or into the store when the receiver cannot take them now. route
 * picks the handler by method; a relayed request leaves an Expectation in expected_, and its
 * answer, its timer, its replacement or the closing of the connection later runs the callback that
 * finishes the exchange. Kept messages go out in batches, each started when the one before has
 * settled, and relaying_ and the quota's counts hold newer messages behind older ones. Most maps
 * are keyed by the bare session pointer, so session_closed has to run before that address can
 * belong to another connection. Nothing here takes a lock: requests, answers and timer handlers
 * must run one at a time.
 */
#include "message_router.h"

#include "documents.h"
#include "refusal_log.h"
#include "request_reading.h"
#include "sipc_server.h"
#include "sipc_session.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <strings.h>

namespace {

// Compared without regard to case when it comes in, and sent back by a bot in exactly this
// spelling.
constexpr char kNudge[] = "<is-composing><state>nudge</state></is-composing>";

// A header that is missing and one that is empty both come out as an empty string; where the
// difference matters, sipc_get_header is asked directly.
std::string header_of(const pellio::SipcMessage* message, const char* name) {
    const char* value = pellio::sipc_get_header(message, name);
    return value != nullptr ? value : "";
}

std::string body_of(const pellio::SipcMessage* message) {
    return message->body != nullptr ? message->body : "";
}

// What is looked at without a copy: the sizes of a header and of the body,
// and the body itself.
size_t header_size(const pellio::SipcMessage* message, const char* name) {
    const char* value = pellio::sipc_get_header(message, name);
    return value != nullptr ? strlen(value) : 0;
}

// The view points into the message, so it must not be held longer than the message itself.
std::string_view body_view(const pellio::SipcMessage* message) {
    return message->body != nullptr ? std::string_view(message->body) : std::string_view();
}

// An answer names only its request's call id, CSeq and method: a request
// kept to be answered later keeps only those.
std::shared_ptr<pellio::SipcMessage> answerable_copy(const pellio::SipcMessage* message) {
    // Shared, because several callbacks and the list of waiting repeats hold the same copy; the
    // last of them to go frees it with sipc_free.
    std::shared_ptr<pellio::SipcMessage> copy(pellio::sipc_new(), pellio::sipc_free);
    if (copy != nullptr) {
        copy->status = message->status;
        copy->call_id = message->call_id;
        copy->cseq = message->cseq;
        pellio::sipc_set_method(copy.get(), message->method);
    }
    return copy;
}

// When the service accepted a message, as the clients show it. Written
// once a second: many messages come within the same one.
const std::string& now_date() {
    // Starts at -1 so that the first call always writes a date. The reference returned is to this
    // one string, which a later call overwrites, so a caller that needs the date for longer copies
    // it.
    static std::time_t written = -1;
    static std::string date;
    const std::time_t now = std::time(nullptr);
    if (now != written) {
        // UTC is needed, since the format below writes GMT as fixed text.
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        date = text;
        written = now;
    }
    return date;
}

// For a relayed request whose answer only ends its wait.
void ignored_answer(const pellio::SipcMessage*) {}
void ignored_loss(bool) {}

} // namespace

// Both counters are raised before use, so starting from the highest kept numbers keeps new ones
// clear of them. If the highest kept call is 5000 and kFirstCall is lower, the first new call id
// is 5001.
MessageRouter::MessageRouter(SipcServer& server)
    : server_(server), next_call_(std::max(kFirstCall, server.store().highest_kept_call())),
      next_id_(server.store().highest_kept_id()),
      quota_(MailboxQuota::Limits{
          server.options().max_kept_messages, server.options().max_kept_bytes,
          server.options().max_kept_per_sender, server.options().max_kept_bytes_per_sender}),
      budgets_(server.options().sender_messages_per_minute,
               server.options().sender_bytes_per_minute) {
    // The quota lives in memory alone: without this, messages kept before a restart would not
    // count against their mailboxes, and stored_count would report none waiting.
    for (const MailboxQuota::Charge& kept : server.store().kept_charges()) {
        quota_.added(kept);
    }
}

std::vector<SmsRecord> MessageRouter::outbox() const {
    return server_.store().sms();
}

std::string MessageRouter::uri(const std::string& uid) const {
    return user_uri(uid, server_.domain());
}

// Builds the whole request as text. The given headers stand first and must each end in a line
// break, since the call id follows directly. Method B to 7 with call 12 and CSeq 3 gives "B 7
// SIP-C/2.0", the headers, "I: 12", "Q: 3 B" and an empty line; the L line, with the body's size
// in bytes, appears when there is a body.
std::string MessageRouter::request_text(const char* method, const std::string& to_uid, int call,
                                        int cseq, const std::string& headers,
                                        const std::string& body) const {
    std::string text;
    // The method is written twice, hence the factor; the 64 is for the fixed text and the numbers.
    // It is a reservation, and longer text still fits.
    text.reserve(64 + 2 * strlen(method) + to_uid.size() + headers.size() + body.size());
    text.append(method).append(" ").append(to_uid).append(" SIP-C/2.0\r\n").append(headers);
    text.append("I: ").append(std::to_string(call));
    text.append("\r\nQ: ").append(std::to_string(cseq)).append(" ").append(method).append("\r\n");
    if (!body.empty()) {
        text.append("L: ").append(std::to_string(body.size())).append("\r\n");
    }
    return text.append("\r\n").append(body);
}

// If the connection has gone the answer is dropped. For a message that loses nothing, as
// settle_sent records the outcome and a repeat from a new connection is answered from there.
void MessageRouter::answer(const std::weak_ptr<SipcSession>& to, const pellio::SipcMessage* request,
                           int status, const char* reason, const std::string& headers,
                           const std::string& body) {
    if (const auto session = to.lock()) {
        session->write_soon(SipcSession::answer_text(request, status, reason, headers, body));
    }
}

// True means the request was dealt with here, refusals included, and the caller must not answer it
// again; false means the method is not one of these and nothing was written.
bool MessageRouter::route(const std::shared_ptr<SipcSession>& from,
                          const pellio::SipcMessage* request) {
    // The method has to be set by now: a view cannot be made from a null pointer.
    const std::string_view method = request->method;
    if (method != "M" && method != "I" && method != "IN" && method != "O" && method != "B" &&
        method != "A") {
        return false;
    }
    if (body_view(request).size() > kMaxBody) {
        from->write(SipcSession::answer_text(request, 413, "Request Entity Too Large"));
        return true;
    }
    // A receiver's uri and a content type are a few bytes; longer ones
    // would only grow what is kept and remembered of the request.
    if (method != "A" && (header_size(request, "T") > kMaxHeaderValue ||
                          header_size(request, "C") > kMaxHeaderValue)) {
        from->write(SipcSession::answer_text(request, 400, "Bad Request"));
        return true;
    }
    if (method == "M") {
        route_message(from, request);
    } else if (method == "I") {
        route_invite(from, request);
    } else if (method == "IN" || method == "O") {
        route_info(from, request); // nudges, file offers and shared content
    } else if (method == "B") {
        route_bye(from, request);
    } // an acknowledgement ("A") has no answer and goes no further
    return true;
}

// limits_ holds how many more messages a user may send, and a user without an entry has no limit.
// An entry of 2 lets two calls through, going to 1 and then 0, and the third returns true. Asking
// uses one up, so ask once for each message.
bool MessageRouter::over_limit(const std::string& uid) {
    const auto limit = limits_.find(uid);
    if (limit == limits_.end()) {
        return false;
    }
    if (limit->second <= 0) {
        return true;
    }
    --limit->second;
    return false;
}

// Writes the refusal itself, with the seconds to wait, so a caller that gets false has only to
// return.
bool MessageRouter::within_budget(SipcSession& from, const pellio::SipcMessage* m) {
    const long wait = budgets_.charge(from.uid(), body_view(m).size());
    if (wait == 0) {
        return true;
    }
    log_refusal("budget", "%s from %s refused: over the sender's budget, again in %ld s", m->method,
                from.uid().c_str(), wait);
    from.write(SipcSession::answer_text(m, 486, "Busy Here",
                                        "Retry-After: " + std::to_string(wait) + "\r\n"));
    return false;
}

// Counts what was sent through expect_relayed to this one connection and has no final answer yet.
// Batches of kept messages use expect directly and do not count here; their size is bounded in
// send_batch.
bool MessageRouter::relays_full(const SipcSession& receiver, const std::string& what) const {
    const auto found = unanswered_.find(&receiver);
    if (found == unanswered_.end() || found->second < kMaxRelaying) {
        return false;
    }
    log_refusal("relay", "%s for %s not relayed: %d unanswered", what.c_str(),
                receiver.uid().c_str(), found->second);
    return true;
}

// Calls reply exactly once on each path, which also settles the remembered message. Nothing is
// relayed: the SMS ends in the store.
void MessageRouter::send_sms(SipcSession& from, const pellio::SipcMessage* m,
                             const std::string& kind, const Reply& reply) {
    const SmsRecord sms{from.uid(), header_of(m, "T"), kind, body_of(m)};
    if (!server_.store().has_room(sms.text.size())) {
        reply(486, "Store Full");
        return;
    }
    if (!server_.store().add_sms(sms, server_.options().max_kept_sms)) {
        reply(500, "Not Kept");
        return;
    }
    reply(280, "Send SMS OK");
}

// Finds the earlier message that this one repeats, or null. The pointer leads into sent_ and is
// for use at once, before anything can erase the entry.
MessageRouter::Sent* MessageRouter::sent_before(const SentKey& key, const pellio::SipcMessage* m) {
    const auto found = sent_.find(key);
    if (found == sent_.end()) {
        return nullptr;
    }
    Sent& first = found->second;
    const char* target = pellio::sipc_get_header(m, "T");
    // The target is compared as text and the body by its hash, because the body itself is not
    // remembered. Call 5 with CSeq 1 and a different body is therefore a new message, which
    // remember_sent puts in the old one's place.
    if (first.target != (target != nullptr ? target : "") ||
        first.body != std::hash<std::string_view>{}(body_view(m))) {
        return nullptr; // the same numbers, another message: a client that started over
    }
    return &first;
}

// Enters a message as on its way, which is status 0, and returns the serial that tells it from
// others under the same key. The serial must reach settle_sent in the end: an entry left at 0
// stops forget_sent from clearing anything behind it.
uint64_t MessageRouter::remember_sent(const SentKey& key, const pellio::SipcMessage* m) {
    const auto now = std::chrono::steady_clock::now();
    forget_sent(std::get<0>(key), now);
    // Now and then every quiet sender's old ones go too.
    if (now - last_sweep_ > std::chrono::minutes(1)) {
        last_sweep_ = now;
        for (auto at = sent_order_.begin(); at != sent_order_.end();) {
            // Copied, and the iterator moved on, before the call: forget_sent may erase this
            // sender's queue, and its key with it.
            const std::string sender = at->first;
            ++at;
            forget_sent(sender, now);
        }
    }
    const uint64_t serial = ++next_sent_serial_;
    // When an older entry under this key is replaced, its line in the sender's queue stays behind
    // with the old serial, and forget_sent sees from that serial that it must not erase the new
    // entry.
    sent_.insert_or_assign(
        key,
        Sent{header_of(m, "T"), std::hash<std::string_view>{}(body_view(m)), serial, 0, "", {}});
    sent_order_[std::get<0>(key)].push_back(SentAt{key, serial, now});
    return serial;
}

void MessageRouter::forget_sent(const std::string& sender,
                                std::chrono::steady_clock::time_point now) {
    const auto found = sent_order_.find(sender);
    if (found == sent_order_.end()) {
        return;
    }
    auto& order = found->second;
    // Works from the oldest end and makes room for one more: with a limit of 3 and 3 in the queue
    // one goes, and the message about to be added makes 3 again.
    while (!order.empty() &&
           (order.size() >= kRememberedPerSender || now - order.front().at > kRememberFor)) {
        const auto entry = sent_.find(order.front().key);
        if (entry != sent_.end() && entry->second.serial == order.front().serial) {
            // The newer ones behind it stay as well, so the queue can grow past its limit while
            // its front is unanswered.
            if (entry->second.status == 0) {
                break; // still on its way: it goes once answered
            }
            sent_.erase(entry);
        }
        order.pop_front();
    }
    if (order.empty()) {
        sent_order_.erase(found);
    }
}

// Records the final answer for later repeats and gives it to those already waiting. The serial
// keeps a late result from being written onto a newer message that uses the same numbers.
void MessageRouter::settle_sent(const SentKey& key, uint64_t serial, int status,
                                const char* reason) {
    const auto found = sent_.find(key);
    if (found == sent_.end() || found->second.serial != serial) {
        return; // another message with the same numbers took its place
    }
    found->second.status = status;
    found->second.reason = reason;
    // Taken out of the entry before anyone is answered, so that each waiting repeat is told once.
    // The clear is there because a moved-from container need not be empty.
    auto waiting = std::move(found->second.waiting);
    found->second.waiting.clear();
    for (const auto& [session, request] : waiting) {
        answer(session, request.get(), status, reason);
    }
}

// Decides in this order: a repeat, the budget, the user's limit, SMS, group, bot, the dialog's
// connection, and last relay_outside. From remember_sent on, every path has to settle the message
// once, through reply or settle_sent, or its repeats would wait without an answer.
void MessageRouter::route_message(const std::shared_ptr<SipcSession>& from,
                                  const pellio::SipcMessage* m) {
    const std::string me = from->uid();
    const std::weak_ptr<SipcSession> sender = from;
    const std::shared_ptr<pellio::SipcMessage> request = answerable_copy(m);
    // A message sent again (the same call id and CSeq, after its sender lost
    // the connection before the answer) is answered as the first one was,
    // once that is known, and goes no further.
    const SentKey key{me, m->call_id, m->cseq};
    // A status of 0 means that the first one is still on its way, so the repeat joins its waiting
    // list, up to kMaxWaitingRepeats.
    if (Sent* first = sent_before(key, m)) {
        if (first->status != 0) {
            from->write(SipcSession::answer_text(m, first->status, first->reason.c_str()));
        } else if (first->waiting.size() < kMaxWaitingRepeats) {
            first->waiting.emplace_back(sender, request);
        } else {
            // A real client sends again once per lost connection: more is a flood.
            from->write(SipcSession::answer_text(m, 486, "Busy Here"));
        }
        return;
    }
    const std::string kind = header_of(m, "N");
    const bool sms = kind == "SendSMS" || kind == "SendCatSMS" || kind == "PGSendSMS";
    const std::string target = header_of(m, "T");
    // Points into dialogs_ and is good while that entry stays; the callbacks below run later and
    // so capture copies of the uid and call, not this pointer.
    const DialogEnd* dialog = dialog_of(from.get(), m);
    // After a restart nothing is remembered, but a kept message still knows
    // who sent it as what. (A repeat never comes in a live dialog: those end
    // with the connection that lost the answer; an SMS is never kept.)
    const bool repeat =
        dialog == nullptr && !sms &&
        server_.store().keeps(me, m->call_id, m->cseq, uid_of_uri(target), body_of(m));
    // Refused over the budget, it is not remembered: sent again later it is new.
    if (!repeat && !within_budget(*from, m)) {
        return;
    }
    // Remembered before the user's limit is looked at, so that a message sent again gets the same
    // outcome and does not use up the limit twice.
    const uint64_t serial = remember_sent(key, m);
    if (repeat) {
        settle_sent(key, serial, 200, "OK");
        from->write(SipcSession::answer_text(m, 200, "OK"));
        return;
    }
    // Ends the exchange both ways: the connection that sent the message gets the answer, and
    // settle_sent passes it to repeats from newer connections. It holds the copied request because
    // the callbacks run after m is out of reach.
    const Reply reply = [this, key, serial, sender, request](int status, const char* reason) {
        answer(sender, request.get(), status, reason);
        settle_sent(key, serial, status, reason);
    };
    if (over_limit(me)) {
        reply(486, "Over Limit");
        return;
    }
    if (sms) {
        send_sms(*from, m, kind, reply);
        return;
    }
    const int group = dialog != nullptr ? dialog->group : group_of_uri(target);
    if (group != 0) {
        // Relies on every sender being in the directory, as the result is used without a check.
        const Person& person = *server_.directory().find(me);
        if (std::find(person.groups.begin(), person.groups.end(), group) == person.groups.end()) {
            reply(403, "Forbidden");
            return;
        }
        // The sender is answered once the copies are written and does not hear which members got
        // one.
        fan_out(group, me, m);
        reply(200, "OK");
        return;
    }
    // Inside a dialog the dialog decides who receives, whether or not the request carries a T
    // header.
    const std::string to_uid = dialog != nullptr ? dialog->uid : uid_of_uri(target);
    const Person* to = server_.directory().find(to_uid);
    if (to == nullptr || to->uid == me) {
        reply(404, "Not Found");
        return;
    }
    if (server_.directory().blocks(to->uid, me)) {
        reply(403, "Forbidden"); // reaches nobody
        return;
    }
    const std::string text = body_of(m);
    if (to->bot) {
        reply(200, "OK");
        bot_replies(from, to->uid, dialog != nullptr ? m->call_id : 0, text);
        return;
    }
    // Null outside a dialog, and also when the dialog's connection has gone; either way the
    // message takes the outside path at the end, where it may be kept.
    const auto receiver = dialog != nullptr ? dialog->session.lock() : nullptr;
    const char* type = pellio::sipc_get_header(m, "C");
    const std::string content_type = type != nullptr && *type != '\0' ? type : "text/plain";
    if (receiver != nullptr && relays_full(*receiver, "message")) {
        reply(486, "Busy Here");
        return;
    }
    if (receiver != nullptr) {
        // Inside the dialog's call: delivered now. Unanswered (its receiver
        // gone, or silent), it may have been shown already: it is kept as it
        // was relayed and comes again the same, which a client that had it
        // can tell; so its sender hears it was taken, never a failure that
        // was not one.
        KeptMessage relayed{0,    to->uid, dialog->call, uri(me),    content_type, now_date(),
                            text, "",      me,           m->call_id, m->cseq,      m->cseq};
        // The record still has id 0, since it needs one only if it has to be kept. It goes out
        // under the sender's own CSeq, and the wait below must name the same call and CSeq or the
        // answer will not be matched.
        receiver->write(message_text(relayed));
        // Copied first because relayed is moved into a callback within the call below, and the
        // order in which a call's arguments are evaluated is not fixed.
        const std::string to_uid = to->uid;
        const int call = relayed.call;
        const int cseq = relayed.cseq;
        // Whatever final answer the receiver gives, the sender hears 200. Without an answer the
        // message draws its id, is kept, and the sender hears whether keeping it worked.
        expect_relayed(
            receiver.get(), call, cseq, "M",
            Expectation{[reply](const pellio::SipcMessage*) { reply(200, "OK"); },
                        [this, reply, to_uid, relayed = std::move(relayed)](bool) mutable {
                            relayed.id = ++next_id_;
                            const int status = keep(to_uid, relayed);
                            reply(status, status == 200 ? "OK" : "Not Kept");
                            resume_delivery(to_uid);
                        },
                        nullptr});
        return;
    }
    // A fresh call id and a fresh message id are drawn now, at acceptance. If the message is lost
    // on the way and kept afterwards, its id still stands for the time it was accepted, not the
    // time it was lost.
    relay_outside(to->uid,
                  KeptMessage{++next_id_, to->uid, ++next_call_, uri(me), content_type, now_date(),
                              text, "", me, m->call_id, m->cseq},
                  [reply](int status) { reply(status, status == 200 ? "OK" : "Refused"); });
}

// Used for the first sending and for each later one. Call, CSeq, date and body all come from the
// record, so a message that is sent again reads the same as before.
std::string MessageRouter::message_text(const KeptMessage& message) const {
    std::string headers;
    headers.reserve(32 + message.from_uri.size() + message.real_sender.size() +
                    message.content_type.size() + message.date.size());
    headers.append("F: ").append(message.from_uri).append("\r\n");
    if (!message.real_sender.empty()) {
        headers.append("SO: ").append(message.real_sender).append("\r\n");
    }
    headers.append("C: ").append(message.content_type).append("\r\nD: ").append(message.date);
    headers.append("\r\n");
    return request_text("M", message.receiver, message.call, message.cseq, headers, message.body);
}

// Sends a message to a user's current connection, or keeps it. settled may be empty; if given it
// is called once, with the receiver's status when it answers and with the result of keep when the
// message is stored.
void MessageRouter::relay_outside(const std::string& to_uid, KeptMessage message,
                                  std::function<void(int status)> settled) {
    const auto receiver = server_.session_of(to_uid);
    if (receiver == nullptr || stored_count(to_uid) > 0 || relays_full(*receiver, "message")) {
        // Away, slow to answer, or older messages still wait: kept, so that
        // all arrive in order.
        const int status = keep(to_uid, std::move(message));
        if (settled) {
            settled(status);
        }
        resume_delivery(to_uid);
        return;
    }
    receiver->write(message_text(message));
    // While this count is above zero send_batch holds back, so that kept messages do not overtake
    // those on their way. relay_settled must be called once for each step up.
    ++relaying_[to_uid];
    const int call = message.call;
    // The wait is for CSeq 1, so a message handed in here has to carry that as its own CSeq. A
    // lost message is kept under the call id it already had.
    expect_relayed(receiver.get(), call, 1, "M",
                   Expectation{[this, to_uid, settled](const pellio::SipcMessage* reply) {
                                   if (settled) {
                                       settled(reply->status); // what the receiver said
                                   }
                                   relay_settled(to_uid);
                               },
                               [this, to_uid, message, settled](bool) {
                                   // Delivered again after the next login.
                                   const int status = keep(to_uid, message);
                                   if (settled) {
                                       settled(status);
                                   }
                                   relay_settled(to_uid);
                               },
                               nullptr});
}

// With two messages on their way, the first to settle takes the count from 2 to 1 and nothing
// happens; the second takes it to 0, the entry goes, and the kept messages are sent.
void MessageRouter::relay_settled(const std::string& uid) {
    const auto found = relaying_.find(uid);
    if (found != relaying_.end() && --found->second <= 0) {
        relaying_.erase(found);
        resume_delivery(uid); // what was kept meanwhile follows
    }
}

// Returns the status the sender is to hear: 200 when stored, 486 when there is no room, 500 when
// the store did not take it. Refused messages leave the quota untouched.
int MessageRouter::keep(const std::string& uid, KeptMessage message) {
    // Set before the charge is worked out, because the charge is booked to the receiver and
    // batch_settled later finds the delivery by it.
    message.receiver = uid;
    const MailboxQuota::Charge charge = MailboxQuota::charge_of(message);
    switch (quota_.admit(charge)) {
    case MailboxQuota::Verdict::ReceiverFull:
        log_refusal("kept", "message for %s refused: the mailbox is full", uid.c_str());
        return 486;
    case MailboxQuota::Verdict::SenderShareFull:
        log_refusal("kept", "message for %s refused: %s has filled its share of the mailbox",
                    uid.c_str(), charge.sender.c_str());
        return 486;
    case MailboxQuota::Verdict::Room:
        break;
    }
    // A second limit beside the mailbox's own: the store as a whole must have room too.
    if (!server_.store().has_room(charge.bytes)) {
        return 486;
    }
    if (server_.store().keep(message) == 0) {
        return 500;
    }
    // Counted after the store has the message, so a failed write does not use up room in the
    // mailbox.
    quota_.added(charge);
    return 200;
}

// Starts sending a user's kept messages over this connection. The entry made here stays when the
// backlog is empty, and resume_delivery works only for users who have one, so until this has been
// called nothing kept goes out to them. An entry left from another connection is overwritten.
void MessageRouter::deliver_stored(const std::shared_ptr<SipcSession>& to) {
    Delivery& delivery = deliveries_[to->uid()];
    if (delivery.session == to.get() && (delivery.in_flight > 0 || delivery.retry != nullptr)) {
        return; // under way
    }
    delivery = Delivery{to.get(), 0, 0, false, nullptr};
    send_batch(to->uid());
}

// Called whenever something may have been kept or a relay has ended; it does nothing while a batch
// is in flight or a pause is running, as those carry on by themselves.
void MessageRouter::resume_delivery(const std::string& uid) {
    const auto found = deliveries_.find(uid);
    // Nothing kept (the usual case after each answered message): no query.
    if (found != deliveries_.end() && found->second.in_flight == 0 &&
        found->second.retry == nullptr && stored_count(uid) > 0) {
        // Back to the oldest, because a message kept just now can have a lower id than the last
        // one sent: ids are drawn at acceptance, and keeping may come much later.
        found->second.after = 0;
        found->second.failed = false;
        send_batch(uid);
    }
}

// Sends the next messages after the delivery's mark and leaves an expectation for each. It is
// called with none in flight; the last one to settle calls it again, and an empty batch ends the
// round with the entry left idle.
void MessageRouter::send_batch(const std::string& uid) {
    const auto receiver = server_.session_of(uid);
    const auto found = deliveries_.find(uid);
    if (found == deliveries_.end()) {
        return;
    }
    // The user is away or on another connection, so this entry is of no more use; a new connection
    // gets its own from deliver_stored.
    if (receiver == nullptr || receiver.get() != found->second.session) {
        deliveries_.erase(found);
        return;
    }
    if (relaying_.count(uid) != 0) {
        return; // messages accepted before these are still on their way
    }
    // Written at once but within half the reader's budget, what it has not
    // read yet included, so that a long backlog never cuts its own receiver off.
    const size_t half = server_.options().max_queued_bytes / 2;
    // With a limit of 1000 bytes and 300 unread, half is 500 and 200 remain for this batch. With
    // 600 unread the min makes it 0, where a plain subtraction of unsigned sizes would wrap to a
    // huge number.
    const size_t budget = half - std::min(half, receiver->queued_bytes());
    const SipcSession* session = receiver.get();
    size_t bytes = 0;
    std::vector<KeptMessage> batch;
    if (!server_.store().kept_for(uid, found->second.after, kBatch, &batch)) {
        retry_later(uid); // the store could not be read: again a little later
        return;
    }
    for (const KeptMessage& message : batch) {
        // Looked up each time: settling an earlier expectation may change it.
        const auto current = deliveries_.find(uid);
        if (current == deliveries_.end() || current->second.session != session) {
            return;
        }
        Delivery& delivery = current->second;
        const std::string text = message_text(message);
        // The first message goes whatever its size, or one larger than the budget would block the
        // mailbox for good. With a budget of 200 and texts of 150 and 100 bytes, the first goes,
        // the second would make 250 and waits for the next batch.
        if (delivery.in_flight > 0 && bytes + text.size() > budget) {
            break;
        }
        bytes += text.size();
        // The mark and the count are changed before the write and the wait, so that whatever
        // settles this message finds it already counted.
        delivery.after = message.id;
        ++delivery.in_flight;
        const int64_t id = message.id;
        const MailboxQuota::Charge charge = MailboxQuota::charge_of(message);
        receiver->write(text);
        // Waits under the message's own CSeq, since one kept out of a dialog has the CSeq it had
        // there. The callbacks hold the session pointer merely to compare it with the entry's, and
        // never reach through it.
        expect(session, message.call, message.cseq, "M",
               Expectation{[this, charge, id, session](const pellio::SipcMessage* reply) {
                               batch_settled(charge, session, id, reply->status);
                           },
                           [this, charge, id, session](bool timed_out) {
                               batch_settled(charge, session, id, timed_out ? kUnanswered : 0);
                           },
                           nullptr});
    }
}

// Settles one message of a batch. Status 0 means the connection or the wait was lost, kUnanswered
// that the time ran out, and anything else is the receiver's answer. The last message of the batch
// to settle decides what follows: a pause if one failed, otherwise the next batch.
void MessageRouter::batch_settled(const MailboxQuota::Charge& kept, const SipcSession* session,
                                  int64_t id, int status) {
    const std::string& uid = kept.receiver;
    if (status >= 200 && status < 300) {
        failed_tries_.erase(id);
        // The quota gives the room back only when the store has really dropped the message;
        // otherwise it is still there, still counts, and will be sent again.
        if (server_.store().forget(id)) {
            quota_.removed(kept);
        } else {
            log_refusal("store", "kept message %lld for %s was delivered but not removed",
                        static_cast<long long>(id), uid.c_str());
        }
    } else if (status != 0 && status != kUnanswered) {
        delivery_failed(kept, id, status);
    } // a connection that went, or a slow one, is no fault of the message: it comes again
    const auto found = deliveries_.find(uid);
    // The delivery may have ended or moved to another connection by now, and then its counters are
    // not this message's to change. The store was already brought up to date above.
    if (found == deliveries_.end() || found->second.session != session) {
        return;
    }
    Delivery& delivery = found->second;
    --delivery.in_flight;
    // Stays true once set: answers of 200, 486 and 200 make the whole batch a failed one, and the
    // pause begins after the third. A lost connection, status 0, does not set it.
    delivery.failed = delivery.failed || (status != 0 && (status < 200 || status >= 300));
    if (delivery.in_flight > 0) {
        return;
    }
    if (delivery.failed) {
        retry_later(uid);
    } else {
        send_batch(uid);
    }
}

// Counts the refusals of one message; lost connections and timeouts do not come here. If kMaxTries
// were 3, two refusals would leave the message in place and the third would remove it. The counts
// are in memory, so they begin anew after a restart.
void MessageRouter::delivery_failed(const MailboxQuota::Charge& kept, int64_t id, int status) {
    if (++failed_tries_[id] < kMaxTries) {
        return;
    }
    if (!server_.store().forget(id)) {
        return; // still kept: tried again, and given up again, later
    }
    failed_tries_.erase(id);
    quota_.removed(kept);
    log_refusal("kept", "message %lld for %s given up after %d tries (last answer %d)",
                static_cast<long long>(id), kept.receiver.c_str(), kMaxTries, status);
}

// Needs an entry for the user, as at throws without one; the callers have just looked it up. A set
// retry timer marks the delivery as busy, so neither deliver_stored nor resume_delivery starts a
// second one during the pause.
void MessageRouter::retry_later(const std::string& uid) {
    Delivery& delivery = deliveries_.at(uid);
    auto timer = std::make_shared<asio::steady_timer>(server_.io());
    delivery.retry = timer;
    const SipcSession* session = delivery.session;
    timer->expires_after(kRetryPause);
    // Erasing or replacing an entry does not cancel its timer. The handler therefore checks that
    // the entry still belongs to the same connection and still holds this very timer, and
    // otherwise does nothing.
    timer->async_wait([this, uid, session, timer](std::error_code error) {
        const auto found = deliveries_.find(uid);
        if (error || found == deliveries_.end() || found->second.session != session ||
            found->second.retry != timer) {
            return;
        }
        // Cleared before send_batch, which may itself call retry_later and set a new timer;
        // clearing it afterwards would throw that one away.
        found->second.retry.reset();
        found->second.after = 0; // from the oldest again: what failed keeps its place
        found->second.failed = false;
        send_batch(uid);
    });
}

// Gives each member who can take it a copy under a call id of its own, with the group as the F
// header and the real sender as SO. The expectations have empty callbacks: they are there so that
// unanswered copies count in relays_full.
void MessageRouter::fan_out(int group_id, const std::string& sender_uid,
                            const pellio::SipcMessage* m) {
    const Group* group = server_.directory().group(group_id);
    if (group == nullptr) {
        return;
    }
    const std::string from = group_uri(group_id, server_.domain());
    const std::string date = now_date();
    for (const GroupMemberEntry& member : group->members) {
        const auto receiver = server_.session_of(member.uid);
        if (member.uid == sender_uid || receiver == nullptr ||
            server_.directory().blocks(member.uid, sender_uid)) {
            continue; // group messages reach the members who are online and did not block him
        }
        if (relays_full(*receiver, "group message")) {
            continue; // nor one who leaves so many unanswered: they are not kept for anyone
        }
        const int call = ++next_call_;
        receiver->write(request_text("M", member.uid, call, 1,
                                     "F: " + from + "\r\nSO: " + uri(sender_uid) +
                                         "\r\nC: text/html-fragment\r\nD: " + date + "\r\n",
                                     body_of(m)));
        expect_relayed(receiver.get(), call, 1, "M",
                       Expectation{ignored_answer, ignored_loss, nullptr});
    }
}

// Echoes the text back from the bot, inside the given call or, when dialog_call is 0, under a new
// one. No answer is waited for.
void MessageRouter::bot_replies(const std::shared_ptr<SipcSession>& receiver,
                                const std::string& bot, int dialog_call, const std::string& text) {
    const std::string& to_uid = receiver->uid();
    const std::string reply = "You said: " + text;
    const std::string headers = "F: " + uri(bot) + "\r\nC: text/plain\r\nD: " + now_date() + "\r\n";
    if (dialog_call != 0) {
        // The counter belongs to one connection and call, and route_info raises the same one for
        // nudges, so that the bot's requests in a dialog never share a CSeq: an echo has 1, a
        // nudge after it 2.
        const int cseq = ++bot_cseq_[{receiver.get(), dialog_call}];
        receiver->write(request_text("M", to_uid, dialog_call, cseq, headers, reply));
    } else {
        receiver->write(request_text("M", to_uid, ++next_call_, 1, headers, reply));
    }
}

// A group or a bot accepts at once, and the inviter gets its own body back. A person's invitation
// is relayed, and the dialog comes into being only when that person answers 200.
void MessageRouter::route_invite(const std::shared_ptr<SipcSession>& from,
                                 const pellio::SipcMessage* m) {
    const std::string me = from->uid();
    const std::string target = header_of(m, "T");
    const int group = group_of_uri(target);
    const Person& person = *server_.directory().find(me);
    const std::string sdp = body_of(m);
    // The call being invited on is left out of the count, so an invitation that renews an existing
    // dialog passes even at the limit.
    if (dialogs_full(from.get(), m->call_id)) {
        from->write(SipcSession::answer_text(m, 486, "Busy Here"));
        return;
    }
    if (group != 0) {
        if (std::find(person.groups.begin(), person.groups.end(), group) == person.groups.end()) {
            from->write(SipcSession::answer_text(m, 404, "Not Found"));
            return;
        }
        end_dialog(from.get(), m->call_id);
        // The null key says that there is no connection at the far end. end_dialog and
        // rejoin_crossed go by that and look for no second entry.
        dialogs_[{from.get(), m->call_id}] = DialogEnd{{}, nullptr, "", group, m->call_id};
        from->write(SipcSession::answer_text(m, 200, "OK", "T: " + target + "\r\n", sdp));
        return;
    }
    const Person* to = server_.directory().find(uid_of_uri(target));
    if (to == nullptr || to->uid == me) {
        from->write(SipcSession::answer_text(m, 404, "Not Found"));
        return;
    }
    if (server_.directory().blocks(to->uid, me)) {
        from->write(SipcSession::answer_text(m, 403, "Forbidden")); // no address, no ringing
        return;
    }
    const std::string to_uri = uri(to->uid);
    if (to->bot) {
        end_dialog(from.get(), m->call_id);
        dialogs_[{from.get(), m->call_id}] = DialogEnd{{}, nullptr, to->uid, 0, m->call_id};
        from->write(SipcSession::answer_text(m, 200, "OK", "T: " + to_uri + "\r\n", sdp));
        return;
    }
    const auto receiver = server_.session_of(to->uid);
    // Someone away, hidden, or who does not hold the inviter as a contact
    // gets the same answer: nothing rings, no address goes out, and whether
    // the user is online stays unknown.
    if (receiver == nullptr || server_.hub().value_of(to->uid) == 0 ||
        !server_.directory().shows_presence_to(to->uid, me)) {
        from->write(SipcSession::answer_text(m, 480, "Temporarily Unavailable"));
        return;
    }
    // A dialog on this call is replaced, on both ends.
    const auto current = dialogs_.find({from.get(), m->call_id});
    // If this very receiver holds the other end of the dialog being replaced, that end will go too
    // and must not count against the receiver; 0 when there is nothing of the kind.
    const int replaced = current != dialogs_.end() && current->second.key == receiver.get()
                             ? current->second.call
                             : 0;
    if (dialogs_full(receiver.get(), replaced) || relays_full(*receiver, "invitation")) {
        from->write(SipcSession::answer_text(m, 486, "Busy Here"));
        return;
    }
    std::string headers = "F: " + uri(me) + "\r\n";
    // Of the inviter's headers K and C alone are passed on; F is written here from the sender's
    // own uid, so an F in the request has no effect.
    for (const SList* node = m->headers; node != nullptr; node = node->next) {
        const auto* h = static_cast<const pellio::SipcHeader*>(node->data);
        if (std::string(h->name) == "K" || std::string(h->name) == "C") {
            headers += std::string(h->name) + ": " + h->value + "\r\n";
        }
    }
    // The receiver sees the dialog under a call id of the service's own, so
    // that it never meets one of the receiver's own call ids.
    const int relayed = ++next_call_;
    // The invited user invites this one too, unanswered yet: the two cross.
    if (const auto other = inviting_.find({receiver.get(), me}); other != inviting_.end()) {
        // Each mark is a connection with the call id under which it invited. If A invites with
        // call 5 while B's invitation to A with call 9 is open, {A, 5} and {B, 9} are marked for
        // rejoin_crossed.
        crossed_.insert({from.get(), m->call_id});
        crossed_.insert({receiver.get(), other->second});
    }
    // Open until invitation_settled takes it out. A second invitation to the same user overwrites
    // the first one's call id.
    inviting_[{from.get(), to->uid}] = m->call_id;
    receiver->write(request_text("I", to->uid, relayed, m->cseq, headers, sdp));
    const std::weak_ptr<SipcSession> sender = from;
    const std::weak_ptr<SipcSession> invited = receiver;
    std::shared_ptr<pellio::SipcMessage> request(pellio::sipc_copy(m), pellio::sipc_free);
    const std::string to_uid = to->uid;
    const int call = m->call_id;
    // The callbacks hold weak pointers, so a waiting invitation keeps neither connection alive,
    // and they copy the uids to check later that the same users are still there.
    expect_relayed(
        receiver.get(), relayed, m->cseq, "I",
        Expectation{[this, sender, invited, request, me, to_uid, to_uri, call,
                     relayed](const pellio::SipcMessage* reply) {
                        const auto a = sender.lock();
                        const auto b = invited.lock();
                        invitation_settled(a.get(), to_uid, call, reply->status == 200);
                        // Both connections still hold the users that began it.
                        if (reply->status == 200 && a != nullptr && b != nullptr &&
                            a->uid() == me && b->uid() == to_uid) {
                            // Whatever dialog still uses these calls goes first, both ends of it,
                            // or its far end would be left pointing at a call that now belongs to
                            // someone else.
                            end_dialog(a.get(), call);
                            end_dialog(b.get(), relayed);
                            // Invitations sent together all passed the cap while
                            // none was answered: the one accepted too many ends.
                            if (dialogs_full(a.get(), call) || dialogs_full(b.get(), relayed)) {
                                // The invited side has already accepted and has to be told that
                                // the call is over; its B carries the CSeq after the invitation's,
                                // for example 2 after 1. The inviter hears 486.
                                b->write(request_text("B", to_uid, relayed, reply->cseq + 1,
                                                      "F: " + uri(me) + "\r\n", ""));
                                answer(sender, request.get(), 486, "Busy Here");
                                return;
                            }
                            // A dialog is two entries, each filed under its own side and naming
                            // the other. If A invited with call 5 and B sees 1001, {A, 5} leads to
                            // B with 1001 and {B, 1001} leads to A with 5. They must be written
                            // and removed as a pair.
                            dialogs_[{a.get(), call}] = DialogEnd{b, b.get(), to_uid, 0, relayed};
                            dialogs_[{b.get(), relayed}] = DialogEnd{a, a.get(), me, 0, call};
                        }
                        // A refusal passes through here too, with the invited user's own status
                        // and body.
                        answer(sender, request.get(), reply->status,
                               reply->status == 200 ? "OK" : "Refused", "T: " + to_uri + "\r\n",
                               body_of(reply));
                    },
                    [this, sender, request, to_uid, call](bool timed_out) {
                        invitation_settled(sender.lock().get(), to_uid, call, false);
                        answer(sender, request.get(), timed_out ? 408 : 480,
                               timed_out ? "Request Timeout" : "Temporarily Unavailable");
                    },
                    nullptr});
}

// The call is compared because a newer invitation to the same user may have taken the place of
// this one. The crossed mark is kept on acceptance, since rejoin_crossed needs it when the B
// arrives.
void MessageRouter::invitation_settled(const SipcSession* inviter, const std::string& invited,
                                       int call, bool accepted) {
    const auto pending = inviting_.find({inviter, invited});
    if (pending != inviting_.end() && pending->second == call) {
        inviting_.erase(pending);
    }
    if (!accepted) {
        crossed_.erase({inviter, call});
    }
}

// Apart from the refusals for the budget and a full receiver, the sender gets 200 whether or not
// anyone receives the request, so it cannot tell from the answer that it is blocked or that the
// other is away.
void MessageRouter::route_info(const std::shared_ptr<SipcSession>& from,
                               const pellio::SipcMessage* m) {
    const std::string me = from->uid();
    // A nudge sent again (its answer lost with the connection) goes no further.
    const SentKey key{me, m->call_id, m->cseq};
    if (sent_before(key, m) != nullptr) {
        from->write(SipcSession::answer_text(m, 200, "OK"));
        return;
    }
    if (!within_budget(*from, m)) {
        return;
    }
    const DialogEnd* dialog = dialog_of(from.get(), m);
    const std::string to_uid = dialog != nullptr ? dialog->uid : uid_of_uri(header_of(m, "T"));
    const Person* to = server_.directory().find(to_uid);
    // A group dialog takes no nudges; a blocked user reaches nobody.
    const bool reaches = to != nullptr && to->uid != me && !server_.directory().blocks(to->uid, me);
    // Outside a dialog nothing rings for whom an invitation would not.
    const bool may_ring =
        reaches && (dialog != nullptr || (server_.hub().value_of(to->uid) != 0 &&
                                          server_.directory().shows_presence_to(to->uid, me)));
    // Inside a dialog the request goes to that dialog's connection or nowhere, even if the user
    // has a newer one; outside a dialog it goes to the current connection.
    const auto receiver = !may_ring           ? nullptr
                          : dialog != nullptr ? dialog->session.lock()
                                              : server_.session_of(to->uid);
    if (receiver != nullptr && relays_full(*receiver, m->method)) {
        from->write(SipcSession::answer_text(m, 486, "Busy Here"));
        return;
    }
    from->write(SipcSession::answer_text(m, 200, "OK"));
    // Remembered and settled in one step, as the answer is already known. A request refused above
    // was not remembered, so sending it again counts as new.
    settle_sent(key, remember_sent(key, m), 200, "OK");
    if (reaches && to->bot) {
        // The bot nudges back in the same dialog.
        if (dialog != nullptr && strcasecmp(body_of(m).c_str(), kNudge) == 0) {
            const int cseq = ++bot_cseq_[{from.get(), m->call_id}];
            from->write(
                request_text("IN", me, m->call_id, cseq, "F: " + uri(to->uid) + "\r\n", kNudge));
        }
        return;
    }
    if (receiver != nullptr) {
        // The receiver knows the dialog under its own call id, so that one is written, not the
        // sender's; the CSeq stays the sender's.
        const int call = dialog != nullptr ? dialog->call : ++next_call_;
        receiver->write(
            request_text(m->method, to->uid, call, m->cseq, "F: " + uri(me) + "\r\n", body_of(m)));
        expect_relayed(receiver.get(), call, m->cseq, m->method,
                       Expectation{ignored_answer, ignored_loss, nullptr});
    }
}

// Answers 200 for a call that is no longer known as well, so a B that comes after the other side
// has ended the dialog does no harm.
void MessageRouter::route_bye(const std::shared_ptr<SipcSession>& from,
                              const pellio::SipcMessage* m) {
    const std::string me = from->uid();
    from->write(SipcSession::answer_text(m, 200, "OK"));
    const DialogEnd* dialog = dialog_of(from.get(), m);
    if (dialog == nullptr) {
        return;
    }
    if (rejoin_crossed(from.get(), m->call_id)) {
        return;
    }
    // What is needed from the dialog is copied now: end_dialog erases the entry that dialog points
    // to.
    const std::shared_ptr<SipcSession> receiver = dialog->session.lock();
    const std::string other = dialog->uid;
    const int other_call = dialog->call;
    end_dialog(from.get(), m->call_id);
    if (receiver != nullptr) {
        // No expectation is left for this one; the receiver's answer finds no match in answered
        // and is dropped.
        receiver->write(
            request_text("B", other, other_call, m->cseq, "F: " + uri(me) + "\r\n", ""));
    }
}

// Handles two users who invited each other at once and both accepted, which leaves two dialogs.
// When one side ends the call it had started, the calls that each side took from the other are
// joined into a single dialog, and true tells route_bye to send no B on. On false nothing has been
// changed.
bool MessageRouter::rejoin_crossed(const SipcSession* session, int call) {
    const auto ending = dialogs_.find({session, call});
    if (ending == dialogs_.end() || ending->second.key == nullptr ||
        crossed_.count({session, call}) == 0) {
        return false;
    }
    // A copy, because it is still read after the entry it came from is erased.
    const DialogEnd far = ending->second; // (the other connection, the call it kept)
    // The other's invitation that crossed this one, which this side took.
    auto taken = dialogs_.lower_bound({session, INT_MIN});
    // Looks through this connection's other calls for one that leads to the same user on the same
    // connection, under a call which that user started and which is marked as crossed.
    for (; taken != dialogs_.end() && taken->first.first == session; ++taken) {
        const DialogEnd& end = taken->second;
        if (taken->first.second != call && end.key == far.key && end.uid == far.uid &&
            end.call != far.call && crossed_.count({end.key, end.call}) != 0) {
            break;
        }
    }
    if (taken == dialogs_.end() || taken->first.first != session) {
        return false;
    }
    // Say A invited with 5, seen by B as 1001, and B with 9, seen by A as 1002. When A ends 5,
    // kept_here is 1002, dropped_there is 9 and far.call is 1001.
    const int kept_here = taken->first.second;
    const int dropped_there = taken->second.call;
    const auto back = dialogs_.find({far.key, far.call});
    if (back == dialogs_.end()) {
        return false;
    }
    // Each side keeps the call it took: join those two, drop the two it ended.
    back->second.call = kept_here;
    // In that example {A, 1002} and {B, 1001} now name each other, and {A, 5} and {B, 9} are
    // erased. When B later ends 9 it finds no dialog, gets its 200, and the joined dialog goes on.
    taken->second.call = far.call;
    dialogs_.erase(ending);
    dialogs_.erase({far.key, dropped_there});
    crossed_.erase({session, call});
    crossed_.erase({far.key, dropped_there});
    return true;
}

// Finds the dialog a request belongs to by connection and call id. A T header that names someone
// else than the dialog's partner makes the request one outside the dialog; an absent one is
// accepted. The pointer holds until the entry is erased.
const MessageRouter::DialogEnd* MessageRouter::dialog_of(const SipcSession* session,
                                                         const pellio::SipcMessage* m) const {
    const auto found = dialogs_.find({session, m->call_id});
    if (found == dialogs_.end()) {
        return nullptr;
    }
    const DialogEnd& end = found->second;
    const std::string target = header_of(m, "T");
    if (!target.empty() &&
        (end.group != 0 ? group_of_uri(target) != end.group : uid_of_uri(target) != end.uid)) {
        return nullptr;
    }
    return &end;
}

// Counts the connection's dialogs other than the given call and logs when the limit is reached.
// With a limit of 2 and dialogs 5 and 7, asking for call 7 counts 1 and there is room, while
// asking for call 9 counts 2 and it is full.
bool MessageRouter::dialogs_full(const SipcSession* session, int call) const {
    const size_t limit = server_.options().max_dialogs;
    size_t count = 0;
    // The map is ordered by connection and then by call id, so starting at the lowest possible int
    // walks through exactly this connection's entries. The count stops at the limit, so it never
    // needs to go further.
    for (auto at = dialogs_.lower_bound({session, INT_MIN});
         at != dialogs_.end() && at->first.first == session && count < limit; ++at) {
        count += at->first.second != call ? 1 : 0;
    }
    if (count < limit) {
        return false;
    }
    log_refusal("dialogs", "invitation refused: a connection of %s holds %zu dialogs",
                session->uid().c_str(), count);
    return true;
}

// Removes both entries of a dialog with their marks and the bot's counter, and does nothing for an
// unknown call. It writes to no one: telling the other side is up to the caller.
void MessageRouter::end_dialog(const SipcSession* session, int call) {
    const auto found = dialogs_.find({session, call});
    if (found == dialogs_.end()) {
        return;
    }
    // Taken before the erase, which would destroy the values it is made of.
    const DialogKey back_key{found->second.key, found->second.call};
    dialogs_.erase(found);
    crossed_.erase({session, call});
    crossed_.erase(back_key);
    bot_cseq_.erase({session, call});
    const auto back = dialogs_.find(back_key);
    // The entry at the far end goes only if it still leads back to this connection; for a group or
    // a bot the key is null and there is none.
    if (back_key.first != nullptr && back != dialogs_.end() && back->second.key == session) {
        dialogs_.erase(back);
    }
}

// Answered from the quota's count in memory, which is why every message kept or forgotten must
// also be reported to the quota.
size_t MessageRouter::stored_count(const std::string& uid) const {
    return quota_.messages_for(uid);
}

// Waits for the final answer to one request, known by connection, call id, CSeq and method, the
// same four that answered looks up. Exactly one of the two callbacks runs, after the expectation
// has left expected_.
void MessageRouter::expect(const SipcSession* receiver, int call, int cseq,
                           const std::string& method, Expectation expectation) {
    const ExpectationKey key{receiver, call, cseq, method};
    auto timer = std::make_shared<asio::steady_timer>(server_.io());
    expectation.timer = timer;
    std::optional<Expectation> replaced;
    // The same request is being sent again while the first is still waited for. The old one is
    // taken out properly, so that its count in unanswered_ is given back, and it is told that it
    // was lost.
    if (const auto old = expected_.find(key); old != expected_.end()) {
        replaced = take_expected(old);
    }
    expected_[key] = std::move(expectation);
    if (replaced) {
        // Told after the new one is in place: what it does may expect again.
        replaced->timer->cancel();
        replaced->lost(false);
    }
    timer->expires_after(std::chrono::milliseconds(server_.options().answer_wait_ms));
    // A cancelled timer may have expired already, with its handler queued and no error set.
    // Comparing the timers keeps such a handler from ending a newer expectation under the same
    // key.
    timer->async_wait([this, key, timer](std::error_code error) {
        const auto found = expected_.find(key);
        if (error || found == expected_.end() || found->second.timer != timer) {
            return;
        }
        Expectation silent = take_expected(found);
        silent.lost(true);
    });
}

// As expect, but counted against the receiver's limit. The relayed flag makes take_expected count
// down again, so the two must be set together.
void MessageRouter::expect_relayed(const SipcSession* receiver, int call, int cseq,
                                   const std::string& method, Expectation expectation) {
    expectation.relayed = true;
    ++unanswered_[receiver];
    expect(receiver, call, cseq, method, std::move(expectation));
}

// The one way out of expected_, which keeps unanswered_ in step. The caller cancels the timer
// where it is still running and then runs a callback, by which time the maps are consistent and
// may be changed again.
MessageRouter::Expectation
MessageRouter::take_expected(std::map<ExpectationKey, Expectation>::iterator at) {
    const SipcSession* receiver = std::get<0>(at->first);
    // The expectation is moved out, and the receiver read above, before the erase makes the
    // iterator useless.
    Expectation taken = std::move(at->second);
    expected_.erase(at);
    if (const auto count = unanswered_.find(receiver);
        taken.relayed && count != unanswered_.end() && --count->second <= 0) {
        unanswered_.erase(count);
    }
    return taken;
}

// Matches an answer to the request it belongs to. The connection is part of the key, so an answer
// with the right numbers from another connection finds nothing.
void MessageRouter::answered(const SipcSession* by, const pellio::SipcMessage* reply) {
    if (reply->method == nullptr) {
        return;
    }
    const auto found =
        expected_.find(ExpectationKey{by, reply->call_id, reply->cseq, reply->method});
    // Below 200 the answer is a provisional one: the expectation stays and its timer runs on.
    if (found == expected_.end() || reply->status < 200) {
        return;
    }
    Expectation done = take_expected(found);
    done.timer->cancel();
    done.answered(reply);
}

// Clears away all that refers to a closing connection. The delivery entry goes first, so that the
// lost callbacks, which keep messages and try to resume delivery, find none and write nothing to
// this connection. The dialogs go last, and their other sides are not sent a B from here.
void MessageRouter::session_closed(const SipcSession* session) {
    std::erase_if(deliveries_,
                  [session](const auto& entry) { return entry.second.session == session; });
    std::erase_if(inviting_, [session](const auto& entry) { return entry.first.first == session; });
    std::erase_if(crossed_, [session](const DialogKey& key) { return key.first == session; });
    std::vector<Expectation> lost;
    // All are collected before one is told, since the lost callbacks may change expected_ while it
    // is being walked.
    for (auto at = expected_.begin(); at != expected_.end();) {
        const auto next = std::next(at);
        if (std::get<0>(at->first) == session) {
            lost.push_back(take_expected(at));
        }
        at = next;
    }
    // They come in the map's order, by call and then CSeq, so messages lost from one dialog draw
    // their new ids, and so their places in the mailbox, in the order of their CSeqs.
    for (Expectation& expectation : lost) {
        expectation.timer->cancel();
        expectation.lost(false);
    }
    // Collected first, because end_dialog erases from the map, and sometimes more than the one
    // entry.
    std::vector<int> calls;
    for (auto at = dialogs_.lower_bound({session, INT_MIN});
         at != dialogs_.end() && at->first.first == session; ++at) {
        calls.push_back(at->first.second);
    }
    for (const int call : calls) {
        end_dialog(session, call);
    }
}
