// Faults a test asks pellio-service to inject: for a command (the N header
// value, or the method when there is none) answer with another status,
// never answer, reset the connection, or answer late.
#pragma once

#include <map>
#include <optional>
#include <string>

struct Fault {
    enum class Action { Status, Drop, Reset, Delay };
    Action action = Action::Status;
    int status = 0;
    int delay_ms = 0;
    int remaining = -1; // -1: until cleared
};

class FaultTable {
public:
    // ACTION is a status number, "drop", "reset" or "delay:MS"; nullopt when unreadable.
    static std::optional<Fault> parse(const std::string& action, int count);
    void set(const std::string& command, const Fault& fault) { faults_[command] = fault; }
    void clear() { faults_.clear(); }
    // The fault for this command, counting one use.
    std::optional<Fault> take(const std::string& command);

private:
    std::map<std::string, Fault> faults_;
};
