/*
 * Keeps running totals of kept messages and bytes, one per receiver and one per receiver and
 * sender. charge_of() turns a message into a charge, admit() weighs it against the limits without
 * booking it, and added() and removed() book it in both tables. A message has to be removed with
 * the same charge it was added with, or the totals drift.
 */
#include "mailbox_quota.h"

#include "service_store.h"

#include <algorithm>

MailboxQuota::Charge MailboxQuota::charge_of(const KeptMessage& message) {
    // Every text the store keeps of it, not only the body.
    const size_t bytes = message.body.size() + message.content_type.size() +
                         message.from_uri.size() + message.real_sender.size();
    return {message.receiver, message.real_sender.empty() ? message.from_uri : message.real_sender,
            bytes, 1};
}

MailboxQuota::Verdict MailboxQuota::admit(const Charge& charge) const {
    const auto receiver = receivers_.find(charge.receiver);
    const Count kept = receiver != receivers_.end() ? receiver->second : Count{};
    // Reaching a limit exactly still fits: with room for 100 messages, 99 kept plus 1 passes and
    // 100 plus 1 does not. The whole mailbox is tested first, so ReceiverFull wins when both
    // limits are hit.
    if (kept.messages + charge.messages > limits_.messages ||
        kept.bytes + charge.bytes > limits_.bytes) {
        return Verdict::ReceiverFull;
    }
    const auto share = shares_.find({charge.receiver, charge.sender});
    const Count held = share != shares_.end() ? share->second : Count{};
    if (held.messages + charge.messages > limits_.sender_messages ||
        held.bytes + charge.bytes > limits_.sender_bytes) {
        return Verdict::SenderShareFull;
    }
    return Verdict::Room;
}

void MailboxQuota::change(const Charge& charge, bool adding) {
    const auto apply = [&](auto& table, const auto& key) {
        Count& count = table[key];
        if (adding) {
            count.messages += charge.messages;
            count.bytes += charge.bytes;
        } else {
            // The counts are unsigned: taking 3 from 2 without the min would wrap to a huge number
            // and make the mailbox look full.
            count.messages -= std::min(count.messages, charge.messages);
            count.bytes -= std::min(count.bytes, charge.bytes);
        }
        if (count.messages == 0) {
            table.erase(key); // nobody keeps an entry for a mailbox that is empty
        }
    };
    apply(receivers_, charge.receiver);
    apply(shares_, std::make_pair(charge.receiver, charge.sender));
}

size_t MailboxQuota::messages_for(const std::string& receiver) const {
    const auto found = receivers_.find(receiver);
    return found != receivers_.end() ? found->second.messages : 0;
}
