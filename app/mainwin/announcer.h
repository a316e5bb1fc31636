// How the main window makes arrivals known: a message the user has not seen
// counts as unread, blinks on its item and shows on the tray; an announcement
// of the session shows the bubble (or the desktop's notification), plays its
// sound and asks for attention. The tray's icon, tool tip and the window's
// title carry the unread count.
#pragma once

#include "events/session_event.h"
#include "settings/app_paths.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>

class ChatLink;
struct ChatEntry;
class DesktopNotifications;
class NotificationBubble;
class QTreeWidgetItem;
class QWidget;
class Sound;
class TrayIcon;
class TreeController;

namespace client {
class ContactListModel;
}

class Announcer : public QObject {
    Q_OBJECT
public:
    // `window` is the main window: it comes forward, alerts and carries the count.
    Announcer(const AppPaths& paths, const client::ContactListModel& contacts, QWidget& window,
              TreeController& tree);
    ~Announcer() override;

    void set_chat_link(ChatLink* chat) { chat_ = chat; }

    // An entry of a conversation: to its chat page, and unread unless seen there.
    void arrived(int32_t id, bool group, const ChatEntry& entry);
    // The session's announcement of a message or a contact coming online.
    void announce(const client::Notification& notice);
    // The conversation's lines were seen: no longer unread, no longer blinking;
    // once nothing is unread the bubble (or desktop notification) goes too.
    void seen(int32_t id, bool group);
    // The header line the tray shows, and whether the own state is to be asked.
    void set_own_line(const QString& header_line, bool logged_in);
    // Takes the bubble or the desktop notification away.
    void dismiss();

    // Messages that arrived unseen, over every conversation.
    int unread() const;
    int announcements() const { return announcements_; }
    NotificationBubble& bubble() { return *bubble_; }
    DesktopNotifications& desktop_notifications() { return *notifications_; }
    TrayIcon& tray() { return *tray_; }

signals:
    // "查看" or a click on the bubble: the window comes forward.
    void forward_requested();
    // "查看": the chat of the first blinking item opens.
    void chat_requested(QTreeWidgetItem* item);
    // "查看" with no item blinking (a stranger wrote): that conversation opens.
    void conversation_requested(int32_t id, bool group);

private:
    void show_unread_in_tree();
    void show_tray();
    // `messages` more announced by the bubble (a counted notification).
    void show_bubble(const QString& name, int messages);
    void bubble_command(int id);

    AppPaths paths_;
    QWidget& window_;
    const client::ContactListModel& contacts_;
    TreeController& tree_;
    NotificationBubble* bubble_;
    DesktopNotifications* notifications_;
    TrayIcon* tray_;
    Sound* sound_;
    ChatLink* chat_ = nullptr;
    std::map<std::pair<int32_t, bool>, int> unread_; // by conversation (id, group)
    int announcements_ = 0;
    int announced_in_bubble_ = 0;
    QString header_line_;
    bool logged_in_ = false;
};
