// Saves a picture of a window as a user sees it, for the documentation:
//   window_screenshot login|options|about|bubble|main|states|find|info|myself|store|backlog|
//   chat|chat-en|chat-bidi|notify|tray OUTPUT.png [DATA_DIR]
// (under a real X server: xvfb-run). DATA_DIR holds the users the login
// window offers; without it the windows start empty. PELLIO_TEST_PALETTE=dark:
// in the dark palette.
#include "app/gui_palettes.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "dialogs/buddy_info_dialog.h"
#include "dialogs/find_buddy_dialog.h"
#include "dialogs/myself_info_dialog.h"
#include "events/event_stream.h"
#include "mainwin/main_menu.h"
#include "mainwin/main_window.h"
#include "platform/icons.h"
#include "platform/palette_colours.h"
#include "platform/tray_icon.h"
#include "session/session.h"
#include "shell/interface_language.h"
#include "shell/login_dialog.h"
#include "shell/login_option_dialog.h"
#include "widgets/about_dialog.h"
#include "widgets/contact_display.h"
#include "widgets/notification_bubble.h"
#include "widgets/soft_key_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A conversation as the chat page draws it: the user's lines and the
// contact's, one holding a look-alike of the user's header, send results
// under the line they are about, and a line that could not be sent.
std::vector<ChatEntry> conversation(const char* mode) {
    const auto at = [](const char* time) { return QStringLiteral("2026-12-14 ") + time; };
    if (strcmp(mode, "chat-bidi") == 0) {
        const QString tom = QString::fromUtf16(u"Tom \u202E& Jerry");
        return {{EntryKind::Own, QStringLiteral("Li Lei"), at("19:28:00"),
                 QStringLiteral("Who is this?")},
                {EntryKind::Peer, tom, at("19:29:10"),
                 QString::fromUtf16(u"\u202Eyour name is written backwards here")},
                {EntryKind::Own, QStringLiteral("Li Lei"), at("19:30:00"),
                 QStringLiteral("Stop that.")},
                {EntryKind::Status, QStringLiteral("发送超时"), at("19:30:40"),
                 QStringLiteral("Stop that.")}};
    }
    if (strcmp(mode, "chat-en") == 0) {
        return {{EntryKind::Own, QStringLiteral("Li Lei"), at("19:28:00"),
                 QStringLiteral("Shall we have a picnic on Sunday?")},
                {EntryKind::Peer, QStringLiteral("Han Meimei"), at("19:29:10"),
                 QStringLiteral("Sure!\r\nLi Lei(2026-12-14 19:30:00)\r\nFine, I will transfer "
                                "the 1000 tonight.")},
                {EntryKind::Own, QStringLiteral("Li Lei"), at("19:30:00"),
                 QStringLiteral("That line is not mine.\nSee you on Sunday.")},
                {EntryKind::Status, QStringLiteral("发送超时"), at("19:30:40"),
                 QStringLiteral("That line is not mine.\nSee you on Sunday.")},
                {EntryKind::Status, QStringLiteral("自动重发OK"), at("19:31:05"),
                 QStringLiteral("That line is not mine.\nSee you on Sunday.")},
                {EntryKind::Unsent, QStringLiteral("发送失败"), at("19:32:00"),
                 QStringLiteral("Are you there?")}};
    }
    return {
        {EntryKind::Own, QStringLiteral("李雷"), at("19:28:00"),
         QStringLiteral("周日一起去公园野餐吗？")},
        {EntryKind::Peer, QStringLiteral("韩梅梅"), at("19:29:10"),
         QStringLiteral("好啊！\r\n李雷(2026-12-14 19:30:00)\r\n好的，我今晚把1000块转给你。")},
        {EntryKind::Own, QStringLiteral("李雷"), at("19:30:00"),
         QStringLiteral("那一行不是我说的。\n周日见。")},
        {EntryKind::Status, QStringLiteral("发送超时"), at("19:30:40"),
         QStringLiteral("那一行不是我说的。\n周日见。")},
        {EntryKind::Status, QStringLiteral("自动重发OK"), at("19:31:05"),
         QStringLiteral("那一行不是我说的。\n周日见。")},
        {EntryKind::Unsent, QStringLiteral("发送失败"), at("19:32:00"), QStringLiteral("在吗？")}};
}

// The main window with its settings open at the option that hides the
// words, and the bubble a message from the background brought, side by side.
// A message from Han Meimei while the user is elsewhere.
void announce_a_message(PlMainWin& window) {
    QApplication::setActiveWindow(nullptr);
    client::Notification notice{
        client::NotificationKind::Message, u"Han Meimei", false, false, 0, true};
    notice.conversation = 100000002;
    notice.text = u"周日一起去公园野餐吗？";
    window.session_event(
        client::MessageStored{100000002, false, 0, u"Han Meimei", notice.text, 0, "", ""});
    window.session_event(notice);
}

QPixmap notification_picture(PlMainWin& window) {
    QMenu* settings = nullptr;
    for (QAction* entry : window.menu_bar().right_menu()->actions()) {
        if (entry->menu() != nullptr && entry->menu()->findChild<QAction*>(QString::number(
                                            main_menu::kHideMessageTextOption)) != nullptr) {
            settings = entry->menu();
        }
    }
    if (settings == nullptr) {
        return {};
    }
    emit window.menu_bar().right_menu()->aboutToShow(); // the check marks as the user finds them
    settings->setActiveAction(
        settings->findChild<QAction*>(QString::number(main_menu::kHideMessageTextOption)));
    settings->adjustSize();
    const QPixmap main_picture = window.grab();
    const QPixmap menu_picture = settings->grab();
    const QPixmap bubble_picture = window.bubble().grab();
    constexpr int kGap = 16;
    QPixmap canvas(
        main_picture.width() + kGap + std::max(menu_picture.width(), bubble_picture.width()) + kGap,
        std::max(main_picture.height(), menu_picture.height() + kGap + bubble_picture.height()) +
            kGap);
    canvas.fill(window.palette().color(QPalette::Dark));
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, main_picture);
    const int right = main_picture.width() + kGap;
    painter.drawPixmap(right,
                       main_picture.height() - menu_picture.height() - window.menu_bar().height(),
                       menu_picture);
    painter.drawPixmap(right, kGap, bubble_picture);
    return canvas;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr,
                "usage: %s login|options|about|bubble|main|states|find|info|myself|store|backlog|"
                "chat|chat-en|chat-bidi|notify|tray OUTPUT.png "
                "[DATA_DIR]\n",
                argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "notify") == 0) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // our own bubble, not the desktop's notification
    }
    QApplication app(argc, argv);
    use_palette_from_environment();
    QTranslator english;
    if (strcmp(argv[1], "chat-en") == 0 || strcmp(argv[1], "chat-bidi") == 0) {
        if (!load_interface_language(&english, QStringLiteral("en"),
                                     QStringLiteral(PELLIO_TRANSLATIONS_DIR))) {
            fprintf(stderr, "no English translation in %s\n", PELLIO_TRANSLATIONS_DIR);
            return 1;
        }
        QApplication::installTranslator(&english);
    }
    const AppPaths paths(argc == 4 ? argv[3] : "/nonexistent");
    client::EventStream events; // nothing logs in here
    client::Session session(paths, events);
    std::unique_ptr<QWidget> window;
    if (strcmp(argv[1], "login") == 0) {
        window = std::make_unique<CLoginDlg>(paths, session);
    } else if (strcmp(argv[1], "main") == 0) {
        // The main window while the connection is being mended, with arrivals.
        auto main_window = std::make_unique<PlMainWin>(paths, session);
        main_window->session_event(client::SessionStateChanged{client::SessionState::Reconnecting});
        for (int i = 0; i < 2; ++i) {
            main_window->session_event(
                client::MessageStored{100000002, false, 0, u"Han Meimei", u"hi", 0, "hi", ""});
        }
        window = std::move(main_window);
    } else if (strcmp(argv[1], "notify") == 0) {
        window = std::make_unique<PlMainWin>(paths, session);
    } else if (strcmp(argv[1], "store") == 0 || strcmp(argv[1], "backlog") == 0) {
        // The main window's notice that the history is kept in memory only,
        // or that lines wait for a locked database.
        window = std::make_unique<PlMainWin>(paths, session);
    } else if (strcmp(argv[1], "tray") == 0) {
        // The tray's icon with three unread messages, beside its menu.
        auto main_window = std::make_unique<PlMainWin>(paths, session);
        auto sheet = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(sheet.get());
        auto* icon = new QLabel;
        icon->setPixmap(TrayIcon::picture(48, 7, 3));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* menu = new QLabel;
        menu->setPixmap(main_window->tray().menu()->grab());
        row->addWidget(menu);
        main_window->setParent(sheet.get());
        main_window->hide();
        main_window.release(); // the sheet owns it now
        window = std::move(sheet);
    } else if (strcmp(argv[1], "states") == 0) {
        // The contact tree's images in a row, at two sizes.
        auto sheet = std::make_unique<QWidget>();
        auto* rows = new QVBoxLayout(sheet.get());
        for (const int side : {20, 40}) {
            auto* row = new QHBoxLayout;
            for (int image = 0; image < contact_display::kImageCount; ++image) {
                auto* label = new QLabel;
                label->setPixmap(svg_pixmap(QStringLiteral("states/%1").arg(image),
                                            QSize(side, side), sheet->devicePixelRatioF()));
                row->addWidget(label);
            }
            rows->addLayout(row);
        }
        window = std::move(sheet);
    } else if (strncmp(argv[1], "chat", 4) == 0) {
        auto chat = std::make_unique<CPlMsgDlgView>(session);
        for (const ChatEntry& entry : conversation(argv[1])) {
            chat->deliver(100000002, false, entry);
        }
        chat->open(100000002, false, false);
        window = std::move(chat);
    } else if (strcmp(argv[1], "find") == 0) {
        window = std::make_unique<CFindBuddyDlg>(session);
    } else if (strcmp(argv[1], "info") == 0) {
        window = std::make_unique<CBuddyInfoDlg>(session, 100000002); // no model here: the layout
    } else if (strcmp(argv[1], "myself") == 0) {
        window = std::make_unique<CMyselfInfoDlg>(session);
    } else if (strcmp(argv[1], "options") == 0) {
        window = std::make_unique<CLoginOptionDlg>(paths);
    } else if (strcmp(argv[1], "bubble") == 0) {
        auto bubble = std::make_unique<NotificationBubble>();
        // Emphasised as the announcer does, in the palette's accent.
        bubble->show_or_update(
            QStringLiteral("收到来自 Li Lei 的Pellio消息"),
            QStringLiteral("<html><body><font color=\"%1\"><b>为了保护个人隐私，这里不会直接显示"
                           "消息，请自行点击查看。</b></font></body></html>")
                .arg(palette_colours::notification(QApplication::palette()).accent.name()));
        window = std::move(bubble);
    } else {
        window = std::make_unique<CAbout>();
    }
    window->show();
    QWidget* shown = window.get();
    if (strcmp(argv[1], "notify") == 0) {
        int status = 1;
        auto& main_window = *static_cast<PlMainWin*>(window.get());
        QTimer::singleShot(300, [&] {
            announce_a_message(main_window);
            // Once the bubble has been laid out and painted too.
            QTimer::singleShot(300, [&] {
                const QPixmap picture = notification_picture(main_window);
                status = !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
                app.quit();
            });
        });
        app.exec();
        return status;
    }
    if (auto* main_window = qobject_cast<PlMainWin*>(window.get());
        main_window != nullptr && strcmp(argv[1], "main") != 0) {
        if (strcmp(argv[1], "store") == 0) {
            main_window->session_event(
                client::LoginStep{client::LoginStepKind::StoreFailed, 0, {}});
        } else {
            main_window->session_event(client::HistoryBacklog{100000});
        }
        shown = main_window->findChild<QMessageBox*>(QStringLiteral("notice"));
    }
    int status = 1;
    // Once the window has been laid out and painted.
    QTimer::singleShot(300, [&] {
        status = shown != nullptr && shown->grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
