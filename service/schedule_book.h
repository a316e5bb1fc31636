// The scheduled SMS pellio-service keeps per user, until deleted (nothing is
// ever sent: this is a stand-in).
#pragma once

#include <map>
#include <string>
#include <vector>

struct ScheduledSms {
    int id = 0;
    int version = 1;
    std::string send_time;
    std::string message;
    std::vector<std::string> receivers; // uris
};

class ScheduleBook {
public:
    // Each user may keep this many.
    static constexpr size_t kMaxPerUser = 100;

    // The new entry's id, or 0 when the user has too many.
    int add(const std::string& uid, ScheduledSms entry);
    bool remove(const std::string& uid, int id);
    const std::vector<ScheduledSms>& of(const std::string& uid) const;

private:
    std::map<std::string, std::vector<ScheduledSms>> entries_;
    int last_id_ = 0;
};
