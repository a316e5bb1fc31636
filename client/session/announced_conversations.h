// The conversations a notification on screen stands for, oldest first: a
// click on it opens the oldest one the user has not read yet. Bounded:
// past kMost conversations (a flood of strangers) the oldest are forgotten.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace client {

struct Conversation {
    int32_t id; // the contact, group chat or stranger
    bool group;
    auto operator<=>(const Conversation&) const = default;
};

// One number per conversation, for what takes a single integer (a desktop
// notification's tag), and back.
uint64_t conversation_tag(Conversation conversation);
Conversation tagged_conversation(uint64_t tag);

class AnnouncedConversations {
public:
    static constexpr size_t kMost = 32;

    // Announced (again): it keeps its place when it is there already.
    void announced(Conversation conversation);
    // Read: no longer stood for.
    void seen(Conversation conversation);
    void clear() { conversations_.clear(); }
    bool empty() const { return conversations_.empty(); }
    // What a click opens: the oldest still unread.
    std::optional<Conversation> to_open() const;

private:
    std::deque<Conversation> conversations_;
};

} // namespace client
