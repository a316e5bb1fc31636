// A data directory for a desktop client under test, and a watch on how
// the program ended.
#pragma once

#include "settings/app_paths.h"
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/desktop_client.h"
#include "support/temp_dir.h"

#include <optional>

// A data directory whose saved network is the loopback interface, where
// pellio-service listens.
struct Home {
    Home() {
        IniWR().WriteString(settings_keys::kOptionSection, settings_keys::kNetwork, u"lo",
                            paths.global_settings_file());
    }
    // A known user, with a stored service number when one is given.
    void add_user(std::u16string_view mobile, std::u16string_view service_number = {}) const {
        paths.ensure_user_folder(mobile);
        if (!service_number.empty()) {
            IniWR().WriteString(mobile, settings_keys::kPellioId, service_number,
                                *paths.user_settings_file(mobile));
        }
    }
    std::filesystem::path user_file(std::u16string_view mobile) const {
        return *paths.user_settings_file(mobile);
    }
    TempDir dir;
    AppPaths paths{dir.path()};
};

// How the program ended, once it has.
struct EndWatch {
    explicit EndWatch(DesktopClient& client) {
        QObject::connect(&client, &DesktopClient::finished,
                         [this](DesktopClient::Ending ending) { ended = ending; });
    }
    std::optional<DesktopClient::Ending> ended;
};
