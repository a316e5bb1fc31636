/*
 * Turns an action word into a Fault and hands faults out per command, counting down in the stored
 * entry first the messages to let through, then the uses left.
 */
#include "faults.h"

#include "whole_number.h"

std::optional<Fault> FaultTable::parse(const std::string& action, int count, int pass_first) {
    Fault fault;
    fault.remaining = count > 0 ? count : -1;
    fault.pass_first = pass_first;
    if (action == "drop") {
        fault.action = Fault::Action::Drop;
    } else if (action == "reset") {
        fault.action = Fault::Action::Reset;
    } else if (action.rfind("delay:", 0) == 0) {
        fault.action = Fault::Action::Delay;
        long delay = 0;
        if (!whole_number(action.substr(6), 0, 600000, &delay)) {
            return std::nullopt;
        }
        fault.delay_ms = static_cast<int>(delay);
    } else {
        long status = 0;
        if (!whole_number(action, 100, 699, &status)) {
            return std::nullopt;
        }
        fault.status = static_cast<int>(status);
    }
    return fault;
}

// An entry for the command itself hides the "*" one, even while it is still letting messages pass.
// With pass_first 1 and a count of 2, the first message passes, the next two get the fault, and
// the entry is gone.
std::optional<Fault> FaultTable::take(const std::string& command) {
    auto found = faults_.find(command);
    if (found == faults_.end()) {
        found = faults_.find("*");
    }
    if (found == faults_.end()) {
        return std::nullopt;
    }
    if (found->second.pass_first > 0) {
        --found->second.pass_first;
        return std::nullopt;
    }
    Fault fault = found->second;
    if (found->second.remaining > 0 && --found->second.remaining == 0) {
        faults_.erase(found);
    }
    return fault;
}
