// Who is online with which presence, who watches whom, and the fan-out of
// every change to the watchers' connections.
#pragma once

#include "directory.h"
#include "documents.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class SipcSession;

class PresenceHub {
public:
    PresenceHub(const Directory& directory, std::string domain);

    // 0 while offline; bots are always online.
    int value_of(const std::string& uid) const;
    LiveProfile profile_of(const std::string& uid) const;
    PresenceView view_of(const std::string& uid) const;

    // Presence changes; each one reaches every watcher of the user.
    void set_value(const std::string& uid, int value);
    void set_profile(const std::string& uid, const LiveProfile& profile);

    void watch(const std::shared_ptr<SipcSession>& session, const std::vector<std::string>& uids);
    void unwatch(const SipcSession* session, const std::vector<std::string>& uids);
    // A closed connection watches nobody.
    void forget(const SipcSession* session);
    size_t watcher_count(const std::string& uid) const;
    // How many people someone watches.
    size_t watched_count() const { return watchers_.size(); }

private:
    void fan_out(const std::string& uid);

    const Directory& directory_;
    std::string domain_;
    std::map<std::string, int> values_; // online people
    std::map<std::string, LiveProfile> profiles_;
    std::map<std::string, std::map<const SipcSession*, std::weak_ptr<SipcSession>>> watchers_;
    std::map<const SipcSession*, std::set<std::string>> watching_;
};
