#include "mainwin/announcer.h"

#include "contactlist/contact_list_model.h"
#include "mainwin/highlights.h"
#include "mainwin/tree_controller.h"
#include "pellio/pellio.h"
#include "platform/desktop_notifications.h"
#include "platform/palette_colours.h"
#include "platform/sound.h"
#include "platform/tray_icon.h"
#include "platform/vibration.h"
#include "session/notification_rules.h"
#include "widgets/chat_link.h"
#include "widgets/contact_display.h"
#include "widgets/notification_bubble.h"
#include "widgets/outside_text.h"

#include <QApplication>
#include <QWidget>

namespace {

// Embedded waves, used when the application directory has no file.
constexpr int kMessageWave = 168;
constexpr int kOnlineWave = 176;

} // namespace

Announcer::Announcer(const AppPaths& paths, const client::ContactListModel& contacts,
                     QWidget& window, TreeController& tree)
    : QObject(&window), paths_(paths), window_(window), contacts_(contacts), tree_(tree),
      bubble_(new NotificationBubble()), notifications_(new DesktopNotifications(this)),
      tray_(new TrayIcon(this)), sound_(new Sound(this)) {
    connect(bubble_, &NotificationBubble::command, this, &Announcer::bubble_command);
    connect(notifications_, &DesktopNotifications::action, this, [this](const QString& key) {
        bubble_command(key == QLatin1String("ignore") ? NotificationBubble::kIgnore
                                                      : NotificationBubble::kView);
    });
    connect(&tree_, &TreeController::built, this, &Announcer::show_unread_in_tree);
}

Announcer::~Announcer() {
    delete bubble_; // a top-level window of its own
}

int Announcer::unread() const {
    int total = 0;
    for (const auto& [conversation, count] : unread_) {
        total += count;
    }
    return total;
}

void Announcer::show_unread_in_tree() {
    // What arrived before the tree stood blinks now.
    for (const auto& [conversation, count] : unread_) {
        const auto [id, group] = conversation;
        tree_.highlights().add(tree_.item_of(id, group));
    }
}

void Announcer::arrived(int32_t id, bool group, const ChatEntry& entry) {
    // A stranger's lines come forward too, on a page of their own; only
    // the tree has no item of theirs to blink.
    QTreeWidgetItem* item = tree_.item_of(id, group);
    if (item != nullptr) {
        tree_.buddies().set_contact_image(item);
    }
    const bool unseen = chat_ == nullptr || chat_->deliver(id, group, entry);
    if (!unseen) {
        return;
    }
    ++unread_[{id, group}];
    if (chat_ == nullptr || !chat_->is_shown()) {
        if (window_.isMinimized() || !window_.isVisible()) {
            window_.showNormal();
        }
    }
    tree_.highlights().add(item);
    show_tray();
}

void Announcer::seen(int32_t id, bool group) {
    QTreeWidgetItem* item = tree_.item_of(id, group);
    if (item != nullptr) {
        tree_.highlights().clear(item);
    }
    unread_.erase({id, group});
    show_tray();
    if (unread_.empty()) {
        dismiss(); // everything it announced has been read
    }
}

void Announcer::set_own_line(const QString& header_line, bool logged_in) {
    header_line_ = header_line;
    logged_in_ = logged_in;
    show_tray();
}

void Announcer::show_tray() {
    const int count = unread();
    const int own_state = logged_in_ ? contacts_.own().presence : 0;
    tray_->show_state(
        header_line_,
        contact_display::image_for_state(own_state == 0 ? PL_STATE_ONLINE : own_state), count);
    window_.setWindowTitle(count > 0 ? QStringLiteral("LibPellio (%1)").arg(count)
                                     : QStringLiteral("LibPellio"));
}

void Announcer::announce(const client::Notification& notice) {
    announcements_ += notice.count;
    // The bubble is ours but never the user's place: it does not count as the foreground.
    const QWidget* active = QApplication::activeWindow();
    const client::NotificationAction action =
        client::notification_action(notice, active != nullptr && active != bubble_);
    if (action.bubble) {
        show_bubble(QString::fromStdU16String(notice.name), notice.count);
    }
    if (action.vibrate_ms > 0) {
        vibrate(&window_, action.vibrate_ms);
    }
    if (action.sound) {
        const bool online = notice.kind == client::NotificationKind::Online;
        const char* file = online                                             ? "online.wav"
                           : notice.kind == client::NotificationKind::Message ? "message.wav"
                                                                              : "qun.wav";
        sound_->play(paths_.application_directory() / file, online ? kOnlineWave : kMessageWave);
    }
}

void Announcer::show_bubble(const QString& name, int messages) {
    // Several at once read as the first and then the others.
    const bool first = announced_in_bubble_ == 0 && messages == 1;
    announced_in_bubble_ += messages;
    const QString title =
        first ? tr("收到来自 %1 的Pellio消息").arg(outside_text::shown(name)) : tr("LibPellio提醒");
    // Whatever was sent stays out of the notification: only who, or how many.
    const QString body = first ? tr("为了保护个人隐私，这里不会直接显示消息，请自行点击查看。")
                               : tr("收到 %1 条消息！").arg(announced_in_bubble_);
    if (notifications_->available()) {
        notifications_->show_or_update(title, body);
        return;
    }
    const QString html =
        first ? QStringLiteral("<font color=\"%1\"><b>%2</b></font>")
                    .arg(palette_colours::notification(QGuiApplication::palette()).accent.name(),
                         body.toHtmlEscaped())
              : body.toHtmlEscaped();
    bubble_->show_or_update(
        title,
        QStringLiteral("<html><body><form method=\"POST\" action=>%1</body></html>").arg(html));
}

void Announcer::bubble_command(int id) {
    if (id == NotificationBubble::kView || id == NotificationBubble::kActivated) {
        emit forward_requested();
        if (id == NotificationBubble::kView && !tree_.highlights().empty()) {
            emit chat_requested(tree_.highlights().first());
        } else if (id == NotificationBubble::kView && !unread_.empty()) {
            // Nothing blinks for a stranger: their page opens instead.
            const auto [conversation, group] = unread_.begin()->first;
            emit conversation_requested(conversation, group);
        }
    }
    dismiss();
}

void Announcer::dismiss() {
    bubble_->remove();
    notifications_->remove();
    announced_in_bubble_ = 0;
}
