// Notifications through the desktop's notification service, on a session
// bus of the test's own (a real dbus-daemon) with a stand-in service that
// records what it is asked: one notification per conversation, replaced on
// update, the actions coming back to the conversation they were shown for,
// the body escaped where the service reads markup. The main and chat
// windows on top: a click opens that conversation at once, a message for
// the page the user reads is not announced, the words show unless hidden;
// the bubble stands in when no service runs.
#include "app/gui_text.h"
#include "app/stand_in_notifications.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "events/event_stream.h"
#include "mainwin/main_window.h"
#include "platform/desktop_notifications.h"
#include "platform/tray_icon.h"
#include "session/announced_conversations.h"
#include "session/session.h"
#include "support/temp_dir.h"
#include "widgets/notification_bubble.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace {

client::Notification message_notice(int32_t conversation, bool group, const char16_t* name,
                                    const char16_t* text = u"") {
    client::Notification notice{group ? client::NotificationKind::GroupMessage
                                      : client::NotificationKind::Message,
                                name,
                                true,
                                false,
                                0,
                                true};
    notice.conversation = conversation;
    notice.group = group;
    notice.text = text;
    return notice;
}

} // namespace

class DesktopNotificationsTest : public QObject {
    Q_OBJECT

    PrivateSessionBus bus_;
    StandInNotifications service_;

    void act(uint id, const QString& key) {
        emit service_.ActionInvoked(id, key); // through the bus, back to the client
    }

    // The main window and the chat window as the program wires them, on a
    // session that never logs in (everyone who writes is a stranger, or a group chat).
    struct Windows {
        Windows()
            : paths(home.path()), session(paths, events), main(paths, session), chat(session) {
            main.set_chat_link(&chat);
            connect(&chat, &CPlMsgDlgView::seen, &main, &PlMainWin::seen);
            main.show();
            away();
        }
        // The user is elsewhere: no window of the program active.
        static void away() {
            QCoreApplication::processEvents(); // the activations of shown windows first
            QApplication::setActiveWindow(nullptr);
        }
        ~Windows() { main.dismiss_notifications(); }
        // A line from `from` arrives, with the session's notice of it.
        void arrives(const client::Notification& notice, const char16_t* text = u"hello") {
            main.session_event(client::MessageStored{notice.conversation, notice.group, 0,
                                                     notice.name, text, 0, "", ""});
            main.session_event(notice);
        }
        TempDir home;
        AppPaths paths;
        client::EventStream events;
        client::Session session; // never logs in
        PlMainWin main;
        CPlMsgDlgView chat;
    };

private slots:
    void initTestCase() { QVERIFY(bus_.start()); }

    void cleanup() {
        StandInNotifications::unregister_from_bus();
        service_.clear();
        service_.markup = true;
    }

    // One per tag, each replaced on update (also before the service has
    // answered the first); an action comes back for the tag it was shown
    // for; more than kMostShown close the oldest.
    void oneNotificationPerTagReplacedOnUpdateWithItsActions() {
        QVERIFY(service_.register_on_bus());
        DesktopNotifications notifications;
        QVERIFY(notifications.available());
        QSignalSpy acted(&notifications, &DesktopNotifications::action);
        notifications.show_or_update(7, QStringLiteral("title 1"), QStringLiteral("body 1"));
        // The second comes before the first is answered: it replaces it once it is.
        notifications.show_or_update(7, QStringLiteral("title 2"), QStringLiteral("body 2"));
        notifications.show_or_update(8, QStringLiteral("other"), QStringLiteral("other body"));
        QTRY_COMPARE(service_.calls.size(), 3);
        QCOMPARE(service_.calls[0].replaces, 0u);
        QCOMPARE(service_.calls[1].replaces, 0u); // tag 8: a notification of its own
        QCOMPARE(service_.calls[1].summary, QStringLiteral("other"));
        QCOMPARE(service_.calls[2].replaces, service_.calls[0].id);
        QCOMPARE(service_.calls[2].summary, QStringLiteral("title 2"));
        const uint seven = service_.calls[0].id;
        const uint eight = service_.calls[1].id;
        QVERIFY(seven != eight);
        QVERIFY(service_.calls[0].actions.contains(QStringLiteral("default")));
        QVERIFY(service_.calls[0].actions.contains(QStringLiteral("view")));
        QVERIFY(service_.calls[0].actions.contains(QStringLiteral("ignore")));
        // The launcher it names is the one installed, so the desktop shows its icon and name.
        const QString launcher = QStringLiteral(PELLIO_DESKTOP_FILES_DIR "/") +
                                 service_.calls[0].desktop_entry + QStringLiteral(".desktop");
        QVERIFY2(QFile::exists(launcher), qPrintable(launcher));

        act(eight, QStringLiteral("default"));
        act(seven, QStringLiteral("ignore"));
        act(999, QStringLiteral("default")); // none of ours
        QTRY_COMPARE(acted.count(), 2);
        QCOMPARE(acted[0][0].value<quint64>(), quint64{8});
        QCOMPARE(acted[0][1].toString(), QStringLiteral("default"));
        QCOMPARE(acted[1][0].value<quint64>(), quint64{7});
        notifications.remove(7);
        QTRY_COMPARE(service_.closed, QList<uint>{seven});
        QVERIFY(!notifications.is_shown(7));
        QVERIFY(notifications.is_shown(8));
        // The service closed it (expired): no longer ours to close.
        emit service_.NotificationClosed(eight, 1);
        QTRY_VERIFY(!notifications.is_shown(8));

        // A flood of conversations: the oldest make room.
        service_.clear();
        for (quint64 tag = 100; tag < 100 + DesktopNotifications::kMostShown + 2; ++tag) {
            notifications.show_or_update(tag, QStringLiteral("t"), QStringLiteral("b"));
        }
        QTRY_COMPARE(service_.calls.size(), qsizetype(DesktopNotifications::kMostShown + 2));
        QCOMPARE(notifications.shown(), DesktopNotifications::kMostShown);
        QVERIFY(!notifications.is_shown(100));
        QVERIFY(!notifications.is_shown(101));
        QTRY_COMPARE(service_.closed, (QList<uint>{service_.calls[0].id, service_.calls[1].id}));
        notifications.remove_all();
        QCOMPARE(notifications.shown(), size_t{0});

        StandInNotifications::unregister_from_bus();
        QTRY_VERIFY(!notifications.available());
    }

    // The body is markup to a service that says so: outside words are
    // escaped there, and sent as they are to one that shows text as it is.
    void theBodyIsEscapedWhereTheServiceReadsMarkup() {
        const QString words = QStringLiteral("<b>hi</b> & <img src=\"x\">");
        for (const bool markup : {true, false}) {
            service_.clear();
            service_.markup = markup;
            QVERIFY(service_.register_on_bus());
            DesktopNotifications notifications;
            QTRY_COMPARE(notifications.reads_markup(), markup); // the service was asked
            notifications.show_or_update(1, words, words);
            QTRY_COMPARE(service_.calls.size(), 1);
            QCOMPARE(service_.calls[0].summary, words); // plain text to every service
            QCOMPARE(rendered(service_.calls[0].body, markup ? Qt::RichText : Qt::PlainText),
                     words);
            notifications.remove_all();
            StandInNotifications::unregister_from_bus();
        }
    }

    // In the background the main window announces each conversation in a
    // notification of its own that names the sender, with the words when
    // they come; a click on one opens that conversation's page, shown and
    // current by the time the click has been handled. A group chat and a
    // stranger alike.
    void aClickOpensThatConversationAtOnce() {
        QVERIFY(service_.register_on_bus());
        Windows windows;
        QTRY_VERIFY(windows.main.desktop_notifications().available());
        Windows::away();
        // Markup and an override in the name and the words: shown as typed.
        windows.arrives(
            message_notice(4001, true, u"<b>Team</b> \u202Eroom", u"lunch <i>now</i>?"));
        windows.arrives(message_notice(100000009, false, u"100000009"));
        QTRY_COMPARE(service_.calls.size(), 2);
        QCOMPARE(rendered(service_.calls[0].summary, Qt::PlainText),
                 QStringLiteral("收到来自 <b>Team</b> room 的Pellio消息"));
        QVERIFY(!service_.calls[0].summary.contains(QChar(u'\u202E')));
        QCOMPARE(rendered(service_.calls[0].body, Qt::RichText),
                 QStringLiteral("lunch <i>now</i>?"));
        QCOMPARE(rendered(service_.calls[1].summary, Qt::PlainText),
                 QStringLiteral("收到来自 100000009 的Pellio消息"));
        // Without the words: who, then how many.
        QCOMPARE(rendered(service_.calls[1].body, Qt::RichText),
                 QStringLiteral("为了保护个人隐私，这里不会直接显示消息，请自行点击查看。"));
        windows.arrives(message_notice(100000009, false, u"100000009"));
        QTRY_COMPARE(service_.calls.size(), 3);
        QCOMPARE(service_.calls[2].replaces, service_.calls[1].id);
        QCOMPARE(rendered(service_.calls[2].body, Qt::RichText), QStringLiteral("收到 2 条消息！"));
        QCOMPARE(windows.main.unread(), 3);
        QVERIFY(!windows.main.bubble().is_shown());

        // What the user sees the moment the click has been handled (this
        // slot runs right after the window's own).
        struct Seen {
            bool shown;
            int32_t page;
        };
        QList<Seen> at_click;
        connect(&windows.main.desktop_notifications(), &DesktopNotifications::action, this,
                [&windows, &at_click] {
                    const CPlMsgDlgPage* page = windows.chat.current_page();
                    at_click.append({windows.chat.isVisible() && windows.chat.is_shown(),
                                     page != nullptr ? page->id() : 0});
                });
        act(service_.calls[0].id, QStringLiteral("default"));
        QTRY_COMPARE(at_click.size(), 1);
        QVERIFY(at_click[0].shown);
        QCOMPARE(at_click[0].page, 4001);
        QCOMPARE(windows.main.unread(), 2); // the group's line read, the stranger's not
        QTRY_COMPARE(service_.closed, QList<uint>{service_.calls[0].id});
        QTRY_VERIFY(windows.chat.isActiveWindow());

        windows.chat.command(CPlMsgDlgView::kBack);
        act(service_.calls[1].id, QStringLiteral("default"));
        QTRY_COMPARE(at_click.size(), 2);
        QVERIFY(at_click[1].shown);
        QCOMPARE(at_click[1].page, 100000009);
        QCOMPARE(windows.chat.current_page()->kind(), CPlMsgDlgPage::Kind::Stranger);
        QCOMPARE(windows.main.unread(), 0);
        windows.chat.command(CPlMsgDlgView::kBack);
    }

    // A line for the page the user reads (the chat window active, not
    // minimised, that page current) is not announced: no notification, no
    // sound, no alert; the line is on the page and nothing is unread. Any
    // other page, or the same one while the window is minimised or
    // inactive, is announced as before.
    void noNotificationForThePageTheUserReads() {
        QVERIFY(service_.register_on_bus());
        Windows windows;
        QTRY_VERIFY(windows.main.desktop_notifications().available());
        CPlMsgDlgView& chat = windows.chat;
        const auto reading = message_notice(100000009, false, u"100000009", u"in front");
        const auto elsewhere = message_notice(4001, true, u"Team", u"behind");
        windows.main.session_event(client::MessageStored{4001, true, 0, u"Team", u"x", 0, "", ""});
        chat.open(100000009, false, false);
        QTRY_VERIFY(chat.isActiveWindow());
        QVERIFY(chat.in_front(100000009, false));

        const int announced = windows.main.announcements();
        windows.arrives(reading, u"in front");
        QVERIFY(chat.current_page()->display_text().endsWith(QStringLiteral("\nin front")));
        QCOMPARE(windows.main.unread(), 1); // the group's line from before
        QCOMPARE(windows.main.announcements(), announced);
        QVERIFY(!windows.main.bubble().is_shown());
        // Another page, with the chat window in front: its sound.
        windows.arrives(elsewhere, u"behind");
        QCOMPARE(windows.main.announcements(), announced + 1);
        // Minimised: the page is out of sight.
        chat.showMinimized();
        QVERIFY(!chat.in_front(100000009, false));
        windows.arrives(reading, u"minimised");
        QCOMPARE(windows.main.announcements(), announced + 2);
        // Inactive: the user is elsewhere, the desktop's notification tells.
        chat.showNormal();
        Windows::away();
        QVERIFY(!chat.in_front(100000009, false));
        windows.arrives(reading, u"inactive");
        QCOMPARE(windows.main.announcements(), announced + 3);
        QTRY_COMPARE(service_.calls.size(), 1); // the bus keeps order: the only one sent
        QCOMPARE(rendered(service_.calls[0].summary, Qt::PlainText),
                 QStringLiteral("收到来自 100000009 的Pellio消息"));
        QCOMPARE(rendered(service_.calls[0].body, Qt::RichText), QStringLiteral("in front"));
        chat.command(CPlMsgDlgView::kBack);
    }

    // The tray's tool tip carries the latest message's words while its
    // conversation is unread; a notice without words (the user hides them)
    // names the sender only, there and in the notification.
    void theWordsShowUnlessHidden() {
        QVERIFY(service_.register_on_bus());
        Windows windows;
        QTRY_VERIFY(windows.main.desktop_notifications().available());
        Windows::away();
        const QString words = QStringLiteral("see you <b>at</b> 5");
        windows.arrives(message_notice(100000009, false, u"Mei", u"see you <b>at</b> 5\nbye"));
        QTRY_COMPARE(service_.calls.size(), 1);
        QCOMPARE(rendered(service_.calls[0].body, Qt::RichText), words + QStringLiteral(" bye"));
        QVERIFY(seen(windows.main.tray().tool_tip())
                    .endsWith(QStringLiteral("\nMei：") + words + QStringLiteral(" bye")));

        // Hidden: the same conversation, no words anywhere.
        windows.arrives(message_notice(100000009, false, u"Mei"));
        QTRY_COMPARE(service_.calls.size(), 2);
        QCOMPARE(rendered(service_.calls[1].summary, Qt::PlainText),
                 QStringLiteral("收到来自 Mei 的Pellio消息"));
        QCOMPARE(rendered(service_.calls[1].body, Qt::RichText), QStringLiteral("收到 2 条消息！"));
        const QString tip = seen(windows.main.tray().tool_tip());
        QVERIFY2(tip.endsWith(QStringLiteral("2 条未读消息\n最新消息来自 Mei")), qPrintable(tip));
        QVERIFY(!tip.contains(QStringLiteral("see you")));
        // Read: the line goes from the tray with the notification.
        windows.main.seen(100000009, false);
        QVERIFY(!seen(windows.main.tray().tool_tip()).contains(QStringLiteral("Mei")));
        QTRY_COMPARE(service_.closed, QList<uint>{service_.calls[0].id});
    }

    // Words on the screen go the moment the user hides them: the tray's
    // line and every desktop notification showing some are redone without,
    // a notice that brought words from before leaves them out. A
    // conversation read takes its words along: a later line announced by
    // nobody (the user silenced alerts) does not bring them back.
    void wordsGoWhenHiddenAndOnceRead() {
        QVERIFY(service_.register_on_bus());
        Windows windows;
        QTRY_VERIFY(windows.main.desktop_notifications().available());
        Windows::away();
        auto* announcer = windows.main.findChild<Announcer*>();
        QVERIFY(announcer != nullptr);
        windows.arrives(message_notice(100000009, false, u"Mei", u"meet at five"));
        windows.arrives(message_notice(4001, true, u"Team", u"the code is 1234"));
        QTRY_COMPARE(service_.calls.size(), 2);
        QVERIFY(
            seen(windows.main.tray().tool_tip()).endsWith(QStringLiteral("：the code is 1234")));

        announcer->set_words_hidden(true);
        const QString tip = seen(windows.main.tray().tool_tip());
        QVERIFY2(tip.endsWith(QStringLiteral("\n最新消息来自 Team")), qPrintable(tip));
        QTRY_COMPARE(service_.calls.size(), 4);
        const QList<uint> ids{service_.calls[0].id, service_.calls[1].id};
        for (const StandInNotifications::Call& update : service_.calls.mid(2)) {
            QVERIFY(ids.contains(update.replaces));
            QCOMPARE(rendered(update.body, Qt::RichText),
                     QStringLiteral("为了保护个人隐私，这里不会直接显示消息，请自行点击查看。"));
        }
        windows.arrives(message_notice(100000009, false, u"Mei", u"still secret"));
        QTRY_COMPARE(service_.calls.size(), 5);
        QCOMPARE(rendered(service_.calls[4].body, Qt::RichText), QStringLiteral("收到 2 条消息！"));
        QVERIFY(!windows.main.tray().tool_tip().contains(QStringLiteral("still secret")));

        announcer->set_words_hidden(false);
        windows.arrives(message_notice(4001, true, u"Team", u"old words"));
        QVERIFY(windows.main.tray().tool_tip().contains(QStringLiteral("old words")));
        windows.main.seen(4001, true);
        windows.main.session_event(
            client::MessageStored{4001, true, 0, u"Team", u"new", 0, "", ""});
        QCOMPARE(windows.main.unread(), 3);
        QVERIFY(!windows.main.tray().tool_tip().contains(QStringLiteral("old words")));
    }

    // Without a service the bubble stands in, the sender's name as typed;
    // a click on it opens the oldest conversation it announced that is still unread.
    void withoutAServiceTheBubbleOpensItsConversation() {
        Windows windows;
        QTRY_VERIFY(!windows.main.desktop_notifications().available());
        Windows::away();
        windows.arrives(message_notice(100000009, false, u"<b>Mei</b> & \u202E<img src=\"x\">co",
                                       u"secret words"));
        windows.arrives(message_notice(4001, true, u"Team"));
        NotificationBubble& bubble = windows.main.bubble();
        QVERIFY(bubble.is_shown());
        const auto* title = bubble.findChild<QLabel*>(QStringLiteral("title"));
        QCOMPARE(displayed(*title), QStringLiteral("LibPellio提醒"));
        const auto* body = bubble.findChild<QLabel*>(QStringLiteral("body"));
        QCOMPARE(displayed(*body), QStringLiteral("收到 2 条消息！"));
        QVERIFY(!bubble.body().contains(QStringLiteral("secret")));
        // The stranger's page read from the tree's side: the group's is what it opens.
        windows.main.seen(100000009, false);
        QVERIFY(bubble.is_shown());
        emit bubble.command(NotificationBubble::kActivated); // the bubble itself clicked
        QVERIFY(!bubble.is_shown());
        QVERIFY(windows.chat.is_shown());
        QCOMPARE(windows.chat.current_page()->id(), 4001);
        windows.chat.command(CPlMsgDlgView::kBack);

        windows.arrives(message_notice(100000009, false, u"<b>Mei</b> & \u202E<img src=\"x\">co"));
        QCOMPARE(displayed(*title),
                 QStringLiteral("收到来自 <b>Mei</b> & <img src=\"x\">co 的Pellio消息"));
        emit bubble.command(NotificationBubble::kIgnore);
        QVERIFY(!bubble.is_shown());
        QVERIFY(!windows.chat.is_shown());
    }
};

QTEST_MAIN(DesktopNotificationsTest)
#include "desktop_notifications_test.moc"
