/*
 * Holds one user's options, service number and stored password in memory, backed by that user's
 * INI file. load() fills them once at construction. Each change is written to the file first and
 * reaches memory only when that succeeded, so the two stay in step. A long stored password is
 * split over several keys by password_updates() and joined again in load(), and both depend on the
 * same part size.
 */
#include "settings/user_settings.h"

#include "settings/ini_wr.h"

#include <cstdio>
#include <vector>

namespace client {

using namespace settings_keys;

namespace {

constexpr size_t kServiceNumberLength = 9;

std::u16string number_text(int value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A remembered password's protected form is longer than a settings line may
// be once the password passes some 46 characters: its first part stays in
// "PassWord", the rest follows in a section of its own, in keys P001, P002,
// … of one width (a key is found by its beginning: no key begins another).
constexpr size_t kPasswordPart = 200;
// Three digits at most, which keeps the keys of part_key() at four characters.
constexpr size_t kMostPasswordParts = 999;

std::u16string password_section(const std::u16string& mobile) {
    return mobile + u" PassWord";
}

// The equal width matters because IniWR matches a key by its beginning: looking up "P1" would also
// find a line "P10=".
std::u16string part_key(size_t part) {
    char key[8];
    snprintf(key, sizeof key, "P%03zu", part);
    return std::u16string(key, key + 4);
}

// The parts after the first, as the file holds them.
std::vector<std::u16string> later_password_parts(const std::u16string& mobile,
                                                 const std::filesystem::path& file) {
    // Stops at the first part that is missing or empty, so emptying a part is enough to end the
    // chain. Each lookup reads the file again.
    std::vector<std::u16string> parts;
    for (size_t part = 1; part <= kMostPasswordParts; ++part) {
        std::u16string text = ini_value(password_section(mobile), part_key(part), file);
        if (text.empty()) {
            break;
        }
        parts.push_back(std::move(text));
    }
    return parts;
}

// The updates that write `stored` (empty: none) and clear what is left of a longer one.
std::vector<IniUpdate> password_updates(const std::u16string& mobile, const std::u16string& stored,
                                        const std::filesystem::path& file) {
    std::vector<IniUpdate> updates{
        {mobile, std::u16string(kPassWord), stored.substr(0, kPasswordPart)}};
    // For 450 characters, PassWord takes 200, P001 200 and P002 50, and part ends at 3. If the
    // file still holds P001 to P003, the second loop empties P003, which would otherwise be joined
    // to the new password.
    size_t part = 1;
    for (size_t at = kPasswordPart; at < stored.size() && part <= kMostPasswordParts;
         at += kPasswordPart, ++part) {
        updates.push_back(
            {password_section(mobile), part_key(part), stored.substr(at, kPasswordPart)});
    }
    // Looks at the file as it is now, so the list has to be built before anything is written.
    for (size_t stale = later_password_parts(mobile, file).size(); part <= stale; ++part) {
        updates.push_back({password_section(mobile), part_key(part), u""});
    }
    return updates;
}

} // namespace

UserSettings::UserSettings(AppPaths paths, std::u16string mobile)
    : paths_(std::move(paths)), mobile_(std::move(mobile)) {
    load();
}

void UserSettings::load() {
    // Defaults come first, so that the options have values even when the mobile number gives no
    // file.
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
    if (service_number_.size() != kServiceNumberLength) {
        service_number_.clear();
    }
    stored_password_ = ini_value(mobile_, kPassWord, *file);
    // Only a first part of full length can have a continuation. A password of exactly 200
    // characters is read correctly too, as its P001 is missing or empty.
    if (stored_password_.size() == kPasswordPart) {
        for (const std::u16string& part : later_password_parts(mobile_, *file)) {
            stored_password_ += part;
        }
    }
}

int UserSettings::option(const Option& option) const {
    const auto found = options_.find(option.key);
    return found != options_.end() ? found->second : option.fallback;
}

NotificationOptions UserSettings::notification_options() const {
    // The values are matched by position, so their order has to follow the fields of
    // NotificationOptions.
    return NotificationOptions{
        option(kSound) != 0,   option(kVibrate) != 0,          option(kOnline) != 0,
        option(kSilence) != 0, option(kShieldQunMessage) != 0, option(kHideMessageText) != 0};
}

bool UserSettings::set_option(const Option& option, int value) {
    // A value equal to the default is not written when the file lacks the key, and listeners are
    // not called.
    if (this->option(option) == value) {
        return true;
    }
    const auto file = paths_.user_settings_file(mobile_);
    // The folder has to exist first, because IniWR creates its temporary file in it and makes no
    // folders.
    if (!file || !paths_.ensure_user_folder(mobile_) ||
        IniWR().WriteInt(kOptionSection, option.key, value, *file) != 1) {
        return false;
    }
    // Set before the listeners run, so that one asking option() gets the new value.
    options_[option.key] = value;
    for (const Listener& listener : listeners_) {
        listener(option, value);
    }
    return true;
}

// Writes two files, each in a single rewrite. The user file is attempted even when the global one
// failed, and memory follows the user file alone, so false can still mean that the user's part was
// saved.
bool UserSettings::save_sign_in(const SignInRecord& record) {
    const auto file = paths_.user_settings_file(mobile_);
    if (!file || !paths_.ensure_user_folder(mobile_)) {
        return false;
    }
    IniWR ini;
    const std::u16string option_section(kOptionSection);
    const bool global =
        ini.WriteValues({{option_section, std::u16string(kLastUser), mobile_},
                         {option_section, std::u16string(kNetwork), record.network}},
                        paths_.global_settings_file()) == 1;
    // When the password is not to be remembered this is empty, and password_updates() then clears
    // the earlier one with its later parts.
    const std::u16string stored = record.remember_password ? record.stored_password : u"";
    std::vector<IniUpdate> updates{{mobile_, std::u16string(kPellioId), record.service_number},
                                   {option_section, std::u16string(kRememberPassword.key),
                                    number_text(record.remember_password ? 1 : 0)}};
    for (IniUpdate& update : password_updates(mobile_, stored, *file)) {
        updates.push_back(std::move(update));
    }
    updates.push_back(
        {option_section, std::u16string(kLoginOffline.key), number_text(record.invisible ? 1 : 0)});
    const bool user = ini.WriteValues(updates, *file) == 1;
    if (user) {
        service_number_ = record.service_number;
        stored_password_ = stored;
        options_[kRememberPassword.key] = record.remember_password ? 1 : 0;
        options_[kLoginOffline.key] = record.invisible ? 1 : 0;
    }
    return global && user;
}

// Empties PassWord and every later part in one rewrite; the kRememberPassword option keeps its
// value.
bool UserSettings::forget_password() {
    const auto file = paths_.user_settings_file(mobile_);
    if (!file || !paths_.ensure_user_folder(mobile_) ||
        IniWR().WriteValues(password_updates(mobile_, u"", *file), *file) != 1) {
        return false;
    }
    stored_password_.clear();
    return true;
}

} // namespace client
