#include "util/settings.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace pellio {

namespace {

struct SettingEntry {
    const char* variable;
    const char* default_value;
};

// Indexed by CoreSetting. The defaults point at a reserved test domain and
// at pellio-service on this machine, so a client left on its defaults never
// talks to anything outside it.
constexpr SettingEntry kSettings[] = {
    {"PELLIO_SERVICE_DOMAIN", "pellio.test"},   {"PELLIO_LOCAL_ADDRESS", "127.0.0.1"},
    {"PELLIO_NAV_HOST", "127.0.0.1:18080"},     {"PELLIO_SIPC_PROXY", "127.0.0.1"},
    {"PELLIO_CNONCE_SEED", "libpellio-cnonce"},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

struct Values {
    std::mutex lock;
    std::array<std::string, kSettingCount> text;

    Values() {
        for (size_t i = 0; i < kSettingCount; ++i) {
            const char* value = getenv(kSettings[i].variable);
            text[i] = (value != nullptr && value[0] != '\0') ? value : kSettings[i].default_value;
        }
    }
};

Values& values() {
    static Values instance;
    return instance;
}

} // namespace

std::string core_setting(CoreSetting setting) {
    Values& v = values();
    std::lock_guard guard(v.lock);
    return v.text.at(static_cast<size_t>(setting));
}

void core_setting_override(CoreSetting setting, const char* value) {
    Values& v = values();
    std::lock_guard guard(v.lock);
    v.text.at(static_cast<size_t>(setting)) = value != nullptr ? value : "";
}

} // namespace pellio
