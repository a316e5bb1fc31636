#include "faults.h"

#include <cstdlib>

namespace {

// A whole decimal number in [low, high], or -1.
int whole_number(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const int value = atoi(text.c_str());
    return value >= low && value <= high ? value : -1;
}

} // namespace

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
        fault.delay_ms = whole_number(action.substr(6), 0, 600000);
        if (fault.delay_ms < 0) {
            return std::nullopt;
        }
    } else {
        fault.status = whole_number(action, 100, 699);
        if (fault.status < 0) {
            return std::nullopt;
        }
    }
    return fault;
}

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
