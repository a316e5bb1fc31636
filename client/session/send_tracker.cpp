/*
 * Turns send results into status lines, remembering under a mutex which records have timed out, so
 * that a late success can be told from an ordinary one.
 */
#include "session/send_tracker.h"

namespace client {

std::u16string SendTracker::status_text(const SendResult& result) {
    std::lock_guard guard(lock_);
    if (result.outcome == SendOutcome::TimedOut) {
        timed_out_.insert(result.record);
        return u"发送超时";
    }
    // Any final result forgets the record, so a failure after a time-out leaves nothing waiting.
    const bool was_late = timed_out_.erase(result.record) > 0;
    switch (result.outcome) {
    case SendOutcome::Sent:
        return was_late ? u"自动重发OK" : u"";
    case SendOutcome::Failed:
        return u"发送失败";
    case SendOutcome::Limited:
        return u"发送数目限制";
    case SendOutcome::TimedOut:
        break;
    }
    return u"";
}

size_t SendTracker::waiting_after_time_out() const {
    std::lock_guard guard(lock_);
    return timed_out_.size();
}

void SendTracker::clear() {
    std::lock_guard guard(lock_);
    timed_out_.clear();
}

} // namespace client
