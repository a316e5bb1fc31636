// The main window's menu commands (menu 160, the context menu 131, the
// tray's): the presences and the options by main_menu's tables, every other
// command by the table here, with the item each needs in the tree.
#include "mainwin/main_window.h"

#include "mainwin/highlights.h"
#include "mainwin/main_menu.h"
#include "mainwin/question_box.h"
#include "widgets/about_dialog.h"
#include "widgets/chat_link.h"
#include "widgets/focus_order.h"
#include "widgets/outside_text.h"
#include "widgets/shortcut_help.h"

#include <QTreeWidgetItem>

namespace {

// The contact's name as a question shows it.
QString contact_name(const QTreeWidgetItem* contact) {
    return outside_text::shown(std::get<BuddyItem>(CBuddyTree::record(contact)).show_name);
}

} // namespace

// The commands beside the presences and the options, with what each needs
// in the tree: without its target a command does nothing.
const PlMainWin::MenuCommand PlMainWin::kCommands[] = {
    {main_menu::kFetchNewMessage, Target::FirstBlinking, &PlMainWin::open_chat},
    // A group chat opens like a contact.
    {main_menu::kSendMessage, Target::SelectedItem, &PlMainWin::open_chat},
    {main_menu::kSendMessageKey, Target::SelectedItem, &PlMainWin::open_chat},
    {main_menu::kAddContact, Target::None, &PlMainWin::ask_for_new_contact},
    {main_menu::kAddContactKey, Target::None, &PlMainWin::ask_for_new_contact},
    {main_menu::kViewInfo, Target::SelectedContact, &PlMainWin::show_contact_info},
    {main_menu::kMoveToGroup, Target::SelectedContact, &PlMainWin::show_contact_info},
    {main_menu::kDelete, Target::SelectedContact, &PlMainWin::delete_contact},
    {main_menu::kBlacklist, Target::SelectedContact, &PlMainWin::blacklist_contact},
    {main_menu::kUnblacklist, Target::SelectedContact, &PlMainWin::unblacklist_contact},
    {main_menu::kClearPassword, Target::None, &PlMainWin::clear_password},
    {main_menu::kAbout, Target::None, &PlMainWin::show_about},
    {main_menu::kShortcutHelp, Target::None, &PlMainWin::show_shortcut_help},
    {main_menu::kSmsToSelf, Target::None, &PlMainWin::open_own_chat},
    {main_menu::kOwnProfile, Target::None, &PlMainWin::show_own_profile},
    {main_menu::kRefreshAll, Target::None, &PlMainWin::refresh_all_contacts},
    {main_menu::kLogOutAndExit, Target::None, &PlMainWin::log_out_and_exit},
    {main_menu::kMinimize, Target::None, &PlMainWin::minimize},
};

void PlMainWin::command(int id) {
    using namespace main_menu;
    for (const Presence& presence : kPresences) {
        if (presence.command == id) {
            set_presence(presence);
            return;
        }
    }
    for (const OptionToggle& toggle : kOptionToggles) {
        if (toggle.command == id) {
            toggle_option(toggle.option);
            return;
        }
    }
    for (const MenuCommand& entry : kCommands) {
        if (entry.id == id) {
            QTreeWidgetItem* target = command_target(entry.target);
            if (target != nullptr || entry.target == Target::None) {
                (this->*entry.run)(target);
            }
            return;
        }
    }
}

QTreeWidgetItem* PlMainWin::command_target(Target target) const {
    switch (target) {
    case Target::SelectedContact:
        return tree_->selected_contact();
    case Target::SelectedItem:
        return tree_->selected_item();
    case Target::FirstBlinking:
        return tree_->highlights().first();
    case Target::None:
        break;
    }
    return nullptr;
}

void PlMainWin::set_presence(const main_menu::Presence& presence) {
    session_.contacts().set_presence(presence.state, presence.name);
}

void PlMainWin::toggle_option(const settings_keys::Option& entry) {
    const auto settings = session_.settings();
    // Listeners (the session's notification rules, the core's long-SMS
    // switch) hear the change with the file written.
    if (settings) {
        settings->set_option(entry, settings->option(entry) != 0 ? 0 : 1);
    }
    // Words already on the tray or the desktop go the moment they are to be hidden.
    announcer_->set_words_hidden(option(settings_keys::kHideMessageText) != 0);
}

void PlMainWin::ask_for_new_contact(QTreeWidgetItem*) {
    emit add_contact_requested();
}

void PlMainWin::show_contact_info(QTreeWidgetItem* contact) {
    emit contact_info_requested(CBuddyTree::record_id(contact));
}

void PlMainWin::delete_contact(QTreeWidgetItem* contact) {
    const int32_t id = CBuddyTree::record_id(contact);
    question_box::ask(this,
                      tr("是否确定要删除 %1？删除后对方仍能发送消息给你，如果不希望收到对方的消息"
                         "请将其加入黑名单。")
                          .arg(contact_name(contact)),
                      QMessageBox::Yes | QMessageBox::No,
                      [this, id] { session_.contacts().remove(id); });
}

void PlMainWin::blacklist_contact(QTreeWidgetItem* contact) {
    const int32_t id = CBuddyTree::record_id(contact);
    question_box::ask(
        this, tr("是否确定要将 %1 加入黑名单？对方将无法发送消息给你。").arg(contact_name(contact)),
        QMessageBox::Yes | QMessageBox::No, [this, id] { session_.contacts().block(id); });
}

void PlMainWin::unblacklist_contact(QTreeWidgetItem* contact) {
    session_.contacts().unblock(CBuddyTree::record_id(contact));
}

void PlMainWin::clear_password(QTreeWidgetItem*) {
    if (const auto settings = session_.settings()) {
        settings->forget_password();
    }
}

void PlMainWin::show_about(QTreeWidgetItem*) {
    auto* about = new CAbout(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    focus_order::return_on_close(about);
    about->open();
}

void PlMainWin::show_shortcut_help(QTreeWidgetItem*) {
    ShortcutHelp::show_under(this);
}

void PlMainWin::open_own_chat(QTreeWidgetItem*) {
    if (chat_ != nullptr) {
        chat_->set_logged_in(logged_in_);
        chat_->open(own_id_, false, true);
    }
    emit chat_opened(own_id_, false, true);
}

void PlMainWin::show_own_profile(QTreeWidgetItem*) {
    emit own_profile_requested();
}

void PlMainWin::refresh_all_contacts(QTreeWidgetItem*) {
    question_box::ask(
        this,
        tr("当好友较多时，更新所有好友资料将会产生较大网络数据流量，且时间较长。如果只想更新单个"
           "好友资料，您可以选择单个好友“查看资料”。是否确定要更新所有好友资料？"),
        QMessageBox::Ok | QMessageBox::Cancel, [this] { tree_->refresh_all(); });
}

void PlMainWin::log_out_and_exit(QTreeWidgetItem*) {
    // The name promises a logout; without it the service would keep the
    // user online until the registration expires.
    end(Ending::LogOut);
}

void PlMainWin::minimize(QTreeWidgetItem*) {
    showMinimized();
}
