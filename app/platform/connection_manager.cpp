/*
 * Reduces a list of interfaces to those that are up and answers by index or by name from it.
 * Nothing is cached: each query calls the snapshot function again, so an index can mean another
 * interface once one goes up or down. Waiting is plain polling of the same list.
 */
#include "platform/connection_manager.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

namespace {

constexpr size_t kDescriptionLength = 128;
constexpr std::chrono::milliseconds kPollInterval{50};

} // namespace

std::vector<InterfaceState> ConnectionManager::machine_interfaces() {
    std::vector<InterfaceState> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return found;
    }
    // getifaddrs lists an interface once per address family; merge them.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) {
            continue;
        }
        auto known = std::find_if(found.begin(), found.end(), [entry](const InterfaceState& state) {
            return state.name == entry->ifa_name;
        });
        if (known == found.end()) {
            found.push_back({entry->ifa_name, false, false});
            // push_back may reallocate the vector, so the iterator is taken again.
            known = found.end() - 1;
        }
        // Flags only accumulate: an eth0 entry with a link-layer address leaves has_address false,
        // and a later AF_INET entry for eth0 turns it true.
        known->up = known->up || (entry->ifa_flags & IFF_UP) != 0;
        const int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        known->has_address = known->has_address || family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return found;
}

ConnectionManager::ConnectionManager(Snapshot snapshot) : snapshot_(std::move(snapshot)) {}

std::vector<InterfaceState> ConnectionManager::destinations() const {
    // An empty function yields no destinations; calling it would throw.
    std::vector<InterfaceState> up = snapshot_ ? snapshot_() : std::vector<InterfaceState>{};
    std::erase_if(up, [](const InterfaceState& state) { return !state.up; });
    return up;
}

bool ConnectionManager::destination(int index, NetworkDestination* out) const {
    const std::vector<InterfaceState> up = destinations();
    if (index < 0 || static_cast<size_t>(index) >= up.size() || out == nullptr) {
        return false;
    }
    out->guid = up[index].name;
    out->description = up[index].name.substr(0, kDescriptionLength);
    out->secure = false;
    return true;
}

ConnectionManager::Status ConnectionManager::connect(const std::string& guid,
                                                     std::chrono::milliseconds timeout,
                                                     const std::atomic<bool>& cancel) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested first in each round, so a cancel wins over an interface that is ready; it is
        // noticed after at most about one poll interval.
        if (cancel.load()) {
            return Status::Cancelled;
        }
        const std::vector<InterfaceState> up = destinations();
        const bool ready = std::any_of(up.begin(), up.end(), [&guid](const InterfaceState& state) {
            return state.name == guid && state.has_address;
        });
        if (ready) {
            return Status::Connected;
        }
        // Checked after the interfaces, so a zero timeout still gets one look. With 120 ms the
        // looks fall near 0, 50, 100 and 150, and the last one fails.
        if (std::chrono::steady_clock::now() >= deadline) {
            return Status::Failed;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}
