// The scheduled SMS pellio-service keeps per user, until deleted (nothing is
// ever sent: this is a stand-in). Every change is written to the store.
#pragma once

#include <map>
#include <string>
#include <vector>

class ServiceStore;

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
    static constexpr int kTooMany = 0;
    static constexpr int kNotWritten = -1;
    static constexpr int kStoreFull = -2;

    // Starts with what the store keeps.
    explicit ScheduleBook(ServiceStore& store);

    // The new entry's id, kTooMany, kStoreFull or kNotWritten.
    int add(const std::string& uid, ScheduledSms entry);
    enum class Removal { Removed, NotFound, NotWritten };
    Removal remove(const std::string& uid, int id);
    const std::vector<ScheduledSms>& of(const std::string& uid) const;

private:
    ServiceStore& store_;
    std::map<std::string, std::vector<ScheduledSms>> entries_;
    int last_id_ = 0;
};
