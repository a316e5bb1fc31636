#include "schedule_book.h"

#include "service_store.h"

#include <algorithm>

ScheduleBook::ScheduleBook(ServiceStore& store) : store_(store), entries_(store.schedules()) {
    for (const auto& [uid, entries] : entries_) {
        for (const ScheduledSms& entry : entries) {
            last_id_ = std::max(last_id_, entry.id);
        }
    }
}

int ScheduleBook::add(const std::string& uid, ScheduledSms entry) {
    std::vector<ScheduledSms>& entries = entries_[uid];
    if (entries.size() >= kMaxPerUser) {
        return kTooMany;
    }
    entry.id = last_id_ + 1;
    if (!store_.save_schedule(uid, entry)) {
        return kNotWritten;
    }
    last_id_ = entry.id;
    entries.push_back(std::move(entry));
    return last_id_;
}

bool ScheduleBook::remove(const std::string& uid, int id) {
    std::vector<ScheduledSms>& entries = entries_[uid];
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [id](const ScheduledSms& e) { return e.id == id; });
    if (found == entries.end() || !store_.remove_schedule(id)) {
        return false;
    }
    entries.erase(found);
    return true;
}

const std::vector<ScheduledSms>& ScheduleBook::of(const std::string& uid) const {
    static const std::vector<ScheduledSms> none;
    const auto found = entries_.find(uid);
    return found != entries_.end() ? found->second : none;
}
