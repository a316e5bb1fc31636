// The main window against pellio-service over real TCP, logged in through
// the login window like a user, with other users in pellio-cli: the contact
// tree, presence, arrivals and their notifications, contact requests, the
// menu commands (checked at the service), and one running client per user.
// With PELLIO_SCREENSHOT_DIR set it saves the main window, the chat window
// and the three contact dialogs there.
#include "app/cli_user.h"
#include "app/gui_controls.h"
#include "app/gui_home.h"
#include "app/gui_service.h"
#include "app/gui_text.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/history_viewer.h"
#include "chat/transcript.h"
#include "dialogs/buddy_info_dialog.h"
#include "dialogs/find_buddy_dialog.h"
#include "dialogs/myself_info_dialog.h"
#include "events/core_event_receiver.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/highlights.h"
#include "mainwin/main_menu.h"
#include "mainwin/main_window.h"
#include "mainwin/tree_gestures.h"
#include "pellio/pellio.h"
#include "platform/spell_checker.h"
#include "platform/tray_icon.h"
#include "security/data_protection.h"
#include "settings/ini_wr.h"
#include "settings/remembered_password.h"
#include "settings/user_settings.h"
#include "shell/desktop_client.h"
#include "shell/interface_language.h"
#include "shell/login_dialog.h"
#include "store/local_store.h"
#include "support/service_process.h"
#include "widgets/contact_display.h"
#include "widgets/live_region.h"
#include "widgets/notification_bubble.h"
#include "widgets/soft_key_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

constexpr int kWaitMs = 20000;

QStringList child_texts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        texts << seen(item->child(i)->text(0));
    }
    return texts;
}

QStringList root_texts(const QTreeWidget* tree) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        texts << seen(tree->topLevelItem(i)->text(0));
    }
    return texts;
}

// The dialog of that kind the window shows (closed ones linger until deleted).
template <typename Dialog> Dialog* shown(QWidget& window) {
    for (Dialog* dialog : window.findChildren<Dialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Saves a picture of `widget` when PELLIO_SCREENSHOT_DIR names a folder.
bool save_screenshot(QWidget& widget, const char* file) {
    const char* folder = getenv("PELLIO_SCREENSHOT_DIR");
    if (folder == nullptr) {
        return true;
    }
    QTest::qWait(300);
    return widget.grab().save(QString::fromLocal8Bit(folder) + "/" + file);
}

// The contact item whose text starts with `name`.
QTreeWidgetItem* contact_item_named(const QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* list = tree->topLevelItem(i);
        for (int j = 0; j < list->childCount(); ++j) {
            if (seen(list->child(j)->text(0)).startsWith(name)) {
                return list->child(j);
            }
        }
    }
    return nullptr;
}

// Every contact item of the tree.
int widget_items(const CBuddyTree& tree) {
    int items = 0;
    for (int i = 0; i < tree.tree()->topLevelItemCount(); ++i) {
        if (tree.tree()->topLevelItem(i) != tree.qun_node()) {
            items += tree.tree()->topLevelItem(i)->childCount();
        }
    }
    return items;
}

QMessageBox* open_question() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->objectName() == QLatin1String("question")) {
            return box;
        }
    }
    return nullptr;
}

} // namespace

class MainWindowGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceProcess> service_;
    TempDir config_;

    LoginServices services() { return services_of(*service_); }

    // Li Lei's desktop client in a data directory of its own; logged out at the end.
    struct LiLei {
        explicit LiLei(LoginServices services)
            : client(add_user(home).paths, std::move(services)) {}
        ~LiLei() { client.session().logout(); }
        static Home& add_user(Home& home) {
            home.add_user(u"13900000001", u"100000001");
            return home;
        }
        PlMainWin& window() { return *client.main_window(); }
        Home home;
        DesktopClient client;
    };

    // Starts the program and logs Li Lei in through the login window; true
    // once the main window shows the built tree.
    static bool open_main_window(DesktopClient& client, QPoint* login_centre = nullptr) {
        sign_in(client, login_centre);
        return QTest::qWaitFor(
            [&client] {
                return client.main_window() != nullptr && client.main_window()->isVisible() &&
                       client.main_window()->buddy_tree().built();
            },
            kWaitMs);
    }

    // Starts the program and presses the login window's key for Li Lei.
    static void sign_in(DesktopClient& client, QPoint* login_centre = nullptr) {
        client.start();
        CLoginDlg& login = *client.login_window();
        if (login_centre != nullptr) {
            *login_centre = login.frameGeometry().center();
        }
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(QStringLiteral("13900000001"));
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText(QStringLiteral("demo-password-1"));
        press(login, CLoginDlg::kLogin);
    }

private slots:
    void initTestCase() {
        service_ = std::make_unique<ServiceProcess>();
        QVERIFY(service_->ready());
        setenv("PELLIO_NAV_HOST", service_->nav_host().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        QCOMPARE(pl_init(), 1);
    }

    void cleanup() {
        pl_loginout();
        pl_set_unknow_serve_address();
        service_->control("clear");
    }

    void cleanupTestCase() {
        pl_terminate();
        service_.reset();
    }

    // The tree of the demo user: lists sorted by text, the group-chat node,
    // contacts by presence then name, the counts, the images, no own entry;
    // presence changes at the service move items and counts.
    void theTreeFollowsTheModel() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QPoint login_centre;
        QVERIFY(open_main_window(client, &login_centre));
        PlMainWin& window = *client.main_window();
        // The login window stood in the middle of the screen; the main window
        // takes its place instead of jumping elsewhere.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY((login_centre - screen.center()).manhattanLength() <= 4);
        QVERIFY((window.frameGeometry().center() - login_centre).manhattanLength() <= 4);
        CBuddyTree& tree = window.buddy_tree();
        const QTreeWidget* widget = tree.tree();
        QCOMPARE(widget->objectName(), QStringLiteral("1011"));
        // The bot is always online; the others are offline; Mum is a mobile number.
        QTRY_COMPARE(root_texts(widget).join('|'),
                     QStringLiteral("Friends(1/3)    |Pellio群|Work(0/1)    "));
        QVERIFY(tree.find_contact_item(100000001) == nullptr); // never the own entry
        QVERIFY(tree.ungrouped_node() == nullptr);             // every contact has a list
        const QTreeWidgetItem* friends = widget->topLevelItem(0);
        QCOMPARE(child_texts(friends).first(),
                 QStringLiteral("Pellio Bot(Always here; say hello)    ")); // with the mood
        QCOMPARE(child_texts(tree.qun_node()).join('|'), QStringLiteral("Pellio Fans"));
        QTreeWidgetItem* han = tree.find_contact_item(100000002);
        QVERIFY(han != nullptr);
        QVERIFY(seen(han->text(0)).startsWith(QStringLiteral("Meimei")));
        QCOMPARE(tree.image_of(han), 0); // offline
        QCOMPARE(tree.image_of(tree.find_contact_item(100000010)), 7);

        // States at the service: the image, the place in the list and the count follow.
        struct Step {
            int presence;
            int image;
            const char* friends_text;
            bool han_first;
        };
        const Step steps[] = {
            {400, 7, "Friends(2/3)    ",
             true}, // online: before the bot by name ("Meimei" < "Pellio Bot")
            {600, 9, "Friends(2/3)    ", false}, // busy: after the online bot, still online
            {300, 6, "Friends(2/3)    ", false}, // away
            {0, 0, "Friends(1/3)    ", false},   // offline again
        };
        for (const Step& step : steps) {
            QCOMPARE(service_->control("presence 100000002 " + std::to_string(step.presence)),
                     std::string("ok"));
            QTRY_COMPARE(tree.image_of(tree.find_contact_item(100000002)), step.image);
            QTRY_COMPARE(seen(friends->text(0)), QString::fromLatin1(step.friends_text));
            QCOMPARE(friends->indexOfChild(tree.find_contact_item(100000002)) == 0, step.han_first);
        }

        // What the service told of the contacts is kept for the next start.
        std::u16string local_name, nickname, impresa;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                client.session().store().run([&](CLocalStore& store) {
                    store.load_contact_cache(100000003, &local_name, &nickname, &impresa);
                });
                client.session().store().flush();
                return nickname == u"Jim Green" && impresa == u"Busy coding";
            }(),
            kWaitMs);

        window.resize(360, 560);
        QVERIFY(save_screenshot(window, "main-window.png"));
    }

    // In English the tree's own nodes are English; the lists keep their names.
    void theTreesOwnNodesSpeakTheInterfacesLanguage() {
        QTranslator english;
        QVERIFY(load_interface_language(&english, QStringLiteral("en"),
                                        QStringLiteral(PELLIO_TRANSLATIONS_DIR)));
        QApplication::installTranslator(&english);
        LiLei li(services());
        const bool opened = open_main_window(li.client);
        QApplication::removeTranslator(&english);
        QVERIFY(opened);
        QCOMPARE(root_texts(li.window().buddy_tree().tree()).join('|'),
                 QStringLiteral("Friends(1/3)    |Pellio groups|Work(0/1)    "));
    }

    // The edges of the tree on a data file of its own: an empty list shows
    // its name only, a contact without a list or with an unknown one goes
    // under "未分组" (made once, at the end), names sort without regard to
    // case, and without group chats there is no "Pellio群".
    void theTreesEdges() {
        TempDir data_dir;
        const auto data = data_dir.path() / "edges.json";
        // A contact who holds the owner as a contact (so the profiles are shared).
        const auto person = [](const char* uid, const char* nickname) {
            return std::string("{\"uid\":\"") + uid + "\",\"password\":\"x\",\"nickname\":\"" +
                   nickname + "\",\"buddies\":[{\"uid\":\"100000001\",\"buddy-lists\":\"1\"}]," +
                   "\"buddy-lists\":[{\"id\":1,\"name\":\"All\"}],\"mobile-no\":\"1390000000" +
                   uid[8] + "\"}";
        };
        {
            std::ofstream file(data);
            file << "{\"people\":[{\"uid\":\"100000001\",\"mobile-no\":\"13900000001\","
                    "\"password\":\"demo-password-1\",\"nickname\":\"Owner\","
                    "\"buddy-lists\":[{\"id\":1,\"name\":\"zeta\"},{\"id\":2,\"name\":\"Empty\"}],"
                    "\"buddies\":[{\"uid\":\"100000002\",\"buddy-lists\":\"\"},"
                    "{\"uid\":\"100000003\",\"buddy-lists\":\"1\"},"
                    "{\"uid\":\"100000004\",\"buddy-lists\":\"1\"},"
                    "{\"uid\":\"100000005\",\"buddy-lists\":\"9\"},"
                    "{\"uid\":\"100000006\",\"buddy-lists\":\"\"},"
                    "{\"uid\":\"100000007\",\"buddy-lists\":\"1\"}]},"
                 << person("100000002", "Nolist") << ',' << person("100000003", "bob") << ','
                 << person("100000004", "Amy") << ',' << person("100000005", "Lost")
                 << ",{\"uid\":\"100000006\",\"nickname\":\"Hidden\"}" // shares nothing
                 << ",{\"uid\":\"100000007\",\"nickname\":\"Hidden too\"}"
                 << "],\"groups\":[]}";
        }
        // In the demo service's place (the core knows its address).
        const std::vector<std::string> same_ports = {
            "--sipc-port",    std::to_string(service_->sipc_port),
            "--nav-port",     std::to_string(service_->nav_port),
            "--https-port",   std::to_string(service_->https_port),
            "--control-port", std::to_string(service_->control_port)};
        const auto with = [&same_ports](std::vector<std::string> more) {
            more.insert(more.end(), same_ports.begin(), same_ports.end());
            return more;
        };
        service_.reset();
        service_ = std::make_unique<ServiceProcess>(with({"--data", data.string()}));
        QVERIFY(service_->ready());
        {
            LiLei li(services());
            {
                // A name kept from an earlier start, for a contact the service tells nothing of.
                CLocalStore store;
                QCOMPARE(store.init(*li.home.paths.user_database(u"13900000001")), 1);
                QCOMPARE(store.save_contact_cache(100000007, u"", u"Cached Nick", u""), 1);
            }
            DesktopClient& client = li.client;
            QVERIFY(open_main_window(client));
            PlMainWin& window = *client.main_window();
            CBuddyTree& tree = window.buddy_tree();
            QTRY_COMPARE(seen(tree.find_contact_item(100000007)->text(0)),
                         QStringLiteral("Cached Nick    "));
            // The information refresh, stepped by hand: a contact shown by its
            // number comes first, then the others in tree order (a cached name
            // counts as known).
            auto* refresh = window.findChild<QTimer*>(QString::number(PlMainWin::kRefreshTimer));
            QVERIFY(refresh->isActive());
            refresh->stop();
            QTreeWidgetItem* number_only = tree.find_contact_item(100000006);
            QVERIFY2(number_only != nullptr, qPrintable(root_texts(tree.tree()).join('|')));
            QCOMPARE(seen(number_only->text(0)), QStringLiteral("100000006    "));
            QCOMPARE(tree.next_contact_to_refresh(), number_only);
            tree.mark_refreshed(number_only);
            QCOMPARE(tree.next_contact_to_refresh(), tree.find_contact_item(100000004));
            for (int i = 0; i < 4; ++i) {
                tree.mark_refreshed(tree.next_contact_to_refresh());
            }
            QVERIFY(tree.next_contact_to_refresh() == nullptr);
            // "更新所有好友资料", with its question: all of them again.
            press(window, main_menu::kRefreshAll);
            QTRY_VERIFY(open_question() != nullptr);
            open_question()->button(QMessageBox::Ok)->click();
            QVERIFY(refresh->isActive());
            QCOMPARE(tree.next_contact_to_refresh(), number_only);

            QTRY_COMPARE(root_texts(tree.tree()).join('|'),
                         QStringLiteral("Empty|zeta(0/3)    |未分组(0/3)    "));
            QCOMPARE(tree.tree()->topLevelItem(2), tree.ungrouped_node());
            QVERIFY(tree.qun_node() == nullptr);
            QTRY_COMPARE(child_texts(tree.tree()->topLevelItem(1)).join('|'),
                         QStringLiteral("Amy    |bob    |Cached Nick    "));
            // "修改" untouched for a contact in no list sends no move (to list 0).
            tree.tree()->setCurrentItem(tree.find_contact_item(100000002));
            press(window, main_menu::kViewInfo);
            auto* info = shown<CBuddyInfoDlg>(window);
            QVERIFY(info != nullptr);
            QCOMPARE(control<QComboBox>(*info, CBuddyInfoDlg::kList)->currentIndex(), -1);
            press(*info, CBuddyInfoDlg::kModify);
            QTest::qWait(500);
            QCOMPARE(tree.find_contact_item(100000002)->parent(), tree.ungrouped_node());
            QCOMPARE(service_->control("presence 100000002 400"), std::string("ok"));
            QTRY_COMPARE(tree.ungrouped_node()->text(0), QStringLiteral("未分组(1/3)    "));
            QCOMPARE(tree.ungrouped_node()->child(0), tree.find_contact_item(100000002));
        }
        cleanup();
        service_.reset();
        service_ = std::make_unique<ServiceProcess>(with({}));
        QVERIFY(service_->ready());
    }

    // A message in the background blinks the item and shows the bubble, the
    // tray its words; "查看" opens that conversation. A line for the page the
    // user reads is not announced. With "通知中隐藏消息内容" on the tray names
    // the sender only; with "关闭提醒" on it still blinks but nothing is announced.
    void arrivalsBlinkAndAnnounceByTheOptions() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        QApplication::setActiveWindow(nullptr); // the user is elsewhere
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        han.process.write_input("send 100000001 first\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 1, kWaitMs);
        QTreeWidgetItem* item = window.buddy_tree().find_contact_item(100000002);
        QCOMPARE(window.highlights().items().size(), size_t{1});
        QCOMPARE(window.highlights().first(), item);
        QVERIFY(window.highlights().blinking());
        QTRY_COMPARE(window.buddy_tree().image_of(item), contact_display::kHighlightImage);
        QTRY_VERIFY(window.bubble().is_shown());
        QCOMPARE(seen(window.bubble().title()), QStringLiteral("收到来自 Meimei 的Pellio消息"));
        han.process.write_input("send 100000001 second\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 2, kWaitMs);
        QCOMPARE(window.highlights().items().size(), size_t{1}); // the same item once
        QTRY_COMPARE(window.bubble().title(), QStringLiteral("LibPellio提醒"));
        QVERIFY(seen(window.tray().tool_tip())
                    .endsWith(QStringLiteral("2 条未读消息\nMeimei：second")));
        QCOMPARE(window.windowTitle(), QStringLiteral("LibPellio (2)"));
        QVERIFY(window.bubble().body().contains(QStringLiteral("收到 2 条消息！")));
        QVERIFY(!window.bubble().body().contains(QStringLiteral("second")));

        // "查看": the window comes forward, the conversation it announced opens.
        QSignalSpy opened(&window, &PlMainWin::chat_opened);
        emit window.bubble().command(NotificationBubble::kView);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toInt(), 100000002);
        QVERIFY(!window.bubble().is_shown());
        QVERIFY(window.highlights().empty());
        QVERIFY(!window.highlights().blinking());
        QCOMPARE(window.unread(), 0);
        // The chat window shows that conversation, both lines in it.
        CPlMsgDlgView& chat = *client.chat_window();
        QVERIFY(chat.is_shown());
        QCOMPARE(chat.current_page()->id(), 100000002);
        QVERIFY(chat.current_page()->display_text().contains(QStringLiteral("first")));
        QVERIFY(chat.current_page()->display_text().contains(QStringLiteral("second")));
        // A line for the page in front of the user is seen: no blink, nothing
        // unread, nothing announced (the screen reader still hears it).
        QTRY_VERIFY(chat.isActiveWindow());
        const int before_looking = window.announcements();
        han.process.write_input("send 100000001 while looking\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            chat.current_page()->display_text().contains(QStringLiteral("while looking")), kWaitMs);
        QCOMPARE(window.unread(), 0);
        QVERIFY(window.highlights().empty());
        QVERIFY(seen(chat.live_region().last()).endsWith(QStringLiteral("while looking")));
        QCOMPARE(window.announcements(), before_looking);
        QVERIFY(!window.bubble().is_shown());
        chat.command(CPlMsgDlgView::kBack);
        QVERIFY(!chat.is_shown());

        // "通知中隐藏消息内容", through the menu: kept in the file; the words
        // on the tray go at once, the next notice names the sender only.
        QTRY_VERIFY(window.isActiveWindow()); // back from the chat, then elsewhere
        QApplication::setActiveWindow(nullptr);
        han.process.write_input("send 100000001 before hiding\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 1, kWaitMs);
        QVERIFY(seen(window.tray().tool_tip()).endsWith(QStringLiteral("\nMeimei：before hiding")));
        press(window, main_menu::kHideMessageTextOption);
        QCOMPARE(client::UserSettings(li.home.paths, u"13900000001")
                     .option(settings_keys::kHideMessageText),
                 1);
        QVERIFY(seen(window.tray().tool_tip()).endsWith(QStringLiteral("\n最新消息来自 Meimei")));
        QApplication::setActiveWindow(nullptr);
        han.process.write_input("send 100000001 not for the tray\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 2, kWaitMs);
        QTRY_VERIFY(window.bubble().body().contains(QStringLiteral("收到 2 条消息！")));
        QVERIFY(seen(window.tray().tool_tip()).endsWith(QStringLiteral("\n最新消息来自 Meimei")));
        QVERIFY(!window.tray().tool_tip().contains(QStringLiteral("not for the tray")));
        QVERIFY(!window.bubble().body().contains(QStringLiteral("not for the tray")));
        emit window.bubble().command(NotificationBubble::kView);
        QCOMPARE(chat.current_page()->id(), 100000002);
        QCOMPARE(window.unread(), 0);
        chat.command(CPlMsgDlgView::kBack);
        press(window, main_menu::kHideMessageTextOption); // as it was

        // "关闭提醒", through the menu: kept in the file, no announcement, still a blink.
        press(window, main_menu::kSilenceOption);
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kSilence.key,
                           li.home.user_file(u"13900000001")),
                 std::u16string(u"1"));
        // What the next start reads.
        QCOMPARE(
            client::UserSettings(li.home.paths, u"13900000001").option(settings_keys::kSilence), 1);
        const int announced = window.announcements();
        QApplication::setActiveWindow(nullptr);
        han.process.write_input("send 100000001 third\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 1, kWaitMs);
        QVERIFY(window.highlights().blinking());
        QTest::qWait(200);
        QCOMPARE(window.announcements(), announced);
        QVERIFY(!window.bubble().is_shown());

        // A send result line for a group chat comes forward on its item too
        // (its text is in the history already; the group id is never shown).
        client::SendResult result{
            PL_QUN_SMS_TIMEOUT, client::SendOutcome::TimedOut, true, true, 4001, "hello all", 1, 1};
        window.session_event(client::SendStatus{result, u"发送超时", u"hello all", 0});
        QTreeWidgetItem* group = window.buddy_tree().find_qun_item(4001);
        QVERIFY(group != nullptr);
        QCOMPARE(window.highlights().items().back(), group);
        QCOMPARE(window.unread(), 2);
        // A result without a line (sent at once) shows nothing.
        result.outcome = client::SendOutcome::Sent;
        window.session_event(client::SendStatus{result, u"", u"hello all", 0});
        QCOMPARE(window.unread(), 2);
    }

    // While the connection is lost nobody's presence is known: every contact
    // shows offline and the lists count nobody online; logged in again, the
    // presence the service tells comes back.
    void presenceIsUnknownWhileDisconnected() {
        LoginServices quick = services();
        quick.relogin_interval = std::chrono::seconds(1);
        LiLei li(quick);
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        const auto as_before = qScopeGuard([this] {
            service_->control("clear");
            service_->control("presence 100000002 0");
        });
        QCOMPARE(service_->control("presence 100000002 400"), std::string("ok"));
        const QString online = QStringLiteral("Friends(2/3)    |Pellio群|Work(0/1)    ");
        QTRY_COMPARE_WITH_TIMEOUT(root_texts(tree.tree()).join('|'), online, kWaitMs);
        // Each contact's image, list by list.
        const auto images = [&tree] {
            QList<int> found;
            for (int i = 0; i < tree.tree()->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* list = tree.tree()->topLevelItem(i);
                for (int j = 0; list != tree.qun_node() && j < list->childCount(); ++j) {
                    found << tree.image_of(list->child(j));
                }
            }
            std::sort(found.begin(), found.end());
            return found;
        };
        const QList<int> before = images();
        QCOMPARE(before.count(7), 2); // Han and the bot online; Jim offline, Mum by SMS

        // Every login again fails until the fault is cleared.
        QCOMPARE(service_->control("fault R reset"), std::string("ok"));
        QCOMPARE(service_->control("drop 100000001"), std::string("ok"));
        auto* reconnecting = window.findChild<QLabel*>(QString::number(PlMainWin::kReconnecting));
        QTRY_VERIFY_WITH_TIMEOUT(reconnecting->isVisible(), kWaitMs);
        QCOMPARE(root_texts(tree.tree()).join('|'),
                 QStringLiteral("Friends(0/3)    |Pellio群|Work(0/1)    "));
        QCOMPARE(images(), QList<int>({0, 0, 0, 0}));
        QTest::qWait(1500); // an attempt or two later, still nothing known
        QCOMPARE(images(), QList<int>({0, 0, 0, 0}));

        QCOMPARE(service_->control("clear"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!reconnecting->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(root_texts(tree.tree()).join('|'), online, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(images(), before, kWaitMs);
    }

    // The bubble goes as soon as what it announced is read, whichever way
    // the conversation was opened; opening another conversation leaves it.
    void theBubbleGoesOnceItsMessagesAreRead() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        QApplication::setActiveWindow(nullptr); // the user is elsewhere
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        han.process.write_input("send 100000001 are you there\n");
        QTRY_VERIFY_WITH_TIMEOUT(window.bubble().is_shown(), kWaitMs);
        tree.tree()->setCurrentItem(tree.find_contact_item(100000003));
        press(window, main_menu::kSendMessage);
        QVERIFY(window.bubble().is_shown());
        QCOMPARE(window.unread(), 1);
        // Han's conversation opened from the tree, not from the bubble.
        tree.tree()->setCurrentItem(tree.find_contact_item(100000002));
        press(window, main_menu::kSendMessage);
        QCOMPARE(client.chat_window()->current_page()->id(), 100000002);
        QVERIFY(!window.bubble().is_shown());
        QCOMPARE(window.unread(), 0);
        client.chat_window()->command(CPlMsgDlgView::kBack);
    }

    // A click on the bubble opens the conversation it announced first and
    // the user has not read, a group chat's as a contact's; while that
    // page is in front its next line is not announced.
    void theBubbleOpensTheConversationItAnnounced() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CPlMsgDlgView& chat = *client.chat_window();
        QApplication::setActiveWindow(nullptr); // the user is elsewhere
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        han.process.write_input("send 4001 lunch, everyone?\n");
        QTRY_VERIFY_WITH_TIMEOUT(window.bubble().is_shown(), kWaitMs);
        QCOMPARE(seen(window.bubble().title()),
                 QStringLiteral("收到来自 Pellio Fans 的Pellio消息"));
        han.process.write_input("send 100000001 and you?\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 2, kWaitMs);
        QTRY_COMPARE(window.bubble().title(), QStringLiteral("LibPellio提醒"));
        emit window.bubble().command(NotificationBubble::kActivated);
        QVERIFY(chat.is_shown());
        QCOMPARE(chat.current_page()->id(), 4001);
        QCOMPARE(chat.current_page()->kind(), CPlMsgDlgPage::Kind::Group);
        QCOMPARE(window.unread(), 1); // Meimei's line waits on its own page
        QVERIFY(!window.bubble().is_shown());

        QTRY_VERIFY(chat.isActiveWindow());
        const int announced = window.announcements();
        han.process.write_input("send 4001 at noon\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            chat.current_page()->display_text().contains(QStringLiteral("at noon")), kWaitMs);
        QCOMPARE(window.announcements(), announced);
        QCOMPARE(window.unread(), 1);
        chat.command(CPlMsgDlgView::kBack);
    }

    // A contact request is asked in a box that shows the words as typed (no
    // markup); Yes answers it, and the asking user hears of it.
    void aContactRequestAcceptedFromTheBox() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        CliUser jim("100000003", "demo-password-3");
        QVERIFY(jim.process.wait_for_line("\"code\":14"));
        // Quiet first: what the login brought is read.
        while (jim.process.read_line(std::chrono::milliseconds(1500))) {
        }
        // Jim sees Li Lei as not yet agreed, so that the answer shows on his side.
        QCOMPARE(service_->control("relation 100000003 100000001 0"), std::string("ok"));
        QVERIFY(jim.process.wait_for_line("\"id\":100000001"));
        QCOMPARE(service_->control("request 100000003 100000001 <b>Jim</b> & co"),
                 std::string("ok"));
        QTRY_VERIFY(open_question() != nullptr);
        QMessageBox* box = open_question();
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(seen(box->text()),
                 QStringLiteral("100000003（<b>Jim</b> & co）想添加你为好友，是否同意？"));
        box->button(QMessageBox::Yes)->click();
        bool heard = false;
        while (!heard) {
            const auto line = jim.process.read_line(std::chrono::seconds(10));
            if (!line) {
                break;
            }
            heard = line->find("\"id\":100000001") != std::string::npos;
        }
        QVERIFY(heard);
    }

    // A request from someone who is no contact, accepted: the new contact is
    // in the tree at once, in no list (the node opened), and not under the
    // name the requester chose.
    void aStrangersRequestLandsInNoListUnderNoNameOfTheirs() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        CBuddyTree& tree = client.main_window()->buddy_tree();
        QVERIFY(tree.find_contact_item(100000003) != nullptr);
        client.session().contacts().remove(100000003);
        QTRY_VERIFY_WITH_TIMEOUT(tree.find_contact_item(100000003) == nullptr, 10000);
        QCOMPARE(service_->control("request 100000003 100000001 Your bank"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(open_question() != nullptr, 10000);
        open_question()->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(tree.find_contact_item(100000003) != nullptr, 10000);
        QTreeWidgetItem* jim = tree.find_contact_item(100000003);
        QCOMPARE(jim->parent(), tree.ungrouped_node());
        QVERIFY(jim->parent()->isExpanded());
        QVERIFY2(!jim->text(0).contains(QStringLiteral("Your bank")), qPrintable(jim->text(0)));
        // Back to his list for the tests after this one (the service is shared).
        client.session().contacts().move(100000003, 2);
        QTRY_VERIFY_WITH_TIMEOUT(client.session().contact_list().contact(100000003)->list == 2,
                                 10000);
    }

    // Names, moods and request texts are other people's words. Wherever the
    // client puts one into its own, its own words keep their order (the name
    // sits in an isolate, its override gone), "&" shows as "&", and a request
    // shows who asks by number and at most 500 characters of what they wrote.
    void outsideTextKeepsTheClientsWordsInOrder() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        client::Contacts& contacts = client.session().contacts();
        // As they were, pass or fail, for the tests after this one (the service is shared).
        const auto as_before = qScopeGuard([&] {
            contacts.rename(100000003, "Jim Green");
            contacts.set_nickname("Li Lei");
            const bool back = QTest::qWaitFor(
                [&] {
                    return seen(tree.find_contact_item(100000003)->text(0))
                               .startsWith(QStringLiteral("Jim Green")) &&
                           seen(window.header_line()).startsWith(QStringLiteral("Li Lei ("));
                },
                kWaitMs);
            if (!back) {
                qWarning("Jim's name or the own nickname is not back");
            }
        });
        // A name with markup in it and an override: shown as typed, override gone.
        const QString name = QStringLiteral("<b>Mei</b> & <img src=\"x\">co");
        contacts.rename(100000003,
                        QString::fromUtf16(u"<b>Mei</b> & \u202E<img src=\"x\">co").toStdString());
        contacts.set_nickname(QString::fromUtf16(u"<i>Lee</i> & \u202ELi").toStdString());
        // The tree shows the new name with Jim's own mood.
        const QString jim_in_tree = name + QStringLiteral("(Busy coding)");
        QTRY_COMPARE_WITH_TIMEOUT(seen(tree.find_contact_item(100000003)->text(0)).trimmed(),
                                  jim_in_tree, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(seen(window.header_line()).startsWith(QStringLiteral("<i>Lee")),
                                 kWaitMs);

        // What a box showed (as drawn, and as the client put it), each answered No.
        struct Shown {
            QString drawn;
            QString text;
        };
        const auto answer_no = [] {
            QMessageBox* box = open_question();
            const Shown shown{displayed(*box), box->text()};
            box->button(QMessageBox::No)->click();
            const bool closed = QTest::qWaitFor([] { return open_question() == nullptr; }, kWaitMs);
            return closed ? shown : Shown{};
        };
        const auto question_of = [&](int command) {
            tree.tree()->setCurrentItem(tree.find_contact_item(100000003));
            press(window, command);
            const bool asked = QTest::qWaitFor([] { return open_question() != nullptr; }, kWaitMs);
            return asked ? answer_no() : Shown{};
        };
        const Shown delete_question = question_of(main_menu::kDelete);
        const Shown blacklist_question = question_of(main_menu::kBlacklist);

        // The chat page: its status line, its tab, a nudge's note, the history's title.
        tree.tree()->setCurrentItem(tree.find_contact_item(100000003));
        press(window, main_menu::kSendMessage);
        CPlMsgDlgView& chat = *client.chat_window();
        CPlMsgDlgPage* page = chat.current_page();
        QCOMPARE(page->id(), 100000003);
        chat.nudged(100000003);
        const auto* status = page->findChild<QLabel*>(QString::number(CPlMsgDlgPage::kStatus));
        const auto* note = page->findChild<QLabel*>(QStringLiteral("note"));
        const QString tab = chat.tabs()->tabText(chat.tabs()->currentIndex());
        press(chat, CPlMsgDlgView::kHistory);
        QTRY_VERIFY(chat.findChild<CPlMsgLogDlg*>() != nullptr);
        CPlMsgLogDlg* viewer = chat.findChild<CPlMsgLogDlg*>();
        const auto* history_title =
            viewer->findChild<QLabel*>(QString::number(CPlMsgLogDlg::kTitle));
        const Shown history{displayed(*history_title), history_title->text()};
        viewer->command(CPlMsgLogDlg::kBack);
        const Shown chat_status{displayed(*status), status->text()};
        const Shown nudge_note{displayed(*note), note->text()};
        chat.command(CPlMsgDlgView::kBack);

        // A request text far longer than any box should hold, markup in it too.
        const QString long_text = QStringLiteral("<i>hi</i> ") + QString(600, QLatin1Char('x'));
        QCOMPARE(service_->control("request 100000003 100000001 \u202E" + long_text.toStdString()),
                 std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(open_question() != nullptr, kWaitMs);
        const Shown request = answer_no();

        CliUser jim("100000003", "demo-password-3");
        QVERIFY(jim.process.wait_for_line("\"code\":14"));
        QApplication::setActiveWindow(nullptr); // the user is elsewhere
        jim.process.write_input("send 100000001 hello\n");
        QTRY_VERIFY_WITH_TIMEOUT(window.bubble().is_shown(), kWaitMs);
        const auto* bubble_title = window.bubble().findChild<QLabel*>(QStringLiteral("title"));
        const auto* bubble_body = window.bubble().findChild<QLabel*>(QStringLiteral("body"));
        const auto* header = window.findChild<QLabel*>(QString::number(PlMainWin::kHeader));

        const QString cut = long_text.left(500) + QChar(u'\u2026');
        struct Place {
            const char* where;
            Shown shown;   // as drawn, and as the client put it
            QString seen;  // as the user reads it
            QString inner; // what stands in an isolate of its own; none when empty
        };
        const Place places[] = {
            {"the tree",
             {seen(tree.find_contact_item(100000003)->text(0)),
              tree.find_contact_item(100000003)->text(0)},
             jim_in_tree + "    ",
             jim_in_tree},
            {"the chat's status line", chat_status,
             QStringLiteral("与 %1 聊天中，他/她已离线，将通过短信发送您的消息。").arg(name), name},
            {"the chat's tab", {seen_tab(tab), tab}, name, QString(name).replace("&", "&&")},
            {"the nudge's note", nudge_note, QStringLiteral("%1 向您发送了闪屏振动！").arg(name),
             name},
            {"the history's title", history, QStringLiteral("与 %1 的聊天记录").arg(name), name},
            {"the delete question", delete_question,
             QStringLiteral("是否确定要删除 %1？删除后对方仍能发送消息给你，如果不希望收到对方的"
                            "消息请将其加入黑名单。")
                 .arg(jim_in_tree),
             jim_in_tree},
            {"the blacklist question", blacklist_question,
             QStringLiteral("是否确定要将 %1 加入黑名单？对方将无法发送消息给你。")
                 .arg(jim_in_tree),
             jim_in_tree},
            {"the request question", request,
             QStringLiteral("100000003（%1）想添加你为好友，是否同意？").arg(cut), cut},
            {"the bubble's title",
             {displayed(*bubble_title), bubble_title->text()},
             QStringLiteral("收到来自 %1 的Pellio消息").arg(name),
             name},
            {"the bubble's body",
             {displayed(*bubble_body), bubble_body->text()},
             QStringLiteral("为了保护个人隐私，这里不会直接显示消息，请自行点击查看。"),
             QString()},
            {"the header",
             {displayed(*header), header->text()},
             QStringLiteral("<i>Lee</i> & Li (在线)"),
             QStringLiteral("<i>Lee</i> & Li")},
            {"the main window's title",
             {seen(window.windowTitle()), window.windowTitle()},
             QStringLiteral("LibPellio (1)"),
             QString()},
            {"the chat window's title",
             {seen(chat.windowTitle()), chat.windowTitle()},
             QStringLiteral("聊天"),
             QString()},
        };
        for (const Place& place : places) {
            QVERIFY2(place.shown.drawn == place.seen,
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(place.where),
                                                             place.shown.drawn)));
            QVERIFY2(
                place.inner.isEmpty() ||
                    place.shown.text.contains(QChar(u'\u2068') + place.inner + QChar(u'\u2069')),
                place.where);
            QVERIFY2(!place.shown.text.contains(QChar(u'\u202E')), place.where);
        }
    }

    // A long name is cut where it is shown in one line, never the words
    // around it: the own state after the nickname stays, a tab keeps to its
    // bar, the chat's status line to a few lines. The whole name is in the
    // tool tip and the accessible name.
    void longNamesAreCutNotTheWordsAroundThem() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        client::Contacts& contacts = client.session().contacts();
        const auto* mood = window.findChild<QLabel*>(QString::number(PlMainWin::kImpresa));
        const QString mood_before = seen(mood->text());
        const int height_before = window.minimumSizeHint().height();
        const auto as_before = qScopeGuard([&] {
            contacts.rename(100000003, "Jim Green");
            contacts.set_nickname("Li Lei");
            contacts.set_impresa(mood_before.toStdString());
            const bool back = QTest::qWaitFor(
                [&] {
                    return seen(tree.find_contact_item(100000003)->text(0))
                               .startsWith(QStringLiteral("Jim Green")) &&
                           seen(window.header_line()).startsWith(QStringLiteral("Li Lei (")) &&
                           seen(mood->text()) == mood_before;
                },
                kWaitMs);
            if (!back) {
                qWarning("Jim's name, the own nickname or the mood is not back");
            }
        });
        const QString long_name = QStringLiteral("Wolfgang ") + QString(50, QLatin1Char('W'));
        const QString long_mood = QStringLiteral("Off to the mountains ").repeated(6).trimmed();
        contacts.set_nickname(long_name.toStdString());
        contacts.set_impresa(long_mood.toStdString());
        contacts.rename(100000003, long_name.toStdString());
        const auto* header = window.findChild<QLabel*>(QString::number(PlMainWin::kHeader));
        QTRY_VERIFY_WITH_TIMEOUT(seen(window.header_line()).startsWith(long_name), kWaitMs);
        const QString header_shown = displayed(*header);
        QVERIFY2(header_shown.startsWith(QStringLiteral("Wolfgang")), qPrintable(header_shown));
        QVERIFY2(header_shown.endsWith(QChar(u'\u2026') + QStringLiteral(" (在线)")),
                 qPrintable(header_shown));
        QVERIFY(header->fontMetrics().horizontalAdvance(header->text()) <= header->width());
        QVERIFY(header->geometry().right() < window.width());
        QCOMPARE(header->toolTip(), window.header_line());
        QCOMPARE(seen(header->accessibleName()), long_name + QStringLiteral(" (在线)"));
        // The mood on one line, the contacts keeping their room.
        QTRY_VERIFY_WITH_TIMEOUT(seen(mood->toolTip()) == long_mood, kWaitMs);
        QVERIFY(displayed(*mood).startsWith(QStringLiteral("Off to the mountains")));
        QVERIFY(displayed(*mood).endsWith(QChar(u'\u2026')));
        QVERIFY(mood->height() < mood->fontMetrics().lineSpacing() * 2);
        QCOMPARE(window.minimumSizeHint().height(), height_before);
        QVERIFY(save_screenshot(window, "main-window-long-name.png"));

        QTRY_VERIFY_WITH_TIMEOUT(
            seen(tree.find_contact_item(100000003)->text(0)).startsWith(long_name), kWaitMs);
        tree.tree()->setCurrentItem(tree.find_contact_item(100000003));
        press(window, main_menu::kSendMessage);
        CPlMsgDlgView& chat = *client.chat_window();
        const auto back_to_the_main_window =
            qScopeGuard([&chat] { chat.command(CPlMsgDlgView::kBack); });
        QCOMPARE(chat.current_page()->id(), 100000003);
        const int index = chat.tabs()->currentIndex();
        QTRY_VERIFY(chat.tabs()->tabBar()->tabRect(index).width() <= chat.tabs()->width());
        QCOMPARE(seen(chat.tabs()->tabToolTip(index)), long_name);
        QCOMPARE(seen_tab(chat.tabs()->tabText(index)), long_name); // read whole by a screen reader
        const auto* status =
            chat.current_page()->findChild<QLabel*>(QString::number(CPlMsgDlgPage::kStatus));
        const QString status_shown = displayed(*status);
        QVERIFY2(status_shown.startsWith(QStringLiteral("与 Wolfgang")), qPrintable(status_shown));
        QVERIFY2(status_shown.contains(QChar(u'\u2026') + QStringLiteral(" 聊天中，")),
                 qPrintable(status_shown));
        QVERIFY(status->height() <= status->fontMetrics().lineSpacing() * 4 + 4);
        QVERIFY(seen(status->toolTip()).startsWith(QStringLiteral("与 ") + long_name + " 聊天中"));
        QCOMPARE(status->accessibleName(), status->toolTip());
        QVERIFY(save_screenshot(chat, "chat-window-long-name.png"));
    }

    // On the tree: a click selects, a click on the selected contact opens its
    // chat, Enter opens it (or folds a list), holding it or a right-click opens
    // menu 131; holding an item that is not selected does nothing. "提取新消息"
    // with nothing new does nothing.
    void gesturesOnTheTree() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        QTreeWidget* tree = window.buddy_tree().tree();
        QSignalSpy opened(&window, &PlMainWin::chat_opened);
        QTreeWidgetItem* jim = window.buddy_tree().find_contact_item(100000003);
        QTreeWidgetItem* han = window.buddy_tree().find_contact_item(100000002);
        const auto centre = [tree](QTreeWidgetItem* item) {
            return tree->visualItemRect(item).center();
        };
        tree->setFocus();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(jim));
        QCOMPARE(tree->currentItem(), jim);
        QCOMPARE(opened.count(), 0); // selected only
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(jim));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.last().at(0).toInt(), 100000003);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(opened.count(), 2);

        // A list: Enter folds and unfolds it; no chat.
        QTreeWidgetItem* work = jim->parent();
        tree->setCurrentItem(work);
        QVERIFY(work->isExpanded());
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(!work->isExpanded());
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(work->isExpanded());
        QCOMPARE(opened.count(), 2);

        // Holding: only on the selected item.
        QMenu* menu = window.context_menu();
        QCOMPARE(menu->objectName(), QStringLiteral("131"));
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, centre(han));
        QTest::qWait(TreeGestures::kHoldMs + 200);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, centre(han));
        QVERIFY(!menu->isVisible()); // it was not selected: the press selected it
        QCOMPARE(tree->currentItem(), han);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, centre(han));
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, centre(han));
        QCOMPARE(opened.count(), 2); // the hold was no tap
        menu->hide();
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, centre(jim));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(tree->currentItem(), jim);
        menu->hide();
        // Its "发送消息" opens the chat of the selected contact.
        menu->findChild<QAction*>(QString::number(main_menu::kSendMessage))->trigger();
        QCOMPARE(opened.count(), 3);

        press(window, main_menu::kFetchNewMessage);
        QCOMPARE(opened.count(), 3);
    }

    // The chat window: a page per conversation with its status, what the
    // user types goes out and comes back as typed, a mobile number gets SMS,
    // a page with new lines in the background is marked until it is looked
    // at, the tabs go round, and closing the last page goes back.
    void chatPagesSendAndShowAsTyped() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CPlMsgDlgView& chat = *client.chat_window();
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        CBuddyTree& tree = window.buddy_tree();
        QTreeWidget* widget = tree.tree();
        QTRY_COMPARE(tree.image_of(tree.find_contact_item(100000002)), 7); // online

        widget->setCurrentItem(tree.find_contact_item(100000002));
        press(window, main_menu::kSendMessage);
        QVERIFY(chat.is_shown());
        CPlMsgDlgPage* meimei = chat.current_page();
        QCOMPARE(meimei->id(), 100000002);
        QCOMPARE(seen_tab(chat.tabs()->tabText(0)), QStringLiteral("Meimei"));
        QCOMPARE(seen(meimei->status_text()), QStringLiteral("与 Meimei 聊天中，他/她在线。"));
        // The empty input says how to send; Tab leaves it instead of typing a tab.
        QPlainTextEdit* input = meimei->input();
        QCOMPARE(input->placeholderText(), QStringLiteral("Ctrl+Enter 发送"));
        QApplication::setActiveWindow(&chat);
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClick(input, Qt::Key_Tab);
        QVERIFY(!input->hasFocus());
        QVERIFY(input->toPlainText().isEmpty());
        input->setFocus();
        meimei->input()->setPlainText(QStringLiteral("a<b&c &lt;"));
        press(chat, CPlMsgDlgView::kSend);
        QVERIFY(meimei->input()->toPlainText().isEmpty());
        QVERIFY(meimei->display_text().endsWith(QStringLiteral("\na<b&c &lt;")));
        QVERIFY(han.process.wait_for_line("a<b&c &lt;"));
        // Chat or SMS, as the user chooses; the status says which.
        press(chat, CPlMsgDlgView::kSwitchMode);
        QVERIFY(meimei->sms_mode());
        QCOMPARE(seen(meimei->status_text()),
                 QStringLiteral("与 Meimei 聊天中，将通过短信发送您的消息。"));
        press(chat, CPlMsgDlgView::kSwitchMode);
        QCOMPARE(seen(meimei->status_text()), QStringLiteral("与 Meimei 聊天中，他/她在线。"));

        // A mobile number: SMS, said so in the status.
        QTreeWidgetItem* mum = contact_item_named(widget, QStringLiteral("Mum"));
        QVERIFY(mum != nullptr);
        widget->setCurrentItem(mum);
        press(window, main_menu::kSendMessage);
        CPlMsgDlgPage* sms = chat.current_page();
        QVERIFY(sms != meimei);
        QVERIFY(sms->sms_mode());
        QCOMPARE(seen(sms->status_text()), QStringLiteral("与 Mum 聊天中，他/她是短信用户"));
        sms->input()->setPlainText(QStringLiteral("dinner at 7"));
        press(chat, CPlMsgDlgView::kSend);
        QTRY_VERIFY_WITH_TIMEOUT(service_->control("sms").find("dinner at 7") != std::string::npos,
                                 kWaitMs);

        // Lines for Meimei while Mum's page is in front: her tab is marked,
        // her item blinks; looking at her page ends both.
        han.process.write_input("send 100000001 one\n");
        han.process.write_input("send 100000001 two\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 2, kWaitMs);
        QVERIFY(meimei->unread());
        QVERIFY(!chat.tabs()->tabIcon(0).isNull());
        QVERIFY(window.highlights().blinking());
        QVERIFY(meimei->display_text().endsWith(QStringLiteral("\ntwo")));
        press(chat, CPlMsgDlgView::kNext); // from the last tab to the first
        QCOMPARE(chat.current_page(), meimei);
        QVERIFY(!meimei->unread());
        QVERIFY(chat.tabs()->tabIcon(0).isNull());
        QCOMPARE(window.unread(), 0);
        QVERIFY(!window.highlights().blinking());
        QVERIFY(save_screenshot(chat, "chat-window.png"));
        press(chat, CPlMsgDlgView::kPrevious); // from the first to the last
        QCOMPARE(chat.current_page(), sms);

        // The other kinds of page say what they are.
        widget->setCurrentItem(tree.find_contact_item(100000003));
        press(window, main_menu::kSendMessage);
        QCOMPARE(seen(chat.current_page()->status_text()),
                 QStringLiteral("与 Jim Green 聊天中，他/她已离线，将通过短信发送您的消息。"));
        press(chat, CPlMsgDlgView::kEndConversation);
        widget->setCurrentItem(tree.find_qun_item(4001));
        press(window, main_menu::kSendMessage);
        QCOMPARE(seen(chat.current_page()->status_text()),
                 QStringLiteral("与 Pellio Fans 群友聊天中"));
        press(chat, CPlMsgDlgView::kEndConversation);
        press(window, main_menu::kSmsToSelf);
        CPlMsgDlgPage* self = chat.current_page();
        QCOMPARE(self->name(), QStringLiteral("自己"));
        QCOMPARE(self->status_text(), QStringLiteral("自言自语中..."));
        self->input()->setPlainText(QStringLiteral("buy milk"));
        press(chat, CPlMsgDlgView::kSend);
        QTRY_VERIFY_WITH_TIMEOUT(service_->control("sms").find("buy milk") != std::string::npos,
                                 kWaitMs);
        // Its history, from the page.
        press(chat, CPlMsgDlgView::kHistory);
        QTRY_VERIFY(chat.findChild<CPlMsgLogDlg*>() != nullptr);
        CPlMsgLogDlg* viewer = chat.findChild<CPlMsgLogDlg*>();
        QTRY_COMPARE(viewer->page_label(), QStringLiteral("1-1/1"));
        QVERIFY(viewer->text().endsWith(QStringLiteral("\nbuy milk")));
        viewer->command(CPlMsgLogDlg::kBack);
        press(chat, CPlMsgDlgView::kEndConversation);

        // A notice of the service itself gets a page of its own, shown once.
        window.session_event(
            client::MessageStored{10000, false, 0, u"10000", u"维护通知", 0, "", ""});
        CPlMsgDlgPage* system = chat.page(10000);
        QVERIFY(system != nullptr);
        QCOMPARE(system->status_text(), QStringLiteral("系统消息"));
        QVERIFY(system->display_text().endsWith(QStringLiteral("\n维护通知")));
        system->refresh();
        QCOMPARE(system->display_text().count(QStringLiteral("维护通知")), 1);
        QVERIFY(system->unread());
        chat.command(CPlMsgDlgView::kNext);
        QCOMPARE(chat.current_page(), system);
        QVERIFY(!system->unread());
        chat.command(CPlMsgDlgView::kEndConversation);
        QCOMPARE(chat.current_page(), sms);

        // Closing: the tab in its place comes forward; the last one goes back.
        press(chat, CPlMsgDlgView::kEndConversation);
        QCOMPARE(chat.tabs()->count(), 1);
        QCOMPARE(chat.current_page(), meimei);
        press(chat, CPlMsgDlgView::kEndConversation);
        QCOMPARE(chat.tabs()->count(), 0);
        QVERIFY(!chat.is_shown());
        QVERIFY(window.isVisible());
    }

    // A message from someone who is no contact (Meimei, taken off the list
    // here and put back at the end) opens a page of its own under the
    // number, counts as unread and is announced; "查看" opens that page, and
    // the history viewer opens the conversation.
    void aStrangersMessageGetsAPageOfItsOwn() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CPlMsgDlgView& chat = *client.chat_window();
        CBuddyTree& tree = window.buddy_tree();
        client.session().contacts().remove(100000002);
        QTRY_VERIFY_WITH_TIMEOUT(tree.find_contact_item(100000002) == nullptr, kWaitMs);
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        QApplication::setActiveWindow(nullptr); // the user is elsewhere
        han.process.write_input("send 100000001 hello from afar\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 1, kWaitMs);
        CPlMsgDlgPage* page = chat.page(100000002);
        QVERIFY(page != nullptr);
        QCOMPARE(page->kind(), CPlMsgDlgPage::Kind::Stranger);
        QCOMPARE(page->name(), QStringLiteral("100000002"));
        QVERIFY(page->unread());
        QVERIFY(page->display_text().endsWith(QStringLiteral("\nhello from afar")));
        QTRY_VERIFY(window.bubble().is_shown());
        QCOMPARE(seen(window.bubble().title()), QStringLiteral("收到来自 100000002 的Pellio消息"));
        QVERIFY(window.highlights().empty()); // no item of theirs

        emit window.bubble().command(NotificationBubble::kView);
        QVERIFY(chat.is_shown());
        QCOMPARE(chat.current_page(), page);
        QCOMPARE(seen(page->status_text()), QStringLiteral("与 100000002 陌生人聊天中"));
        QCOMPARE(window.unread(), 0);
        press(chat, CPlMsgDlgView::kHistory);
        QTRY_VERIFY(chat.findChild<CPlMsgLogDlg*>() != nullptr);
        CPlMsgLogDlg* viewer = chat.findChild<CPlMsgLogDlg*>();
        QTRY_COMPARE(viewer->page_label(), QStringLiteral("1-1/1"));
        QVERIFY(viewer->text().endsWith(QStringLiteral("\nhello from afar")));
        viewer->command(CPlMsgLogDlg::kBack);

        // Back on her list under her name, for the tests after this one.
        QCOMPARE(service_->control("request 100000002 100000001 back"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(open_question() != nullptr, kWaitMs);
        open_question()->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(tree.find_contact_item(100000002) != nullptr, kWaitMs);
        client.session().contacts().move(100000002, 1);
        client.session().contacts().rename(100000002, "Meimei");
        QTRY_VERIFY_WITH_TIMEOUT(
            seen(tree.find_contact_item(100000002)->text(0)).startsWith(QStringLiteral("Meimei")) &&
                seen(tree.find_contact_item(100000002)->parent()->text(0))
                    .startsWith(QStringLiteral("Friends")),
            kWaitMs);
    }

    // Nudges both ways: one from the other side shows its note on that
    // contact's page; the menu's nudge reaches the other side, and a second
    // one at once is refused with a note instead of nothing.
    void nudgesShowOnThePage() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CPlMsgDlgView& chat = *client.chat_window();
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        CBuddyTree& tree = window.buddy_tree();
        QTRY_COMPARE(tree.image_of(tree.find_contact_item(100000002)), 7); // online

        const int announced = window.announcements();
        han.process.write_input("nudge 100000001\n");
        QVERIFY(han.process.wait_for_line("nudge sent to 100000001"));
        QTRY_VERIFY_WITH_TIMEOUT(chat.page(100000002) != nullptr, kWaitMs);
        CPlMsgDlgPage* meimei = chat.page(100000002);
        QTRY_COMPARE(meimei->note_text(),
                     QString::fromUtf16(u"\u2068Meimei\u2069 向您发送了闪屏振动！"));
        QTRY_COMPARE(window.announcements(), announced + 1); // it asks for attention
        QCOMPARE(window.unread(), 0);                        // a nudge is no message

        tree.tree()->setCurrentItem(tree.find_contact_item(100000002));
        press(window, main_menu::kSendMessage);
        QCOMPARE(chat.current_page(), meimei);
        emit chat.menu_bar().right_menu()->aboutToShow();
        QVERIFY(chat.findChild<QAction*>(QString::number(CPlMsgDlgView::kNudge))->isEnabled());
        press(chat, CPlMsgDlgView::kNudge);
        QCOMPARE(meimei->note_text(),
                 QString::fromUtf16(u"您向 \u2068Meimei\u2069 发送了闪屏振动。"));
        QVERIFY(han.process.wait_for_line("\"code\":19"));
        press(chat, CPlMsgDlgView::kNudge); // within the 10 s
        QCOMPARE(meimei->note_text(),
                 QStringLiteral("现在无法发送闪屏振动，请稍后再试（对方须在线）。"));

        // Only a contact can be nudged or shown: not the own page.
        const auto enabled = [&chat](int command) {
            return chat.findChild<QAction*>(QString::number(command))->isEnabled();
        };
        QVERIFY(enabled(CPlMsgDlgView::kViewInfo));
        press(window, main_menu::kSmsToSelf);
        QVERIFY(chat.current_page() != meimei);
        emit chat.menu_bar().right_menu()->aboutToShow();
        QVERIFY(!enabled(CPlMsgDlgView::kNudge));
        QVERIFY(!enabled(CPlMsgDlgView::kViewInfo));
    }

    // A send the service answers only after its time-out: the page shows
    // "发送超时" and then "自动重发OK", and the history keeps both lines.
    void aLateAnswerShowsTimeOutThenSuccess() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        CPlMsgDlgView& chat = *client.chat_window();
        client.main_window()->buddy_tree().tree()->setCurrentItem(
            client.main_window()->buddy_tree().find_contact_item(100000002));
        press(*client.main_window(), main_menu::kSendMessage);
        CPlMsgDlgPage* page = chat.current_page();
        QCOMPARE(service_->control("fault M delay:33000 1"), std::string("ok"));
        page->input()->setPlainText(QStringLiteral("slow one"));
        press(chat, CPlMsgDlgView::kSend);
        // The results are notes under the line, not entries of anyone's.
        const auto under_the_line = [page] {
            QStringList notes;
            QTextBlock block = page->transcript_document().begin();
            while (block.isValid() && block.text() != QLatin1String("slow one")) {
                block = block.next();
            }
            for (block = block.next();
                 block.isValid() && Transcript::role(block) == Transcript::Role::Note;
                 block = block.next()) {
                notes.append(block.text().section(QStringLiteral("  "), 0, 0));
            }
            return notes;
        };
        QTRY_COMPARE_WITH_TIMEOUT(under_the_line(), QStringList(QStringLiteral("发送超时")), 45000);
        QTRY_COMPARE_WITH_TIMEOUT(
            under_the_line(),
            QStringList({QStringLiteral("发送超时"), QStringLiteral("自动重发OK")}), 15000);
        std::u16string history;
        int rows = 0;
        client.session().store().run([&history, &rows](CLocalStore& db) {
            db.history_page(100000002, 1, 10, &history, &rows);
        });
        client.session().store().flush();
        QCOMPARE(rows, 3); // the line, its time-out and its late success
        QVERIFY(history.find(u"发送超时(") != std::u16string::npos);
        QVERIFY(history.find(u"自动重发OK(") != std::u16string::npos);
    }

    // The contact commands of the menus reach the service; "删除" asks first.
    // (Jim is deleted at the service here: the tests after this one do without him.)
    void contactCommandsReachTheService() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        QTreeWidget* widget = tree.tree();

        // Nothing selected, or a list: nothing happens.
        widget->setCurrentItem(widget->topLevelItem(0));
        press(window, main_menu::kDelete);
        QVERIFY(open_question() == nullptr);

        // Presence: the header follows the service's answer; the check mark moves.
        press(window, main_menu::kBusy);
        QTRY_VERIFY_WITH_TIMEOUT(window.header_line().endsWith(QStringLiteral(" (忙碌)")), kWaitMs);
        // The check marks, as the menu shows them when it opens.
        const auto checked = [&window](int command) {
            emit window.menu_bar().right_menu()->aboutToShow();
            return window.menu_bar().findChild<QAction*>(QString::number(command))->isChecked();
        };
        QVERIFY(checked(main_menu::kBusy));
        QVERIFY(!checked(main_menu::kOnline));
        QVERIFY(checked(main_menu::kSoundOption)); // on for a new user
        QVERIFY(!checked(main_menu::kSilenceOption));
        press(window, main_menu::kOnline);
        QTRY_VERIFY_WITH_TIMEOUT(window.header_line().endsWith(QStringLiteral(" (在线)")), kWaitMs);

        // Blacklist with its question, then out again without one; the menu
        // offers only the entry that applies.
        // (Both menus are looked at, as a user opening either would.)
        const auto offered = [&window] {
            std::vector<std::pair<bool, bool>> menus;
            for (QMenu* menu : {window.context_menu(), window.menu_bar().right_menu()}) {
                emit menu->aboutToShow();
                const auto enabled = [menu](int command) {
                    return menu->findChild<QAction*>(QString::number(command))->isEnabled();
                };
                menus.emplace_back(enabled(main_menu::kBlacklist),
                                   enabled(main_menu::kUnblacklist));
            }
            return menus[0] == menus[1] ? menus[0] : std::pair(true, true);
        };
        widget->setCurrentItem(tree.find_contact_item(100000003));
        QCOMPARE(offered(), std::pair(true, false));
        press(window, main_menu::kBlacklist);
        QTRY_VERIFY(open_question() != nullptr);
        QVERIFY(open_question()->text().contains(QStringLiteral("加入黑名单")));
        open_question()->button(QMessageBox::Yes)->click();
        QTRY_COMPARE_WITH_TIMEOUT(tree.image_of(tree.find_contact_item(100000003)), 1, kWaitMs);
        QCOMPARE(offered(), std::pair(false, true));
        press(window, main_menu::kUnblacklist);
        QVERIFY(open_question() == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(tree.image_of(tree.find_contact_item(100000003)), 0, kWaitMs);

        // A move at the service takes the contact to its new list, counts and all.
        QTreeWidgetItem* han = tree.find_contact_item(100000002);
        QCOMPARE(seen(han->parent()->text(0)), QStringLiteral("Friends(1/3)    "));
        QCOMPARE(pl_move_group_buddy_by_id(100000002, 2, nullptr, nullptr), 1);
        QTRY_COMPARE_WITH_TIMEOUT(seen(tree.find_contact_item(100000002)->parent()->text(0)),
                                  QStringLiteral("Work(0/2)    "), kWaitMs);
        QCOMPARE(root_texts(widget).first(), QStringLiteral("Friends(1/2)    "));

        // Delete: No sends nothing; Yes removes the contact and its count.
        press(window, main_menu::kDelete);
        QTRY_VERIFY(open_question() != nullptr);
        open_question()->button(QMessageBox::No)->click();
        QTest::qWait(300);
        QVERIFY(tree.find_contact_item(100000003) != nullptr);
        press(window, main_menu::kDelete);
        QTRY_VERIFY(open_question() != nullptr);
        open_question()->button(QMessageBox::Yes)->click();
        QTRY_VERIFY_WITH_TIMEOUT(tree.find_contact_item(100000003) == nullptr, kWaitMs);
        QTRY_COMPARE(root_texts(widget).last(), QStringLiteral("Work(0/1)    "));

        // "清除登录密码" empties the remembered password.
        IniWR().WriteString(u"13900000001", settings_keys::kPassWord, u"something",
                            li.home.user_file(u"13900000001"));
        press(window, main_menu::kClearPassword);
        QCOMPARE(
            ini_value(u"13900000001", settings_keys::kPassWord, li.home.user_file(u"13900000001")),
            std::u16string());
    }

    // "添加好友": a number of the wrong length for its mode is refused with
    // the status text (no mode chosen reads as a service number); a service
    // number and a mobile number are added into the chosen list with their
    // names. (Runs after Jim was deleted above.)
    void addContactsByNumber() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        QVERIFY(tree.find_contact_item(100000003) == nullptr);
        const auto open_dialog = [&window] {
            press(window, main_menu::kAddContact);
            auto* dialog = shown<CFindBuddyDlg>(window);
            if (dialog == nullptr) {
                qFatal("no add-contact dialog");
            }
            return dialog;
        };
        CFindBuddyDlg* dialog = open_dialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("165"));
        const QString wrong = QStringLiteral("请输入正确的号码！手机11位，Pellio号9位。");
        control<QLineEdit>(*dialog, CFindBuddyDlg::kNumber)->setText(QStringLiteral("13900000003"));
        press(*dialog, CFindBuddyDlg::kAdd);
        QCOMPARE(dialog->status_text(), wrong); // no mode: a service number has 9 digits
        QVERIFY(dialog->isVisible());
        dialog->command(CFindBuddyDlg::kUseMobile);
        control<QLineEdit>(*dialog, CFindBuddyDlg::kNumber)->setText(QStringLiteral("100000003"));
        press(*dialog, CFindBuddyDlg::kAdd);
        QCOMPARE(dialog->status_text(), wrong);
        QVERIFY(dialog->isVisible());
        dialog->command(CFindBuddyDlg::kUseServiceNumber);
        QCOMPARE(dialog->status_text(), QString()); // the mended input is not blamed
        QVERIFY(control<QRadioButton>(*dialog, CFindBuddyDlg::kServiceMode)->isChecked());
        QVERIFY(!control<QRadioButton>(*dialog, CFindBuddyDlg::kMobileMode)->isChecked());
        control<QLineEdit>(*dialog, CFindBuddyDlg::kName)->setText(QStringLiteral("Jimmy"));
        control<QLineEdit>(*dialog, CFindBuddyDlg::kRequestName)->setText(QStringLiteral("Li Lei"));
        auto* lists = control<QComboBox>(*dialog, CFindBuddyDlg::kList);
        QCOMPARE(lists->currentIndex(), -1);
        lists->setCurrentIndex(lists->findText(QStringLiteral("Work")));
        QVERIFY(save_screenshot(*dialog, "add-contact.png"));
        press(*dialog, CFindBuddyDlg::kAdd);
        QTRY_VERIFY_WITH_TIMEOUT(tree.find_contact_item(100000003) != nullptr, kWaitMs);
        QTreeWidgetItem* jim = tree.find_contact_item(100000003);
        QVERIFY(seen(jim->text(0)).startsWith(QStringLiteral("Jimmy")));
        QVERIFY(seen(jim->parent()->text(0)).startsWith(QStringLiteral("Work")));

        dialog = open_dialog();
        dialog->command(CFindBuddyDlg::kUseMobile);
        control<QLineEdit>(*dialog, CFindBuddyDlg::kNumber)->setText(QStringLiteral("13900000077"));
        control<QLineEdit>(*dialog, CFindBuddyDlg::kName)->setText(QStringLiteral("Aunt"));
        const int before = widget_items(tree);
        press(*dialog, CFindBuddyDlg::kAdd);
        QTRY_COMPARE_WITH_TIMEOUT(widget_items(tree), before + 1, kWaitMs);

        dialog = open_dialog();
        dialog->command(CFindBuddyDlg::kCancel);
        QVERIFY(!dialog->isVisible());
    }

    // A contact's information: its values; only what the user changed is
    // sent (the name alone, the list alone, nothing); an open dialog follows
    // its contact's news. The own profile: its score, and the nickname and
    // mood changed at the service.
    void contactAndOwnInformation() {
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        const auto open_item = [&window, &tree](QTreeWidgetItem* item) {
            tree.tree()->setCurrentItem(item);
            press(window, main_menu::kViewInfo);
            auto* dialog = shown<CBuddyInfoDlg>(window);
            if (dialog == nullptr) {
                qFatal("no information dialog");
            }
            return dialog;
        };
        const auto open_info = [&open_item, &tree](int32_t id) {
            CBuddyInfoDlg* dialog = open_item(tree.find_contact_item(id));
            if (dialog->id() != id) {
                qFatal("the information dialog of another contact");
            }
            return dialog;
        };
        // A profile without a birth date to show: the rest by name.
        CBuddyInfoDlg* info = open_info(100000003);
        QTRY_COMPARE(info->value(CBuddyInfoDlg::kNickname), QStringLiteral("Jim Green"));
        QTRY_COMPARE(info->value(1064), QStringLiteral("男"));
        QCOMPARE(info->value(1126), QString());
        press(*info, ProfileDialog::kCancel);
        // A mobile number: no service number, no profile asked for or shown.
        info = open_item(contact_item_named(tree.tree(), QStringLiteral("Mum")));
        QCOMPARE(info->value(CBuddyInfoDlg::kServiceNumber), QString());
        QCOMPARE(info->value(CBuddyInfoDlg::kMobile), QStringLiteral("13900000099"));
        QCOMPARE(control<QLineEdit>(*info, CBuddyInfoDlg::kDisplayName)->text(),
                 QStringLiteral("Mum"));
        for (const int value : {int(CBuddyInfoDlg::kNickname), 1064, 1066, 200, 1132}) {
            QCOMPARE(info->value(value), QString());
        }
        press(*info, ProfileDialog::kCancel);

        info = open_info(100000002);
        QCOMPARE(info->objectName(), QStringLiteral("167"));
        QCOMPARE(info->value(CBuddyInfoDlg::kServiceNumber), QStringLiteral("100000002"));
        QTRY_COMPARE(info->value(CBuddyInfoDlg::kNickname), QStringLiteral("Han Meimei"));
        QTRY_COMPARE(info->value(1126), QStringLiteral("1990-05-20"));
        const std::pair<int, const char16_t*> profile[] = {{1128, u"马"},     {1130, u"水瓶座"},
                                                           {1066, u"北京市"}, {200, u"北京"},
                                                           {1064, u"女"},     {1132, u"A型"}};
        for (const auto& [value, text] : profile) {
            QCOMPARE(info->value(value), QString::fromUtf16(text));
        }
        QVERIFY(save_screenshot(*info, "contact-information.png"));
        auto* name = control<QLineEdit>(*info, CBuddyInfoDlg::kDisplayName);
        auto* lists = control<QComboBox>(*info, CBuddyInfoDlg::kList);
        QCOMPARE(name->text(), QStringLiteral("Meimei"));
        // Her list as the tree shows it (an earlier test may have moved her).
        const QString list = lists->currentText();
        QVERIFY(seen(tree.find_contact_item(100000002)->parent()->text(0)).startsWith(list));
        const QString other =
            list == QLatin1String("Work") ? QStringLiteral("Friends") : QStringLiteral("Work");
        // News for its contact replaces what was typed.
        name->setText(QStringLiteral("typed"));
        client::CoreEventReceiver::callback()(PL_BUDDY_CHANGED, 0, 100000002, nullptr);
        QTRY_COMPARE(name->text(), QStringLiteral("Meimei"));
        press(*info, CBuddyInfoDlg::kModify); // nothing changed: nothing sent
        QVERIFY(!info->isVisible());

        info = open_info(100000002);
        control<QLineEdit>(*info, CBuddyInfoDlg::kDisplayName)->setText(QStringLiteral("Han M"));
        press(*info, CBuddyInfoDlg::kModify);
        QTRY_COMPARE_WITH_TIMEOUT(seen(tree.find_contact_item(100000002)->text(0)),
                                  QStringLiteral("Han M    "), kWaitMs);
        QVERIFY(seen(tree.find_contact_item(100000002)->parent()->text(0)).startsWith(list));
        info = open_info(100000002);
        auto* moved = control<QComboBox>(*info, CBuddyInfoDlg::kList);
        moved->setCurrentIndex(moved->findText(other));
        press(*info, CBuddyInfoDlg::kModify);
        QTRY_VERIFY_WITH_TIMEOUT(
            seen(tree.find_contact_item(100000002)->parent()->text(0)).startsWith(other), kWaitMs);
        QCOMPARE(seen(tree.find_contact_item(100000002)->text(0)), QStringLiteral("Han M    "));

        // Own profile.
        press(window, main_menu::kOwnProfile);
        auto* own = shown<CMyselfInfoDlg>(window);
        QVERIFY(own != nullptr);
        QCOMPARE(own->value(CMyselfInfoDlg::kServiceNumber), QStringLiteral("100000001"));
        // The score comes in once asked for (its value is the service's business).
        QTRY_VERIFY_WITH_TIMEOUT(!own->value(CMyselfInfoDlg::kScore).isEmpty(), 5000);
        QCOMPARE(own->value(CMyselfInfoDlg::kScore), QStringLiteral("120"));
        QVERIFY(save_screenshot(*own, "own-profile.png"));
        QVERIFY(!own->findChild<QTimer*>(QStringLiteral("50"))->isActive());
        auto* nickname = control<QLineEdit>(*own, CMyselfInfoDlg::kNickname);
        QCOMPARE(nickname->text(), QStringLiteral("Li Lei"));
        // Han Meimei, his accepted contact, is told of the change.
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        nickname->setText(QStringLiteral("Lei Lei"));
        control<QPlainTextEdit>(*own, CMyselfInfoDlg::kImpresa)->clear();
        press(*own, CMyselfInfoDlg::kModify);
        QTRY_VERIFY_WITH_TIMEOUT(seen(window.header_line()).startsWith(QStringLiteral("Lei Lei (")),
                                 kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            window.findChild<QLabel*>(QString::number(PlMainWin::kImpresa))->text(), QString(),
            kWaitMs);
        bool seen = false;
        for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
            han.process.write_input("list\n");
            while (const auto line = han.process.read_line(std::chrono::milliseconds(500))) {
                seen = seen || (line->find("\"id\":100000001") != std::string::npos &&
                                line->find("\"nickname\":\"Lei Lei\"") != std::string::npos);
            }
        }
        QVERIFY(seen);
    }

    // A second start for the same user brings the first window forward and
    // goes away; the first stays logged in.
    void aSecondStartForTheSameUserRaisesTheFirst() {
        LiLei li(services());
        DesktopClient& first = li.client;
        QVERIFY(open_main_window(first));
        first.main_window()->showMinimized();
        DesktopClient second(li.home.paths, services());
        EndWatch end(second);
        QVERIFY(!open_main_window(second) || second.main_window() == nullptr);
        QTRY_VERIFY(end.ended == DesktopClient::Ending::AtOnce);
        QTRY_VERIFY(!first.main_window()->isMinimized());
        QCOMPARE(service_->control("registered 100000001"), std::string("ok yes"));
    }

    // Where the program lives once signed in. With a tray (the desktop is
    // stood in for), the option or --minimized leaves only the tray, closing
    // the window keeps the program there, and the tray's menu shows the
    // window, sets the presence and logs out. Without a tray the window
    // shows and closing it ends the program, whatever was asked.
    void theTrayWhereThereIsOneAndTheUserAskedForIt() {
        struct Row {
            bool tray;
            bool option;
            bool flag;
            bool in_tray;
        };
        const Row rows[] = {
            {true, true, false, true},
            {true, false, true, true},
            {true, false, false, false},
            {false, true, true, false},
        };
        for (const Row& row : rows) {
            const QByteArray what = QByteArray::number(row.tray) + QByteArray::number(row.option) +
                                    QByteArray::number(row.flag);
            LiLei li(services());
            IniWR().WriteInt(settings_keys::kOptionSection, settings_keys::kStartInTray.key,
                             row.option ? 1 : 0, li.home.user_file(u"13900000001"));
            DesktopClient& client = li.client;
            client.set_minimized(row.flag);
            client.set_tray_check([&row] { return row.tray; });
            EndWatch end(client);
            sign_in(client);
            QVERIFY2(QTest::qWaitFor(
                         [&client] {
                             return client.main_window() != nullptr &&
                                    client.main_window()->buddy_tree().built();
                         },
                         kWaitMs),
                     what);
            PlMainWin& window = *client.main_window();
            QCOMPARE(window.isVisible(), !row.in_tray);
            QMenu* tray = window.tray().menu();
            QStringList entries;
            for (const QAction* action : tray->actions()) {
                entries << action->text();
            }
            QCOMPARE(entries.join('|'), QStringLiteral("显示主窗口|在线状态||注销并退出"));
            tray->actions().at(0)->trigger();
            QVERIFY(window.isVisible());
            window.close();
            QVERIFY(!window.isVisible());
            if (!row.in_tray) {
                QCOMPARE(end.ended, std::optional(DesktopClient::Ending::LogOut));
                continue;
            }
            QVERIFY2(!end.ended, what); // still running, in the tray
            tray->actions().at(0)->trigger();
            QTest::keyClick(&window, Qt::Key_Escape); // the same as closing
            QVERIFY(!window.isVisible());
            QVERIFY(!end.ended);
            QAction* busy = tray->findChild<QAction*>(QString::number(main_menu::kBusy));
            QVERIFY(busy != nullptr);
            busy->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(client.session().contact_list().own().presence, 67, kWaitMs);
            emit tray->actions().at(1)->menu()->aboutToShow();
            QVERIFY(busy->isChecked());
            tray->actions().at(3)->trigger();
            QCOMPARE(end.ended, std::optional(DesktopClient::Ending::LogOut));
        }
    }

    // Bound for the tray with a remembered password, the program signs in
    // without its login window; when that login fails, the window shows
    // and says why.
    void aRememberedUserStartsSignedInInTheTray() {
        Home home;
        LiLei::add_user(home);
        const std::filesystem::path file = home.user_file(u"13900000001");
        const auto remember = [this, &file](std::u16string_view password) {
            const auto stored = protect_password(password, DataProtector(services().key_file));
            QVERIFY(stored.has_value());
            QVERIFY(IniWR().WriteValues(
                        {{u"13900000001", std::u16string(settings_keys::kPassWord), *stored},
                         {std::u16string(settings_keys::kOptionSection),
                          std::u16string(settings_keys::kRememberPassword.key), u"1"},
                         {std::u16string(settings_keys::kOptionSection),
                          std::u16string(settings_keys::kStartInTray.key), u"1"}},
                        file) == 1);
        };
        remember(u"demo-password-1");
        {
            DesktopClient client(home.paths, services());
            const auto logged_out = qScopeGuard([&client] { client.session().logout(); });
            client.set_tray_check([] { return true; });
            client.start();
            QVERIFY(!client.login_window()->isVisible());
            QVERIFY(QTest::qWaitFor(
                [&client] {
                    return client.main_window() != nullptr &&
                           client.main_window()->buddy_tree().built();
                },
                kWaitMs));
            QVERIFY(!client.login_window()->isVisible());
            QVERIFY(!client.main_window()->isVisible());
            QCOMPARE(service_->control("registered 100000001"), std::string("ok yes"));
        }
        remember(u"not-the-password");
        DesktopClient client(home.paths, services());
        client.set_tray_check([] { return true; });
        client.start();
        CLoginDlg& login = *client.login_window();
        QTRY_VERIFY_WITH_TIMEOUT(login.isVisible(), kWaitMs);
        QVERIFY(!login.login_in_progress());
        QVERIFY(!login.status().isEmpty());
        QVERIFY(client.main_window() == nullptr);
    }

    // Misspelt words of the chat input are underlined while the user's
    // option is on; the menu's entry switches it, and the input follows.
    void spellingInTheInputFollowsTheOption() {
        QVERIFY2(SpellChecker::for_system() != nullptr,
                 "no Hunspell dictionary for the locale nor English (scripts/bootstrap)");
        LiLei li(services());
        DesktopClient& client = li.client;
        QVERIFY(open_main_window(client));
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();
        tree.tree()->setCurrentItem(tree.find_contact_item(100000002));
        press(window, main_menu::kSendMessage);
        QPlainTextEdit* input = client.chat_window()->current_page()->input();
        const auto underlined = [input] {
            QStringList pieces;
            const QTextBlock block = input->document()->begin();
            for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
                if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
                    pieces << block.text().mid(range.start, range.length);
                }
            }
            return pieces;
        };
        QFocusEvent focus(QEvent::FocusIn);
        input->setPlainText(QStringLiteral("see teh 你好 https://exmaple.org 12345"));
        QCOMPARE(underlined(), QStringList{QStringLiteral("teh")});
        QCOMPARE(window.option(settings_keys::kSpellCheck), 1); // on for a new user
        press(window, main_menu::kSpellCheckOption);
        QCOMPARE(window.option(settings_keys::kSpellCheck), 0);
        QApplication::sendEvent(input, &focus);
        QVERIFY(underlined().isEmpty());
        press(window, main_menu::kSpellCheckOption);
        QCOMPARE(window.option(settings_keys::kSpellCheck), 1);
        QApplication::sendEvent(input, &focus);
        QCOMPARE(underlined(), QStringList{QStringLiteral("teh")});
        input->clear();
    }

    // What is typed and not sent stays with its conversation and send mode,
    // as typed: past other pages, a closed page and window, a logout and a
    // new start of the program. Sending takes it away.
    void draftsOutliveThePageTheWindowAndTheProgram() {
        Home home;
        LiLei::add_user(home);
        // What the input holds, every character (toPlainText would turn the
        // no-break space into a space).
        const auto held = [](const CPlMsgDlgPage* page) {
            return page->input()->document()->toRawText();
        };
        const auto open_meimei = [](DesktopClient& client) {
            CBuddyTree& tree = client.main_window()->buddy_tree();
            tree.tree()->setCurrentItem(tree.find_contact_item(100000002));
            press(*client.main_window(), main_menu::kSendMessage);
            return client.chat_window()->page(100000002);
        };
        QString typed;
        {
            DesktopClient client(home.paths, services());
            const auto logged_out = qScopeGuard([&client] { client.session().logout(); });
            QVERIFY(open_main_window(client));
            CPlMsgDlgView& chat = *client.chat_window();
            CPlMsgDlgPage* meimei = open_meimei(client);
            QVERIFY(meimei != nullptr);
            QVERIFY(held(meimei).isEmpty());
            QApplication::setActiveWindow(&chat);
            meimei->input()->setFocus();
            QTest::keyClicks(meimei->input(), QStringLiteral("half said"));
            QTest::keyClick(meimei->input(), Qt::Key_Return);
            meimei->input()->insertPlainText(
                QStringLiteral("你好\u00a0<b>x</b> \u202Eevil\u202C \U0001F600"));
            typed = held(meimei);
            QCOMPARE(typed.left(10), QStringLiteral("half said\u2029"));
            // The other mode has a draft of its own.
            press(chat, CPlMsgDlgView::kSwitchMode);
            QVERIFY(held(meimei).isEmpty());
            QTest::keyClicks(meimei->input(), QStringLiteral("by sms"));
            press(chat, CPlMsgDlgView::kSwitchMode);
            QCOMPARE(held(meimei), typed);
            // Another page has none; coming back finds it where it was.
            QTreeWidgetItem* mum = contact_item_named(client.main_window()->buddy_tree().tree(),
                                                      QStringLiteral("Mum"));
            client.main_window()->buddy_tree().tree()->setCurrentItem(mum);
            press(*client.main_window(), main_menu::kSendMessage);
            QVERIFY(chat.current_page() != meimei);
            QVERIFY(held(chat.current_page()).isEmpty());
            press(chat, CPlMsgDlgView::kEndConversation);
            QCOMPARE(chat.current_page(), meimei);
            QCOMPARE(held(meimei), typed);
            // The page and the window closed, the conversation opened again.
            press(chat, CPlMsgDlgView::kEndConversation);
            QVERIFY(!chat.is_shown());
            QTRY_VERIFY(chat.page(100000002) == nullptr);
            meimei = open_meimei(client);
            QVERIFY(meimei != nullptr);
            QCOMPARE(held(meimei), typed);
        }
        // A new start of the program, after the logout.
        DesktopClient client(home.paths, services());
        const auto logged_out = qScopeGuard([&client] { client.session().logout(); });
        QVERIFY(open_main_window(client));
        CPlMsgDlgView& chat = *client.chat_window();
        CPlMsgDlgPage* meimei = open_meimei(client);
        QVERIFY(meimei != nullptr);
        QCOMPARE(held(meimei), typed);
        press(chat, CPlMsgDlgView::kSwitchMode);
        QCOMPARE(held(meimei), QStringLiteral("by sms"));
        press(chat, CPlMsgDlgView::kSend);
        QVERIFY(held(meimei).isEmpty());
        press(chat, CPlMsgDlgView::kSwitchMode);
        QCOMPARE(held(meimei), typed);
        press(chat, CPlMsgDlgView::kSend);
        QVERIFY(held(meimei).isEmpty());
        // Nothing is left for a later start.
        QVERIFY(client.session().drafts()->flush());
        QCOMPARE(client::Drafts(*home.paths.user_drafts_file(u"13900000001")).count(), size_t{0});
        press(chat, CPlMsgDlgView::kEndConversation);
        meimei = open_meimei(client);
        QVERIFY(held(meimei).isEmpty());
    }
};

QTEST_MAIN(MainWindowGuiTest)
#include "main_window_gui_test.moc"
