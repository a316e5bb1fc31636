/*
 * Holds the scheduled messages of all users in memory and writes each change to the store first,
 * so a failed write leaves a user's entries as they were. Ids are shared by all users: the
 * constructor finds the highest one stored and add counts on from there.
 */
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
    // Counts the texts only, as an estimate of what the row will take.
    size_t bytes = entry.send_time.size() + entry.message.size();
    for (const std::string& receiver : entry.receivers) {
        bytes += receiver.size();
    }
    if (!store_.has_room(bytes)) {
        return kStoreFull;
    }
    // last_id_ moves on only after the write, so a failed one uses up no number.
    entry.id = last_id_ + 1;
    if (!store_.save_schedule(uid, entry)) {
        return kNotWritten;
    }
    last_id_ = entry.id;
    entries.push_back(std::move(entry));
    return last_id_;
}

ScheduleBook::Removal ScheduleBook::remove(const std::string& uid, int id) {
    const auto owner = entries_.find(uid);
    if (owner == entries_.end()) {
        return Removal::NotFound;
    }
    std::vector<ScheduledSms>& entries = owner->second;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [id](const ScheduledSms& e) { return e.id == id; });
    if (found == entries.end()) {
        return Removal::NotFound;
    }
    if (!store_.remove_schedule(id)) {
        return Removal::NotWritten;
    }
    entries.erase(found);
    return Removal::Removed;
}

// A user without entries gets a shared empty vector, so the reference never points to a temporary.
const std::vector<ScheduledSms>& ScheduleBook::of(const std::string& uid) const {
    static const std::vector<ScheduledSms> none;
    const auto found = entries_.find(uid);
    return found != entries_.end() ? found->second : none;
}
