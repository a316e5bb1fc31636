// How the main window makes arrivals known: a message the user has not seen
// counts as unread, blinks on its item and shows on the tray; an announcement
// of the session shows the bubble (or the desktop's notification, one per
// conversation), plays its sound and asks for attention, unless it is for
// the page the user is reading. A click on a notification opens its
// conversation. The tray's icon, tool tip and the window's title carry the
// unread count.
#pragma once

#include "events/session_event.h"
#include "session/announced_conversations.h"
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
    // The conversation's lines were seen: no longer unread, no longer
    // blinking, its desktop notification gone, and the bubble once every
    // conversation it stood for is read.
    void seen(int32_t id, bool group);
    // The header line the tray shows, and whether the own state is to be asked.
    void set_own_line(const QString& header_line, bool logged_in);
    // Takes the bubble or the desktop notification away.
    void dismiss();
    // While hidden, no message's words show anywhere: those on the tray and
    // in the desktop's notifications go at once, a notice's are left out.
    void set_words_hidden(bool hidden);

    // Messages that arrived unseen, over every conversation.
    int unread() const;
    int announcements() const { return announcements_; }
    NotificationBubble& bubble() { return *bubble_; }
    DesktopNotifications& desktop_notifications() { return *notifications_; }
    TrayIcon& tray() { return *tray_; }

signals:
    // A notification or its "查看" clicked: the window comes forward, then
    // the conversation it announced opens.
    void forward_requested();
    void conversation_requested(int32_t id, bool group);

private:
    void show_unread_in_tree();
    void show_tray();
    // The notice's messages announced by the bubble (one at a time, counting).
    void show_bubble(const client::Notification& notice);
    // By the desktop's notification of the notice's conversation, with `words` (may be empty).
    void show_desktop_notification(const client::Notification& notice, const QString& words);
    // The latest message's line for the tray: who, and the words when there are any.
    void set_latest_line(const QString& words);
    void bubble_command(int id);
    void desktop_action(quint64 tag, const QString& key);
    void open(client::Conversation conversation);
    void remove_bubble();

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
    client::AnnouncedConversations in_bubble_;
    // What each desktop notification that is up shows.
    struct Shown {
        int messages = 0; // announced by it
        QString title;
        bool words = false; // its body is a message's words
    };
    std::map<client::Conversation, Shown> in_desktop_notification_;
    // The latest announced message, for the tray while its conversation is unread.
    client::Conversation latest_of_{0, false};
    QString latest_name_; // as shown
    QString latest_line_;
    bool words_hidden_ = false;
    QString header_line_;
    bool logged_in_ = false;
};
