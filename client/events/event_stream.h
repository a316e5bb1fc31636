// The ordered stream of events from the core's threads to one front end.
// Presence and profile refreshes coalesce: a contact waits in the stream at
// most once, at the place of its first change since it was last taken, so
// a storm of changes costs a front end one redraw per contact, and the
// changes stay ahead of every event pushed after them. Notifications
// coalesce the same way, one per kind and conversation, counting what they
// stand for: a flood of messages is one sound and one bubble update per frame. The front end takes
// events on its own thread, as many as its frame budget allows.
#pragma once

#include "events/session_event.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace client {

class EventStream {
public:
    // Called (on the pushing thread, no lock held) when events wait and the
    // front end has not been woken since it last found the stream empty.
    using Wake = std::function<void()>;

    explicit EventStream(Wake wake = {});
    void set_wake(Wake wake);

    // Any thread.
    void push(SessionEvent event);

    // The front end's thread: the oldest waiting event, or none.
    std::optional<SessionEvent> next();

    size_t waiting() const;

private:
    mutable std::mutex lock_;
    std::deque<SessionEvent> events_;
    std::unordered_set<int32_t> refreshes_waiting_;
    // The notifications waiting, by kind and conversation (in events_: a
    // deque keeps its elements in place when others are added or the front goes).
    using NoticeKey = std::tuple<NotificationKind, int32_t, bool>;
    std::map<NoticeKey, Notification*> notices_waiting_;
    bool woken_ = false;
    Wake wake_;
};

} // namespace client
