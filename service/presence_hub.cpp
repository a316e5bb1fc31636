/*
 * Keeps presence values and live profiles in memory and pushes changes to the sessions that watch
 * them. Two maps mirror each other, user to sessions and session to users, so watch, unwatch and
 * forget must change both. A change goes through fan_out, which builds one event text and sends it
 * to each live watcher the directory permits.
 */
#include "presence_hub.h"

#include "sipc_session.h"

namespace {

constexpr int kBotPresence = 400;

} // namespace

PresenceHub::PresenceHub(const Directory& directory, std::string domain)
    : directory_(directory), domain_(std::move(domain)) {
    for (const Person& person : directory_.people()) {
        if (person.bot) {
            values_[person.uid] = kBotPresence;
        }
    }
}

int PresenceHub::value_of(const std::string& uid) const {
    const auto found = values_.find(uid);
    return found != values_.end() ? found->second : 0;
}

LiveProfile PresenceHub::profile_of(const std::string& uid) const {
    // A profile set live wins over the directory's stored fields; an unknown uid gets an empty
    // one.
    if (const auto found = profiles_.find(uid); found != profiles_.end()) {
        return found->second;
    }
    const Person* person = directory_.find(uid);
    return person != nullptr
               ? LiveProfile{person->nickname, person->impresa, person->refuse_sms_days}
               : LiveProfile{};
}

PresenceView PresenceHub::view_of(const std::string& uid) const {
    return {uid, value_of(uid), profile_of(uid)};
}

void PresenceHub::set_value(const std::string& uid, int value) {
    const int before = value_of(uid);
    // Offline is stored as absence, which value_of reads as 0. Going from 400 to 0 erases the
    // entry and sends an event; 0 to 0 sends nothing.
    if (value == 0) {
        values_.erase(uid);
    } else {
        values_[uid] = value;
    }
    if (before != value) {
        fan_out(uid);
    }
}

void PresenceHub::set_profile(const std::string& uid, const LiveProfile& profile) {
    profiles_[uid] = profile;
    fan_out(uid);
}

void PresenceHub::watch(const std::shared_ptr<SipcSession>& session,
                        const std::vector<std::string>& uids) {
    auto& watched = watching_[session.get()];
    for (const std::string& uid : uids) {
        // The key is the raw pointer, so watching twice leaves one entry. The weak pointer keeps
        // the hub from holding a closed session alive.
        watchers_[uid][session.get()] = session;
        watched.insert(uid);
    }
}

void PresenceHub::unwatch(const SipcSession* session, const std::vector<std::string>& uids) {
    auto& watched = watching_[session];
    for (const std::string& uid : uids) {
        if (auto found = watchers_.find(uid); found != watchers_.end()) {
            found->second.erase(session);
            // Empty inner maps must go, because watched_count is the size of the outer map.
            if (found->second.empty()) {
                watchers_.erase(found);
            }
        }
        watched.erase(uid);
    }
}

void PresenceHub::forget(const SipcSession* session) {
    const auto found = watching_.find(session);
    if (found == watching_.end()) {
        return;
    }
    // A copy is needed: unwatch erases from the very set these uids come from.
    const std::vector<std::string> uids(found->second.begin(), found->second.end());
    unwatch(session, uids);
    watching_.erase(session);
}

size_t PresenceHub::watcher_count(const std::string& uid) const {
    const auto found = watchers_.find(uid);
    return found != watchers_.end() ? found->second.size() : 0;
}

void PresenceHub::fan_out(const std::string& uid) {
    const auto found = watchers_.find(uid);
    if (found == watchers_.end()) {
        return;
    }
    const std::string event = presence_changed_event({view_of(uid)}, domain_);
    // Copy first: a write that fails may close a session and change the map.
    std::vector<std::shared_ptr<SipcSession>> sessions;
    for (const auto& [key, weak] : found->second) {
        // A session already destroyed is skipped here; its entry stays until forget or unwatch.
        if (auto session = weak.lock()) {
            sessions.push_back(std::move(session));
        }
    }
    for (const auto& session : sessions) {
        // A stranger, or someone the user blocked, learns nothing.
        if (directory_.shows_presence_to(uid, session->uid())) {
            session->notify_presence(event);
        }
    }
}
