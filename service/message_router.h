// Messages between users: chat messages outside and inside dialogs, stored
// messages for users who are away, dialogs opened and closed between two
// users (or with a group or the bot), nudges, group messages and SMS.
//
// Delivery: a message outside any dialog is relayed with a call id of the
// service's own and the date it was accepted; when its receiver is away or
// does not answer it (connection lost, or silent for --answer-wait-ms) it is kept in the
// store, up to a limit per receiver, and delivered again after the
// receiver's next GetOfflineMessages with the same call id and date, so a
// client that did get it can tell. Every message takes its place in its
// receiver's order when it is accepted, relayed first or not. Kept messages
// go in batches by that order, the next once the last is answered; while
// some wait, or earlier ones are still being relayed, new ones for that
// receiver are kept behind them. A kept message goes only when its receiver
// accepts it (2xx); a refusal or a silence keeps it for another try a little
// later, and after kMaxTries it is given up with a log line. Inside a
// dialog a message its receiver leaves unanswered (gone, or silent) may
// have been shown: it is kept as it was relayed and comes again the same,
// and its sender hears 200. A message or nudge its sender sends again (the
// same call id and CSeq, its answer lost with a connection) is answered as
// the first and goes no further. A dialog belongs to the two connections
// that opened it and ends with either of them; a message goes only to the
// user its T header names.
//
// What one user may make others take: each sender has a budget of messages
// and bytes (chat, SMS, nudges and group messages alike); past it the
// request is refused with 486 and a Retry-After in seconds, and a repeat of
// one already accepted costs nothing. Each receiver has at most
// kMaxRelaying relayed requests unanswered: past it a message outside a
// dialog is kept, a group member is skipped (group messages are not kept
// for anyone), and anything else is refused with 486. A connection holds
// at most --max-dialogs dialogs; an invitation past it is refused with 486.
#pragma once

#include "mailbox_quota.h"
#include "sender_budgets.h"
#include "service_store.h"
#include "sipc/sipc_message.h"

#include <asio.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class SipcServer;
class SipcSession;

class MessageRouter {
public:
    // Longer message bodies are refused, not relayed.
    static constexpr size_t kMaxBody = 64 * 1024;
    // Longer T or C headers of a message are refused.
    static constexpr size_t kMaxHeaderValue = 256;
    // Kept messages fetched for one batch.
    static constexpr size_t kBatch = 100;
    // Refusals of one kept message before it is given up.
    static constexpr int kMaxTries = 5;
    // The pause before a batch with such a message is tried again.
    static constexpr std::chrono::seconds kRetryPause{2};
    // Requests relayed to one receiver and not yet answered; past this none
    // is relayed, so that a receiver who does not answer holds little.
    static constexpr int kMaxRelaying = 100;

    explicit MessageRouter(SipcServer& server);

    // "M", "I", "IN", "B" or "A" from a registered user; false for other methods.
    bool route(const std::shared_ptr<SipcSession>& from, const pellio::SipcMessage* request);
    // An answer of a client: to a request the service relayed, or nothing.
    void answered(const SipcSession* by, const pellio::SipcMessage* answer);
    // After GetOfflineMessages: the messages kept for the user.
    void deliver_stored(const std::shared_ptr<SipcSession>& to);
    // A connection ends, or its registration does: what it was asked and did
    // not answer is lost, and its dialogs end.
    void session_closed(const SipcSession* session);

    // Control: each user may send `count` more messages (SMS and chat), then 486.
    void set_send_limit(const std::string& uid, long count) { limits_[uid] = count; }
    std::vector<SmsRecord> outbox() const;
    size_t stored_count(const std::string& uid) const;
    // Dialogs open, both ends counted.
    size_t dialog_count() const { return dialogs_.size(); }

private:
    // Kept messages on their way to a receiver who asked for them.
    struct Delivery {
        const SipcSession* session = nullptr;
        int64_t after = 0;   // the last id sent
        int in_flight = 0;   // sent and not yet answered
        bool failed = false; // one was refused or went unanswered: try again later
        std::shared_ptr<asio::steady_timer> retry; // while a later try waits
    };
    struct Expectation {
        std::function<void(const pellio::SipcMessage*)> answered;
        std::function<void(bool timed_out)> lost;
        std::shared_ptr<asio::steady_timer> timer;
        bool relayed = false; // counts against its receiver's kMaxRelaying
    };
    // (receiver, call id, CSeq, method) of a request the service relayed.
    using ExpectationKey = std::tuple<const SipcSession*, int, int, std::string>;
    // The other end of a dialog: a user's connection, a group or the bot.
    struct DialogEnd {
        std::weak_ptr<SipcSession> session; // a user's; empty for a group or the bot
        const SipcSession* key = nullptr;   // the same connection, for its entry here
        std::string uid;                    // a user or the bot; empty for a group
        int group = 0;
        int call = 0; // the dialog's call id on the other end's connection
    };
    using DialogKey = std::pair<const SipcSession*, int>; // (connection, call)

    void route_message(const std::shared_ptr<SipcSession>& from, const pellio::SipcMessage* m);
    void route_invite(const std::shared_ptr<SipcSession>& from, const pellio::SipcMessage* m);
    void route_info(const std::shared_ptr<SipcSession>& from, const pellio::SipcMessage* m);
    void route_bye(const std::shared_ptr<SipcSession>& from, const pellio::SipcMessage* m);
    // The answer to a user's message: to its sender, and to any repeat of it.
    using Reply = std::function<void(int status, const char* reason)>;
    void send_sms(SipcSession& from, const pellio::SipcMessage* m, const std::string& kind,
                  const Reply& reply);
    // A message is known by its sender's call id and CSeq (with its target
    // and text, so that a client that started over is not taken for a repeat).
    using SentKey = std::tuple<std::string, int, int>; // (sender, call id, CSeq)
    struct Sent {
        std::string target;
        size_t body;     // the text's hash
        uint64_t serial; // which of the messages with these numbers it is
        int status = 0;  // 0 while the first is on its way
        std::string reason;
        // Repeats that came meanwhile, answered with the first.
        std::vector<std::pair<std::weak_ptr<SipcSession>, std::shared_ptr<pellio::SipcMessage>>>
            waiting;
    };
    // Remembered for a few minutes, so many per sender at the most (one
    // still on its way stays until it is answered or its answer time runs out).
    static constexpr size_t kRememberedPerSender = 4096;
    // Repeats of one message that wait for the first one's answer.
    static constexpr size_t kMaxWaitingRepeats = 8;
    static constexpr std::chrono::minutes kRememberFor{5};
    Sent* sent_before(const SentKey& key, const pellio::SipcMessage* m);
    // The serial the new message is known by.
    uint64_t remember_sent(const SentKey& key, const pellio::SipcMessage* m);
    void settle_sent(const SentKey& key, uint64_t serial, int status, const char* reason);
    void forget_sent(const std::string& sender, std::chrono::steady_clock::time_point now);
    // Relays a message outside any dialog; kept for the receiver when undelivered.
    // `settled` hears the receiver's answer, or 200 once the message is kept.
    void relay_outside(const std::string& to_uid, KeptMessage message,
                       std::function<void(int status)> settled);
    // 200 when kept; 486 past the receiver's mailbox, the sender's share of
    // it or the store's cap; 500 when it could not be written.
    int keep(const std::string& uid, KeptMessage message);
    void send_batch(const std::string& uid);
    // A kept message was answered with `status` (408 when the answer did not
    // come in time, 0 when its connection went).
    void batch_settled(const MailboxQuota::Charge& kept, const SipcSession* session, int64_t id,
                       int status);
    // One more failed try of a kept message; the last one gives it up.
    void delivery_failed(const MailboxQuota::Charge& kept, int64_t id, int status);
    void retry_later(const std::string& uid);
    // A kept message's answer time ran out: a receiver slow to take it (its
    // link, or its own pace), not a refusal, so no try is counted.
    static constexpr int kUnanswered = 1;
    // An invitation was answered or lost.
    void invitation_settled(const SipcSession* inviter, const std::string& invited, int call,
                            bool accepted);
    // Goes on with a delivery that is waiting, after a message was kept.
    void resume_delivery(const std::string& uid);
    // A message relayed outside a dialog was answered or lost.
    void relay_settled(const std::string& uid);
    std::string message_text(const KeptMessage& message) const;
    void fan_out(int group, const std::string& sender_uid, const pellio::SipcMessage* m);
    void bot_replies(const std::shared_ptr<SipcSession>& to, const std::string& bot,
                     int dialog_call, const std::string& text);
    void expect(const SipcSession* receiver, int call, int cseq, const std::string& method,
                Expectation expectation);
    // The same for a request relayed from a user.
    void expect_relayed(const SipcSession* receiver, int call, int cseq, const std::string& method,
                        Expectation expectation);
    // Out of expected_, its receiver's count kept in step.
    Expectation take_expected(std::map<ExpectationKey, Expectation>::iterator at);
    // The receiver has kMaxRelaying relayed requests unanswered.
    bool relays_full(const SipcSession& receiver, const std::string& what) const;
    // Within the sender's budget, and then spent; else 486 went out.
    bool within_budget(SipcSession& from, const pellio::SipcMessage* m);
    // The connection holds --max-dialogs dialogs besides the one on `call`.
    bool dialogs_full(const SipcSession* session, int call) const;
    // The dialog of this connection's call, unless the request's T names
    // someone other than its other end.
    const DialogEnd* dialog_of(const SipcSession* session, const pellio::SipcMessage* m) const;
    void end_dialog(const SipcSession* session, int call);
    // Two users who invited each other at once each take the other's dialog
    // and end their own call: that end joins the two calls they kept,
    // without a BYE to anyone, and the other end then finds nothing to end.
    bool rejoin_crossed(const SipcSession* session, int call);
    // The answer to a request of `to`, when that connection is still there;
    // it may wait for the requests that have already come.
    static void answer(const std::weak_ptr<SipcSession>& to, const pellio::SipcMessage* request,
                       int status, const char* reason, const std::string& headers = "",
                       const std::string& body = "");
    std::string uri(const std::string& uid) const;
    std::string request_text(const char* method, const std::string& to_uid, int call, int cseq,
                             const std::string& headers, const std::string& body) const;
    bool over_limit(const std::string& uid);

    SipcServer& server_;
    // Relayed calls: far from the clients' own numbers, and after those kept.
    static constexpr int kFirstCall = 200000000;
    int next_call_;
    int64_t next_id_;                     // the order of acceptance, shared by every receiver
    MailboxQuota quota_;                  // what the kept messages take, per receiver and sender
    std::map<int64_t, int> failed_tries_; // kept messages refused or unanswered so far
    std::map<std::string, Delivery> deliveries_;
    std::map<std::string, int> relaying_; // receiver: relayed outside a dialog, unanswered
    std::map<ExpectationKey, Expectation> expected_;
    std::map<DialogKey, DialogEnd> dialogs_;
    // Invitations relayed and not answered yet: (inviter, invited user) to call.
    std::map<std::pair<const SipcSession*, std::string>, int> inviting_;
    // Calls of invitations that crossed each other's (inviter's connection, call).
    std::set<DialogKey> crossed_;
    std::map<DialogKey, int> bot_cseq_;
    std::map<std::string, long> limits_;
    SenderBudgets budgets_;
    std::map<const SipcSession*, int> unanswered_; // receiver: relayed requests unanswered
    std::map<SentKey, Sent> sent_;                 // messages accepted lately
    struct SentAt {
        SentKey key;
        uint64_t serial;
        std::chrono::steady_clock::time_point at;
    };
    // Per sender, what sent_ holds of it, oldest first, with when it came.
    std::map<std::string, std::deque<SentAt>> sent_order_;
    uint64_t next_sent_serial_ = 0;
    std::chrono::steady_clock::time_point last_sweep_{};
};
