#include "schedule_book.h"

#include <algorithm>

int ScheduleBook::add(const std::string& uid, ScheduledSms entry) {
    std::vector<ScheduledSms>& entries = entries_[uid];
    if (entries.size() >= kMaxPerUser) {
        return 0;
    }
    entry.id = ++last_id_;
    entries.push_back(std::move(entry));
    return last_id_;
}

bool ScheduleBook::remove(const std::string& uid, int id) {
    std::vector<ScheduledSms>& entries = entries_[uid];
    return std::erase_if(entries, [id](const ScheduledSms& e) { return e.id == id; }) > 0;
}

const std::vector<ScheduledSms>& ScheduleBook::of(const std::string& uid) const {
    static const std::vector<ScheduledSms> none;
    const auto found = entries_.find(uid);
    return found != entries_.end() ? found->second : none;
}
