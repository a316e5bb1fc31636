/*
 * Queues session events under one mutex, beside two indexes of the refreshes and notices now in
 * the deque. push consults an index before queueing, and next clears the entry as its event
 * leaves, so deque and indexes must change under the same lock.
 */
#include "events/event_stream.h"

namespace client {

EventStream::EventStream(Wake wake) : wake_(std::move(wake)) {}

void EventStream::set_wake(Wake wake) {
    std::lock_guard guard(lock_);
    wake_ = std::move(wake);
}

void EventStream::push(SessionEvent event) {
    // Filled under the lock but called after it is released, so the callback may itself use the
    // stream.
    Wake wake;
    {
        std::lock_guard guard(lock_);
        if (const auto* refresh = std::get_if<ContactListChanged>(&event);
            refresh != nullptr && is_contact_refresh(*refresh)) {
            // Already waiting: the front end reads the contact's state when
            // it takes the refresh, so one entry shows every change.
            if (!refreshes_waiting_.insert(refresh->id).second) {
                return;
            }
        }
        if (const auto* notice = std::get_if<Notification>(&event)) {
            const NoticeKey key{notice->kind, notice->conversation, notice->group};
            if (const auto waiting = notices_waiting_.find(key);
                waiting != notices_waiting_.end()) {
                // One notice per conversation: the newest name and words, every happening counted.
                Notification& merged = *waiting->second;
                merged.count += notice->count;
                merged.name = notice->name;
                merged.text = notice->text;
                return;
            }
            events_.push_back(std::move(event));
            // Points at the queued element, since `event` has been moved from; the entry must go
            // before that element does.
            notices_waiting_.emplace(key, &std::get<Notification>(events_.back()));
        } else {
            events_.push_back(std::move(event));
        }
        if (!woken_) {
            woken_ = true;
            wake = wake_;
        }
    }
    if (wake) {
        wake();
    }
}

std::optional<SessionEvent> EventStream::next() {
    std::lock_guard guard(lock_);
    if (events_.empty()) {
        // Only finding the stream empty arms the next wake: three pushes after that wake the front
        // end once, so it must keep taking events until it gets none.
        woken_ = false;
        return std::nullopt;
    }
    SessionEvent event = std::move(events_.front());
    events_.pop_front();
    if (const auto* refresh = std::get_if<ContactListChanged>(&event);
        refresh != nullptr && is_contact_refresh(*refresh)) {
        // From here a new change of this contact queues again instead of being dropped as already
        // waiting.
        refreshes_waiting_.erase(refresh->id);
    } else if (const auto* notice = std::get_if<Notification>(&event)) {
        notices_waiting_.erase({notice->kind, notice->conversation, notice->group});
    }
    return event;
}

size_t EventStream::waiting() const {
    std::lock_guard guard(lock_);
    return events_.size();
}

} // namespace client
