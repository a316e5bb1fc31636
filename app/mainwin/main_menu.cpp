/*
 * Builds the menus from tables of command numbers and texts, then keeps their check marks and
 * enabled entries up to date. add_entries() turns a table into actions, and find_command() later
 * finds an action again by its number, so no pointers to actions are kept. Texts are only marked
 * for translation in the tables and are translated when a menu is built. fill_menu_bar() has to
 * run before update_checks(), which expects the entries to exist.
 */
#include "mainwin/main_menu.h"

#include "widgets/soft_key_bar.h"

#include <QCoreApplication>
#include <QMenu>

namespace main_menu {

namespace {

// The context has to be the one given to QT_TRANSLATE_NOOP in the tables, or the lookup misses and
// the source text is shown.
QString text(const char* source) {
    return QCoreApplication::translate("main_menu", source);
}

// An entry of a menu: a command, or a separator (command 0).
struct Entry {
    int command;
    const char* text;
};

// An initializer_list only points at its array. That holds here because the popups are
// namespace-scope constants whose arrays live as long as they do; a Popup filled inside a function
// would not outlive it.
struct Popup {
    const char* title;
    std::initializer_list<Entry> entries;
};

// Stands before kPopups, which copies it; the same entries thus serve the bar's menu and the
// tray's popup.
const Popup kPresencePopup = {QT_TRANSLATE_NOOP("main_menu", "在线状态"),
                              {{kOnline, QT_TRANSLATE_NOOP("main_menu", "在线")},
                               {kHidden, QT_TRANSLATE_NOOP("main_menu", "隐身")},
                               {kBusy, QT_TRANSLATE_NOOP("main_menu", "忙碌")},
                               {kAway, QT_TRANSLATE_NOOP("main_menu", "离开")}}};

const Popup kPopups[] = {
    {QT_TRANSLATE_NOOP("main_menu", "联系人操作"),
     {{kAddContact, QT_TRANSLATE_NOOP("main_menu", "添加好友")},
      {kViewInfo, QT_TRANSLATE_NOOP("main_menu", "查看资料")},
      {kDelete, QT_TRANSLATE_NOOP("main_menu", "删除")},
      {kBlacklist, QT_TRANSLATE_NOOP("main_menu", "加入黑名单")},
      {kUnblacklist, QT_TRANSLATE_NOOP("main_menu", "移出黑名单")},
      {0, nullptr},
      {kMoveToGroup, QT_TRANSLATE_NOOP("main_menu", "移动到组")}}},
    kPresencePopup,
    {QT_TRANSLATE_NOOP("main_menu", "设置"),
     {{kSoundOption, QT_TRANSLATE_NOOP("main_menu", "消息提醒")},
      {kVibrateOption, QT_TRANSLATE_NOOP("main_menu", "振动提醒")},
      {kOnlineOption, QT_TRANSLATE_NOOP("main_menu", "上线提醒")},
      {kShieldQunOption, QT_TRANSLATE_NOOP("main_menu", "屏蔽群消息")},
      {kSilenceOption, QT_TRANSLATE_NOOP("main_menu", "关闭提醒")},
      {kHideMessageTextOption, QT_TRANSLATE_NOOP("main_menu", "通知中隐藏消息内容")},
      {kLongSmsOption, QT_TRANSLATE_NOOP("main_menu", "使用长短信")},
      {kSpellCheckOption, QT_TRANSLATE_NOOP("main_menu", "拼写检查")},
      {kStartInTrayOption, QT_TRANSLATE_NOOP("main_menu", "启动到托盘")},
      {kClearPassword, QT_TRANSLATE_NOOP("main_menu", "清除登录密码")},
      {kShortcutHelp, QT_TRANSLATE_NOOP("main_menu", "快捷键")},
      {kAbout, QT_TRANSLATE_NOOP("main_menu", "关于")}}},
    {QT_TRANSLATE_NOOP("main_menu", "操作"),
     {{kSmsToSelf, QT_TRANSLATE_NOOP("main_menu", "给自己发送短信")},
      {kOwnProfile, QT_TRANSLATE_NOOP("main_menu", "个人资料")},
      {kRefreshAll, QT_TRANSLATE_NOOP("main_menu", "更新所有好友资料")}}},
};

const Entry kMenuTail[] = {
    {0, nullptr},
    {kLogOutAndExit, QT_TRANSLATE_NOOP("main_menu", "注销并退出")},
    {kMinimize, QT_TRANSLATE_NOOP("main_menu", "最小化")},
};

const Entry kContextEntries[] = {
    {kSendMessage, QT_TRANSLATE_NOOP("main_menu", "发送消息")},
    {kViewInfo, QT_TRANSLATE_NOOP("main_menu", "查看资料")},
    {kDelete, QT_TRANSLATE_NOOP("main_menu", "删除")},
    {kBlacklist, QT_TRANSLATE_NOOP("main_menu", "添加到黑名单")},
    {kUnblacklist, QT_TRANSLATE_NOOP("main_menu", "移出黑名单")},
    {0, nullptr},
    {kMoveToGroup, QT_TRANSLATE_NOOP("main_menu", "移动到组")},
};

// A template, so that it takes both a popup's initializer_list and a plain array such as
// kMenuTail.
template <typename Entries> void add_entries(QMenu* menu, const Entries& entries) {
    for (const Entry& entry : entries) {
        // Tested before text() is called, since a separator's text is null.
        if (entry.command == 0) {
            menu->addSeparator();
        } else {
            SoftKeyBar::add_command(menu, entry.command, text(entry.text));
        }
    }
}

// Relies on an action's object name being its command in decimal, "32802" for kOnline. The search
// is recursive, so entries inside popups are found from the top menu; the result is null if there
// is none.
QAction* find_command(QMenu* menu, int command) {
    return menu->findChild<QAction*>(QString::number(command));
}

} // namespace

int checked_presence(int own_state) {
    // State 0 counts as 66, so both give kOnline. 67 gives kBusy, and a state missing from the
    // table, such as 70, gives 0.
    const int state = own_state == 0 ? 66 : own_state;
    for (const Presence& presence : kPresences) {
        if (presence.state == state) {
            return presence.command;
        }
    }
    return 0;
}

void fill_menu_bar(SoftKeyBar& bar) {
    bar.set_left(kFetchNewMessage, text(QT_TRANSLATE_NOOP("main_menu", "提取新消息")));
    bar.set_right_title(text(QT_TRANSLATE_NOOP("main_menu", "菜单")));
    for (const Popup& popup : kPopups) {
        add_entries(bar.add_right_popup(text(popup.title)), popup.entries);
    }
    add_entries(bar.right_menu(), kMenuTail);
    for (const OptionToggle& toggle : kOptionToggles) {
        // The result is used without a null test, so a command added to kOptionToggles also needs
        // its entry in kPopups.
        find_command(bar.right_menu(), toggle.command)->setCheckable(true);
    }
    for (const Presence& presence : kPresences) {
        find_command(bar.right_menu(), presence.command)->setCheckable(true);
    }
}

QMenu* add_presence_popup(QMenu* menu) {
    QMenu* popup = menu->addMenu(text(kPresencePopup.title));
    add_entries(popup, kPresencePopup.entries);
    // Fits because the popup has no separator: each of its actions is a presence.
    for (QAction* action : popup->actions()) {
        action->setCheckable(true);
    }
    return popup;
}

void check_presence(QMenu* menu, int own_state) {
    const int checked = checked_presence(own_state);
    for (const Presence& presence : kPresences) {
        if (QAction* entry = find_command(menu, presence.command)) {
            // Each entry is set, not just the new one, so the old mark goes away. A click also
            // flips a checkable entry by itself, and this puts it right. With 0 from
            // checked_presence() no entry stays checked.
            entry->setChecked(presence.command == checked);
        }
    }
}

QMenu* make_context_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::number(kContextMenu));
    add_entries(menu, kContextEntries);
    return menu;
}

void update_blacklist_entries(QMenu* menu, bool contact_selected, bool blocked) {
    if (QAction* block = find_command(menu, kBlacklist)) {
        block->setEnabled(contact_selected && !blocked);
    }
    if (QAction* unblock = find_command(menu, kUnblacklist)) {
        unblock->setEnabled(contact_selected && blocked);
    }
}

void update_checks(SoftKeyBar& bar, const std::function<int(const settings_keys::Option&)>& option,
                   int own_state) {
    for (const OptionToggle& toggle : kOptionToggles) {
        // Options are numbers, and anything but 0 shows as checked.
        find_command(bar.right_menu(), toggle.command)->setChecked(option(toggle.option) != 0);
    }
    check_presence(bar.right_menu(), own_state);
}

} // namespace main_menu
