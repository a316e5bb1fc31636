// The machine's networks as the login window offers them: every interface
// that is up is a destination, named after the interface. "Connecting"
// waits until the chosen interface is up and has an address.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct NetworkDestination {
    std::string guid;        // the interface name: what a connection request names
    std::string description; // what the user reads (at most 128 characters)
    bool secure = false;
};

struct InterfaceState {
    std::string name;
    bool up = false;
    bool has_address = false;
};

class ConnectionManager {
public:
    using Snapshot = std::function<std::vector<InterfaceState>()>;
    // The interfaces of this machine (getifaddrs), one entry per interface.
    static std::vector<InterfaceState> machine_interfaces();

    explicit ConnectionManager(Snapshot snapshot = machine_interfaces);

    // Destination number `index` (0, 1, 2 …); false past the last one.
    bool destination(int index, NetworkDestination* out) const;

    enum class Status { Connected, Failed, Cancelled };
    // Waits up to `timeout` for the destination to be up with an address;
    // `cancel` ends the wait early. Safe to call from any thread.
    Status connect(const std::string& guid, std::chrono::milliseconds timeout,
                   const std::atomic<bool>& cancel) const;

    static constexpr std::chrono::milliseconds kLoginTimeout{25000};

private:
    std::vector<InterfaceState> destinations() const;

    Snapshot snapshot_;
};
