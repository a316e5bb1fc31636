#include "session/send_tracker.h"

#include "store/local_store.h"

namespace client {

std::u16string SendTracker::status_text(const SendResult& result) {
    std::lock_guard guard(lock_);
    if (result.outcome == SendOutcome::TimedOut) {
        timed_out_.insert(result.record);
        return std::u16string(kSendTimedOut);
    }
    const bool was_late = timed_out_.erase(result.record) > 0;
    switch (result.outcome) {
    case SendOutcome::Sent:
        return was_late ? std::u16string(kSentLate) : std::u16string();
    case SendOutcome::Failed:
        return std::u16string(kSendFailed);
    case SendOutcome::Limited:
        return std::u16string(kSendLimited);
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
