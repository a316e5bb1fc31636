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

#include <optional>

namespace {

// Embedded waves, used when the application directory has no file.
constexpr int kMessageWave = 168;
constexpr int kOnlineWave = 176;

// A notice's body without the words: who (for one message), or how many.
QString body_without_words(int messages) {
    return messages == 1 ? Announcer::tr("为了保护个人隐私，这里不会直接显示消息，请自行点击查看。")
                         : Announcer::tr("收到 %1 条消息！").arg(messages);
}

} // namespace

Announcer::Announcer(const AppPaths& paths, const client::ContactListModel& contacts,
                     QWidget& window, TreeController& tree)
    : QObject(&window), paths_(paths), window_(window), contacts_(contacts), tree_(tree),
      bubble_(new NotificationBubble()), notifications_(new DesktopNotifications(this)),
      tray_(new TrayIcon(this)), sound_(new Sound(this)) {
    connect(bubble_, &NotificationBubble::command, this, &Announcer::bubble_command);
    connect(notifications_, &DesktopNotifications::action, this, &Announcer::desktop_action);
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
    const client::Conversation conversation{id, group};
    unread_.erase({id, group});
    if (conversation == latest_of_) {
        latest_line_.clear(); // read: a later line of it must not bring these words back
    }
    notifications_->remove(client::conversation_tag(conversation));
    in_desktop_notification_.erase(conversation);
    in_bubble_.seen(conversation);
    if (in_bubble_.empty()) {
        remove_bubble(); // everything it announced has been read
    }
    show_tray();
}

void Announcer::set_own_line(const QString& header_line, bool logged_in) {
    header_line_ = header_line;
    logged_in_ = logged_in;
    show_tray();
}

void Announcer::show_tray() {
    const int count = unread();
    const int own_state = logged_in_ ? contacts_.own().presence : 0;
    const bool latest_unread = unread_.count({latest_of_.id, latest_of_.group}) != 0;
    tray_->show_state(
        header_line_,
        contact_display::image_for_state(own_state == 0 ? PL_STATE_ONLINE : own_state), count,
        latest_unread ? latest_line_ : QString());
    window_.setWindowTitle(count > 0 ? QStringLiteral("LibPellio (%1)").arg(count)
                                     : QStringLiteral("LibPellio"));
}

void Announcer::announce(const client::Notification& notice) {
    // The bubble is ours but never the user's place: it does not count as the foreground.
    const QWidget* active = QApplication::activeWindow();
    const client::Attention attention{active != nullptr && active != bubble_,
                                      chat_ != nullptr &&
                                          chat_->in_front(notice.conversation, notice.group)};
    const client::NotificationAction action = client::notification_action(notice, attention);
    if (!action.any()) {
        return; // read where it shows, or nothing to do by the user's options
    }
    announcements_ += notice.count;
    const bool message = notice.kind == client::NotificationKind::Message ||
                         notice.kind == client::NotificationKind::GroupMessage;
    // Words a notice brought from before the user hid them stay out too.
    const QString words = words_hidden_ || notice.text.empty()
                              ? QString()
                              : outside_text::preview(QString::fromStdU16String(notice.text));
    if (message) {
        latest_name_ = outside_text::shown(QString::fromStdU16String(notice.name));
        latest_of_ = {notice.conversation, notice.group};
        set_latest_line(words);
        show_tray();
    }
    if (action.bubble && notifications_->available()) {
        show_desktop_notification(notice, words);
    } else if (action.bubble) {
        show_bubble(notice);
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

void Announcer::set_latest_line(const QString& words) {
    latest_line_ = words.isEmpty() ? tr("最新消息来自 %1").arg(latest_name_)
                                   : tr("%1：%2").arg(latest_name_, words);
}

void Announcer::show_desktop_notification(const client::Notification& notice,
                                          const QString& words) {
    const client::Conversation conversation{notice.conversation, notice.group};
    const quint64 tag = client::conversation_tag(conversation);
    if (!notifications_->is_shown(tag)) {
        in_desktop_notification_.erase(conversation); // closed meanwhile: counted anew
    }
    Shown& shown = in_desktop_notification_[conversation];
    shown.messages += notice.count;
    // One notification per conversation, so it always names whom it opens.
    shown.title = tr("收到来自 %1 的Pellio消息")
                      .arg(outside_text::shown(QString::fromStdU16String(notice.name)));
    // The words when the user lets them show; else only who, or how many.
    shown.words = !words.isEmpty();
    notifications_->show_or_update(tag, shown.title,
                                   shown.words ? words : body_without_words(shown.messages));
    // The oldest may have made room: their counts go with them.
    std::erase_if(in_desktop_notification_, [this](const auto& counted) {
        return !notifications_->is_shown(client::conversation_tag(counted.first));
    });
}

void Announcer::set_words_hidden(bool hidden) {
    if (hidden == words_hidden_) {
        return;
    }
    words_hidden_ = hidden;
    if (!hidden) {
        return; // the next notices bring their words
    }
    if (!latest_line_.isEmpty()) {
        set_latest_line(QString());
        show_tray();
    }
    for (auto& [conversation, shown] : in_desktop_notification_) {
        const quint64 tag = client::conversation_tag(conversation);
        if (shown.words && notifications_->is_shown(tag)) {
            shown.words = false;
            notifications_->show_or_update(tag, shown.title, body_without_words(shown.messages));
        }
    }
}

void Announcer::show_bubble(const client::Notification& notice) {
    // Several at once read as the first and then the others.
    const bool first = announced_in_bubble_ == 0 && notice.count == 1;
    announced_in_bubble_ += notice.count;
    in_bubble_.announced({notice.conversation, notice.group});
    const QString title =
        first ? tr("收到来自 %1 的Pellio消息")
                    .arg(outside_text::shown(QString::fromStdU16String(notice.name)))
              : tr("LibPellio提醒");
    // Whatever was sent stays out of the bubble: only who, or how many.
    const QString body = body_without_words(announced_in_bubble_);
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
    std::optional<client::Conversation> target = in_bubble_.to_open();
    if (!target && !unread_.empty()) {
        target = client::Conversation{unread_.begin()->first.first, unread_.begin()->first.second};
    }
    remove_bubble();
    if ((id == NotificationBubble::kView || id == NotificationBubble::kActivated) && target) {
        open(*target);
    } else if (id == NotificationBubble::kActivated) {
        emit forward_requested();
    }
}

void Announcer::desktop_action(quint64 tag, const QString& key) {
    const client::Conversation conversation = client::tagged_conversation(tag);
    notifications_->remove(tag);
    in_desktop_notification_.erase(conversation);
    if (key != QLatin1String("ignore")) {
        open(conversation); // "default" (the notification clicked) or "view"
    }
}

void Announcer::open(client::Conversation conversation) {
    // At once, from what is here: the page is shown before anything is asked of anyone.
    emit forward_requested();
    emit conversation_requested(conversation.id, conversation.group);
}

void Announcer::remove_bubble() {
    bubble_->remove();
    announced_in_bubble_ = 0;
    in_bubble_.clear();
}

void Announcer::dismiss() {
    remove_bubble();
    notifications_->remove_all();
    in_desktop_notification_.clear();
}
