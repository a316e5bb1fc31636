// How much of the service's store the messages kept for users who are away
// take, per receiver and per sender within each receiver's mailbox, so that
// one sender (a stranger, say) can fill only its own share of someone's
// mailbox and never shut out that person's other senders.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct KeptMessage;

class MailboxQuota {
public:
    struct Limits {
        size_t messages;        // kept for one receiver
        size_t bytes;           // of text kept for one receiver
        size_t sender_messages; // one sender's share of a receiver's mailbox
        size_t sender_bytes;
    };
    // What one kept message counts for, and against whom; the store sums
    // its rows into the same (for `messages` of them at start).
    struct Charge {
        std::string receiver;
        std::string sender;
        size_t bytes = 0;
        size_t messages = 1;
    };
    enum class Verdict { Room, ReceiverFull, SenderShareFull };

    explicit MailboxQuota(Limits limits) : limits_(limits) {}

    // The person behind a group's copy, else the one it is from.
    static Charge charge_of(const KeptMessage& message);

    Verdict admit(const Charge& charge) const;
    void added(const Charge& charge) { change(charge, true); }
    void removed(const Charge& charge) { change(charge, false); }
    size_t messages_for(const std::string& receiver) const;

private:
    struct Count {
        size_t messages = 0;
        size_t bytes = 0;
    };
    void change(const Charge& charge, bool adding);

    Limits limits_;
    std::map<std::string, Count> receivers_;
    std::map<std::pair<std::string, std::string>, Count> shares_; // (receiver, sender)
};
