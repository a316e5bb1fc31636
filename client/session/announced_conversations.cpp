#include "session/announced_conversations.h"

#include <algorithm>

namespace client {

uint64_t conversation_tag(Conversation conversation) {
    return (uint64_t{static_cast<uint32_t>(conversation.id)} << 1) | (conversation.group ? 1 : 0);
}

Conversation tagged_conversation(uint64_t tag) {
    return Conversation{static_cast<int32_t>(static_cast<uint32_t>(tag >> 1)), (tag & 1) != 0};
}

void AnnouncedConversations::announced(Conversation conversation) {
    if (std::find(conversations_.begin(), conversations_.end(), conversation) !=
        conversations_.end()) {
        return;
    }
    if (conversations_.size() == kMost) {
        conversations_.pop_front();
    }
    conversations_.push_back(conversation);
}

void AnnouncedConversations::seen(Conversation conversation) {
    const auto at = std::find(conversations_.begin(), conversations_.end(), conversation);
    if (at != conversations_.end()) {
        conversations_.erase(at);
    }
}

std::optional<Conversation> AnnouncedConversations::to_open() const {
    if (conversations_.empty()) {
        return std::nullopt;
    }
    return conversations_.front();
}

} // namespace client
