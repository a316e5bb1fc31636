#include "util/settings.h"

#include <cstdlib>
#include <string>

namespace {

struct SettingEntry {
    const char* variable;
    const char* default_value;
};

// Indexed by CoreSetting. The default domain is a reserved test name, so a
// client left on its defaults never talks to anything outside this machine.
constexpr SettingEntry kSettings[] = {
    {"PELLIO_SERVICE_DOMAIN", "pellio.test"},
};

std::string read_setting(const SettingEntry& entry) {
    const char* value = getenv(entry.variable);
    return (value != nullptr && value[0] != '\0') ? value : entry.default_value;
}

} // namespace

const char* core_setting(CoreSetting setting) {
    // Copied once: the environment may change later, these values may not.
    static const std::string values[] = {
        read_setting(kSettings[0]),
    };
    static_assert(sizeof values / sizeof values[0] == sizeof kSettings / sizeof kSettings[0]);
    return values[static_cast<int>(setting)].c_str();
}
