// The keys of the settings files and the defaults of the user options.
#pragma once

#include <string_view>

namespace settings_keys {

inline constexpr std::u16string_view kOptionSection = u"OPTION";

// Global file.
inline constexpr std::u16string_view kLastUser = u"LastUser";
inline constexpr std::u16string_view kNetwork = u"Network";
inline constexpr std::u16string_view kServerAddress = u"ServerAddress";

// User file: in the section named after the mobile number.
inline constexpr std::u16string_view kPellioId = u"PellioID";
inline constexpr std::u16string_view kPassWord = u"PassWord";

// User file, section OPTION, with their defaults.
struct Option {
    std::u16string_view key;
    int fallback;
};
inline constexpr Option kRememberPassword{u"RemberPassWord", 0};
inline constexpr Option kLoginOffline{u"LoginOffLine", 0};
inline constexpr Option kSound{u"Sound", 1};
inline constexpr Option kVibrate{u"Vibrate", 0};
inline constexpr Option kOnline{u"Online", 0};
inline constexpr Option kSilence{u"Silence", 0};
inline constexpr Option kShieldQunMessage{u"ShieldQunMessage", 0};
inline constexpr Option kLongSms{u"LongSMS", 0};
// Misspelt words underlined in the message box (where a dictionary exists).
inline constexpr Option kSpellCheck{u"SpellCheck", 1};
// Signed in, only the tray icon shows; closing the window keeps the program there.
inline constexpr Option kStartInTray{u"StartInTray", 0};
// Notifications name the sender only, never the words.
inline constexpr Option kHideMessageText{u"HideMessageText", 0};

} // namespace settings_keys
