// The main window's menus as data: menu 160 (the soft keys and the popups
// of "菜单"), the tree's context menu 131, and the check marks of the
// option and presence entries.
#pragma once

#include "settings/settings_keys.h"

#include <QObject>

#include <functional>

class QMenu;
class SoftKeyBar;

namespace main_menu {

enum Command {
    kFetchNewMessage = 32860,
    kAddContact = 32827,
    kAddContactKey = 1037, // the same, without an entry
    kViewInfo = 32829,
    kDelete = 32835,
    kBlacklist = 32836,
    kUnblacklist = 32854,
    kMoveToGroup = 32838,
    kSendMessage = 32830,
    kSendMessageKey = 32828, // the same, without an entry
    kOnline = 32802,
    kHidden = 32803,
    kBusy = 32804,
    kAway = 32805,
    kSoundOption = 32857,
    kVibrateOption = 32808,
    kOnlineOption = 32872,
    kShieldQunOption = 32879,
    kSilenceOption = 32807,
    kLongSmsOption = 32890,
    kClearPassword = 32874,
    kAbout = 32851,
    kShortcutHelp = 32901,
    kSmsToSelf = 32882,
    kOwnProfile = 32891,
    kRefreshAll = 32883,
    kLogOutAndExit = 32810,
    kMinimize = 32809,
    kSpellCheckOption = 32902,
    kStartInTrayOption = 32903,
    kHideMessageTextOption = 32904,
};
inline constexpr int kMenuBar = 160;
inline constexpr int kContextMenu = 131;

// The presence commands and the state each sets.
struct Presence {
    int command;
    int state;
    const char* name; // also the description sent with it
};
inline constexpr Presence kPresences[] = {
    {kOnline, 66, "在线"}, {kHidden, 68, "隐身"}, {kBusy, 67, "忙碌"}, {kAway, 69, "离开"}};

// The option commands and the option each switches.
struct OptionToggle {
    int command;
    settings_keys::Option option;
};
inline constexpr OptionToggle kOptionToggles[] = {
    {kSoundOption, settings_keys::kSound},
    {kVibrateOption, settings_keys::kVibrate},
    {kOnlineOption, settings_keys::kOnline},
    {kShieldQunOption, settings_keys::kShieldQunMessage},
    {kSilenceOption, settings_keys::kSilence},
    {kLongSmsOption, settings_keys::kLongSms},
    {kSpellCheckOption, settings_keys::kSpellCheck},
    {kStartInTrayOption, settings_keys::kStartInTray},
    {kHideMessageTextOption, settings_keys::kHideMessageText},
};

// The presence command whose entry is checked for the own state; 0 for none.
int checked_presence(int own_state);

// A popup of the presences added to `menu` (the tray's); each entry carries its command.
QMenu* add_presence_popup(QMenu* menu);
// Checks the presence entry of `menu` (and its popups) for the own state.
void check_presence(QMenu* menu, int own_state);
// Fills the bar: the left key and every popup of "菜单".
void fill_menu_bar(SoftKeyBar& bar);
// A new context menu 131 (its actions carry their commands as data).
QMenu* make_context_menu(QWidget* parent);
// Of the two blacklist entries, only the one that applies to the selected
// contact is enabled (neither without one).
void update_blacklist_entries(QMenu* menu, bool contact_selected, bool blocked);
// Sets every check mark of the bar's menu: the options by `option`, the presence by `own_state`.
void update_checks(SoftKeyBar& bar, const std::function<int(const settings_keys::Option&)>& option,
                   int own_state);

} // namespace main_menu
