/*
 * Keeps one user's options, service number and stored password in memory, backed by the INI files.
 * The constructor loads them once and the getters then answer from memory. Each change goes to the
 * file first and reaches the members only when that write succeeds. When AppPaths gives no file
 * for the mobile number, the defaults stay and every write returns false.
 */
#include "settings/user_settings.h"

#include "settings/ini_wr.h"

namespace client {

using namespace settings_keys;

namespace {

constexpr size_t kServiceNumberLength = 9;

std::u16string number_text(int value) {
    // The decimal text is plain ASCII, so widening each char gives valid UTF-16.
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

} // namespace

UserSettings::UserSettings(AppPaths paths, std::u16string mobile)
    : paths_(std::move(paths)), mobile_(std::move(mobile)) {
    load();
}

void UserSettings::load() {
    // Defaults go in first, so every option has an entry even when there is no file. The map's
    // keys are views that own no text; the key constants must outlive it.
    for (const Option& entry : kAllOptions) {
        options_[entry.key] = entry.fallback;
    }
    const auto file = paths_.user_settings_file(mobile_);
    if (!file) {
        return;
    }
    IniWR ini;
    for (const Option& entry : kAllOptions) {
        options_[entry.key] = ini.GetInt(kOptionSection, entry.key, entry.fallback, *file);
    }
    service_number_ = ini_value(mobile_, kPellioId, *file);
    // Only the length is checked; any other length counts as no service number.
    if (service_number_.size() != kServiceNumberLength) {
        service_number_.clear();
    }
    stored_password_ = ini_value(mobile_, kPassWord, *file);
}

int UserSettings::option(const Option& option) const {
    const auto found = options_.find(option.key);
    return found != options_.end() ? found->second : option.fallback;
}

NotificationOptions UserSettings::notification_options() const {
    return NotificationOptions{option(kSound) != 0, option(kVibrate) != 0, option(kOnline) != 0,
                               option(kSilence) != 0, option(kShieldQunMessage) != 0};
}

bool UserSettings::set_option(const Option& option, int value) {
    // An unchanged value succeeds without touching the file or the listeners. `this->` is needed
    // because the parameter hides the method of the same name.
    if (this->option(option) == value) {
        return true;
    }
    const auto file = paths_.user_settings_file(mobile_);
    if (!file || !paths_.ensure_user_folder(mobile_) ||
        IniWR().WriteInt(kOptionSection, option.key, value, *file) != 1) {
        return false;
    }
    // Stored before the listeners run, so one that calls option() sees the new value. A listener
    // must not call on_change from here, as growing the vector would invalidate this loop.
    options_[option.key] = value;
    for (const Listener& listener : listeners_) {
        listener(option, value);
    }
    return true;
}

bool UserSettings::save_sign_in(const SignInRecord& record) {
    const auto file = paths_.user_settings_file(mobile_);
    if (!file || !paths_.ensure_user_folder(mobile_)) {
        return false;
    }
    IniWR ini;
    const std::u16string option_section(kOptionSection);
    // The two files are written independently, so one may change while the other fails; true is
    // returned only when both were written.
    const bool global =
        ini.WriteValues({{option_section, std::u16string(kLastUser), mobile_},
                         {option_section, std::u16string(kNetwork), record.network}},
                        paths_.global_settings_file()) == 1;
    // Without "remember", an empty text overwrites any password stored earlier, whatever the
    // record carries.
    const std::u16string stored = record.remember_password ? record.stored_password : u"";
    const bool user = ini.WriteValues({{mobile_, std::u16string(kPellioId), record.service_number},
                                       {option_section, std::u16string(kRememberPassword.key),
                                        number_text(record.remember_password ? 1 : 0)},
                                       {mobile_, std::u16string(kPassWord), stored},
                                       {option_section, std::u16string(kLoginOffline.key),
                                        number_text(record.invisible ? 1 : 0)}},
                                      *file) == 1;
    // The members follow the user file alone, even when the global file failed.
    if (user) {
        service_number_ = record.service_number;
        stored_password_ = stored;
        options_[kRememberPassword.key] = record.remember_password ? 1 : 0;
        options_[kLoginOffline.key] = record.invisible ? 1 : 0;
    }
    return global && user;
}

bool UserSettings::forget_password() {
    const auto file = paths_.user_settings_file(mobile_);
    // The key is written with an empty value, which a later load reads as no password.
    if (!file || !paths_.ensure_user_folder(mobile_) ||
        IniWR().WriteValues({{mobile_, std::u16string(kPassWord), u""}}, *file) != 1) {
        return false;
    }
    stored_password_.clear();
    return true;
}

} // namespace client
