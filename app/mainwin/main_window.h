// The main window: shown once the session has logged in, it takes over the
// signed-in user (header, folder, options), hands the session's events to
// its parts (the contact tree's controller, the announcer of arrivals, the
// contact requests), carries out the menu commands, and asks for the
// program's end by one signal, whichever way it closes.
#pragma once

#include "events/session_event.h"
#include "mainwin/announcer.h"
#include "mainwin/contact_requests.h"
#include "mainwin/tree_controller.h"
#include "session/session.h"
#include "settings/settings_keys.h"

#include <QDialog>

#include <functional>

class ChatLink;
class DesktopNotifications;
class ElidedLabel;
class Highlights;
class NotificationBubble;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class SoftKeyBar;
class TrayIcon;

namespace main_menu {
struct Presence;
}

class PlMainWin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 104;
    enum Control { kReconnecting = 1028, kHeader = 1040, kImpresa = 1041, kPicture = 1039 };
    // Timers: the information refresh and the one-shot build of the tree.
    static constexpr int kRefreshTimer = TreeController::kRefreshTimer;
    static constexpr int kRefreshMs = TreeController::kRefreshMs;
    static constexpr int kBuildTimer = TreeController::kBuildTimer;
    // How the program ends once this window is done.
    enum class Ending { LogOut, AtOnce };

    PlMainWin(const AppPaths& paths, client::Session& session, QWidget* parent = nullptr);
    ~PlMainWin() override;

    // Takes over the user the session has logged in; the tree follows at once.
    void take_over();
    // The chat window, once there is one (not owned).
    void set_chat_link(ChatLink* chat) {
        chat_ = chat;
        announcer_->set_chat_link(chat);
    }

    // An event of the session, on the GUI thread.
    void session_event(const client::SessionEvent& event);
    // After each batch of events: the lists that changed are sorted once.
    void frame_done();

    // A command of menu 160 or 131 by its id.
    void command(int id);
    // Asked when the window is closed: true keeps the program running (in the tray).
    void set_close_hides(std::function<bool()> rule) { close_hides_ = std::move(rule); }
    // Brings the window forward (the tray, the bubble, a second start).
    void bring_forward();
    // Takes the bubble or the desktop notification away.
    void dismiss_notifications();
    // The chat window showed a conversation's lines: its item stops blinking.
    void seen(int32_t id, bool group);

    QString user_folder_name() const { return folder_; }
    int own_id() const { return own_id_; }
    int option(const settings_keys::Option& option) const;
    QString header_line() const;
    // Messages that arrived unseen, over every conversation.
    int unread() const { return announcer_->unread(); }
    int announcements() const { return announcer_->announcements(); }
    NotificationBubble& bubble() { return announcer_->bubble(); }
    CBuddyTree& buddy_tree() { return tree_->buddies(); }
    Highlights& highlights() { return tree_->highlights(); }
    SoftKeyBar& menu_bar() { return *bar_; }
    QMenu* context_menu() const { return context_menu_; }
    TrayIcon& tray() { return announcer_->tray(); }
    DesktopNotifications& desktop_notifications() { return announcer_->desktop_notifications(); }
    // The open question boxes (contact requests), oldest first.
    QList<QWidget*> open_questions() const;

    // The own state as the header shows it after the name.
    static QString state_suffix(int state, bool logged_in);

    static QString database_failure_text();
    static QString history_backlog_text();
    static QString elsewhere_text();

public slots:
    // The dialog's OK (Enter) does nothing; the window stays.
    void accept() override {}

signals:
    // The program is to end, with a logout or at once.
    void end_requested(PlMainWin::Ending ending);
    // A chat was opened (in the chat window, when one is plugged in).
    void chat_opened(int32_t id, bool group, bool self);
    // Dialogs of other windows: add a contact, a contact's information, the own profile.
    void add_contact_requested();
    void contact_info_requested(int32_t id);
    void own_profile_requested();
    // A contact changed (an open information dialog refreshes).
    void contact_changed(int32_t id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The constructor's steps: the header's labels, the layout, the menus
    // (the bar's, the context menu, the tray's) and the parts' signals.
    void set_up_header();
    void lay_out();
    void connect_menus();
    void update_blacklist_entries(QMenu* menu);
    void connect_parts();
    void refresh_own();
    void show_header();
    void session_state(client::SessionState state);
    void core_event(const client::CoreEvent& event);
    void send_status(const client::SendStatus& status);
    void open_chat(QTreeWidgetItem* item);
    // The chat of a conversation, with an item in the tree or without (a stranger).
    void open_conversation(int32_t id, bool group);

    // The menu's commands (in main_window_commands.cpp): what each needs in
    // the tree, and what it does.
    enum class Target { None, SelectedContact, SelectedItem, FirstBlinking };
    struct MenuCommand {
        int id;
        Target target;
        void (PlMainWin::*run)(QTreeWidgetItem* target); // null target for Target::None
    };
    static const MenuCommand kCommands[];
    // The target's item; null when there is none (or for Target::None).
    QTreeWidgetItem* command_target(Target target) const;
    void set_presence(const main_menu::Presence& presence);
    void toggle_option(const settings_keys::Option& option);
    void ask_for_new_contact(QTreeWidgetItem*);
    void show_contact_info(QTreeWidgetItem* contact);
    void delete_contact(QTreeWidgetItem* contact);
    void blacklist_contact(QTreeWidgetItem* contact);
    void unblacklist_contact(QTreeWidgetItem* contact);
    void clear_password(QTreeWidgetItem*);
    void show_about(QTreeWidgetItem*);
    void show_shortcut_help(QTreeWidgetItem*);
    void open_own_chat(QTreeWidgetItem*);
    void show_own_profile(QTreeWidgetItem*);
    void refresh_all_contacts(QTreeWidgetItem*);
    void log_out_and_exit(QTreeWidgetItem*);
    void minimize(QTreeWidgetItem*);

    void fatal_box(const QString& text);
    // A warning box of its own (not modal to the program); the session goes on.
    void notice_box(const QString& text);
    void end(Ending ending);

    client::Session& session_;
    QLabel* picture_;
    ElidedLabel* header_;
    ElidedLabel* impresa_;
    QLabel* reconnecting_;
    QTreeWidget* tree_widget_;
    SoftKeyBar* bar_;
    QMenu* context_menu_;
    TreeController* tree_;
    Announcer* announcer_;
    ContactRequests requests_;
    ChatLink* chat_ = nullptr;
    bool logged_in_ = false;
    bool ending_ = false;
    QString nickname_;
    QString impresa_text_;
    QString folder_;
    int own_id_ = 0;
    std::function<bool()> close_hides_;
};
