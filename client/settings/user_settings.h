// One user's settings file and the global one, read once and written in a
// single rewrite per change, with a signal for every option that changes.
// Used from the front end's thread.
#pragma once

#include "settings/app_paths.h"
#include "settings/settings_keys.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace client {

// The user options that decide notifications and sends.
struct NotificationOptions {
    bool sound = true;
    bool vibrate = false;
    bool online = false;
    bool silence = false;
    bool shield_qun_message = false;
    bool hide_text = false; // notifications say who wrote, not what
};

class UserSettings {
public:
    // Reads the user's file (for an 11-digit mobile number; any other
    // number reads as defaults and is never written).
    UserSettings(AppPaths paths, std::u16string mobile);

    const std::u16string& mobile() const { return mobile_; }
    int option(const settings_keys::Option& option) const;
    NotificationOptions notification_options() const;
    // The stored service number when it has 9 characters, else empty.
    const std::u16string& service_number() const { return service_number_; }
    // The remembered password in its stored (protected) form, or empty.
    const std::u16string& stored_password() const { return stored_password_; }

    // Writes one option; listeners hear it when the value changed. False
    // when the file could not be written (the value is then unchanged).
    bool set_option(const settings_keys::Option& option, int value);

    // What a sign-in leaves behind, in one rewrite of each file: the user's
    // service number, remembered password and login options, the last user
    // and network in the global file.
    struct SignInRecord {
        std::u16string service_number;
        bool remember_password = false;
        std::u16string stored_password; // protected form; empty when not remembered
        bool invisible = false;
        std::u16string network;
    };
    bool save_sign_in(const SignInRecord& record);

    // Clears the remembered password (the remember option stays as it is).
    bool forget_password();

    using Listener = std::function<void(const settings_keys::Option& option, int value)>;
    void on_change(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    void load();

    AppPaths paths_;
    std::u16string mobile_;
    std::map<std::u16string_view, int> options_;
    std::u16string service_number_;
    std::u16string stored_password_;
    std::vector<Listener> listeners_;
};

// Every option of the OPTION section, with its default.
inline constexpr settings_keys::Option kAllOptions[] = {
    settings_keys::kRememberPassword, settings_keys::kLoginOffline,    settings_keys::kSound,
    settings_keys::kVibrate,          settings_keys::kOnline,          settings_keys::kSilence,
    settings_keys::kShieldQunMessage, settings_keys::kLongSms,         settings_keys::kSpellCheck,
    settings_keys::kStartInTray,      settings_keys::kHideMessageText,
};

} // namespace client
