#include "util/settings.h"

#include <array>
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
    {"PELLIO_LOCAL_ADDRESS", "127.0.0.1"},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// Copied once: the environment may change later, these values may not.
std::array<std::string, kSettingCount> read_settings() {
    std::array<std::string, kSettingCount> values;
    for (size_t i = 0; i < kSettingCount; ++i) {
        const char* value = getenv(kSettings[i].variable);
        values[i] = (value != nullptr && value[0] != '\0') ? value : kSettings[i].default_value;
    }
    return values;
}

} // namespace

const char* core_setting(CoreSetting setting) {
    static const std::array<std::string, kSettingCount> values = read_settings();
    return values.at(static_cast<size_t>(setting)).c_str();
}
