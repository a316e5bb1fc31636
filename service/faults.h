// Faults a test asks pellio-service to inject: for a command (the N header
// value, or the method when there is none; "*" for any message) answer with
// another status, never answer, reset the connection, or answer late;
// optionally only after letting a number of such messages pass.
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
    int pass_first = 0; // messages let through before the fault applies
};

class FaultTable {
public:
    // ACTION is a status number, "drop", "reset" or "delay:MS"; nullopt when unreadable.
    static std::optional<Fault> parse(const std::string& action, int count, int pass_first = 0);
    void set(const std::string& command, const Fault& fault) { faults_[command] = fault; }
    void clear() { faults_.clear(); }
    // The fault for this command (or for any), counting one use.
    std::optional<Fault> take(const std::string& command);

private:
    std::map<std::string, Fault> faults_;
};
