// A user's day with the whole desktop client, on a real X server (Xvfb):
// pellio-service started, a sign-in through the login window, the contacts,
// a message from a pellio-cli user answered, an SMS to oneself, the
// connection lost (the service killed) and mended by itself, the history
// read and searched, and the logout. A picture of each step is saved in
// PELLIO_JOURNEY_DIR (scripts/screenshots copies some into docs/), in the
// dark palette with PELLIO_TEST_PALETTE=dark.
#include "app/cli_user.h"
#include "app/gui_controls.h"
#include "app/gui_home.h"
#include "app/gui_palettes.h"
#include "app/gui_service.h"
#include "app/gui_text.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/history_viewer.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/main_menu.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "shell/desktop_client.h"
#include "shell/login_dialog.h"
#include "support/service_process.h"
#include "widgets/contact_display.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

} // namespace

class DesktopJourneyTest : public QObject {
    Q_OBJECT

    ServiceProcess service_;
    TempDir config_;
    int step_ = 0;

    // The picture of one step, numbered in order.
    void picture(QWidget& window, const char* name) {
        const QString folder = qEnvironmentVariable("PELLIO_JOURNEY_DIR");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(folder);
        QTest::qWait(300); // drawn by the X server, fonts and all
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(folder)
                                 .arg(++step_, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(name));
        QVERIFY2(window.grab().save(file), qPrintable(file));
    }

private slots:
    void initTestCase() {
        QVERIFY(service_.ready());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        setenv("PELLIO_NAV_HOST", service_.nav_host().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        QCOMPARE(pl_init(), 1);
        use_palette_from_environment();
    }

    void aUsersDay() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        LoginServices services = services_of(service_);
        services.relogin_interval = std::chrono::seconds(1);
        DesktopClient client(home.paths, services);
        EndWatch end(client);
        client.start();

        // Signing in.
        CLoginDlg& login = *client.login_window();
        QTRY_VERIFY(login.isVisible());
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(QStringLiteral("13900000001"));
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText(QStringLiteral("demo-password-1"));
        picture(login, "login-window");
        press(login, CLoginDlg::kLogin);
        QTRY_VERIFY_WITH_TIMEOUT(client.main_window() != nullptr &&
                                     client.main_window()->isVisible() &&
                                     client.main_window()->buddy_tree().built(),
                                 kWaitMs);
        PlMainWin& window = *client.main_window();
        CBuddyTree& tree = window.buddy_tree();

        // The contacts, Han Meimei coming online.
        CliUser han("100000002", "demo-password-2");
        QVERIFY(han.process.wait_for_line("\"code\":14"));
        QTRY_COMPARE_WITH_TIMEOUT(tree.image_of(tree.find_contact_item(100000002)), 7, kWaitMs);
        QVERIFY(seen(window.header_line()).startsWith(QStringLiteral("Li Lei (")));
        picture(window, "contacts");

        // A message from her, announced, then answered.
        han.process.write_input("send 100000001 Shall we have a picnic on Sunday?\n");
        QTRY_COMPARE_WITH_TIMEOUT(window.unread(), 1, kWaitMs);
        QTRY_COMPARE(tree.image_of(tree.find_contact_item(100000002)),
                     contact_display::kHighlightImage); // the blink, caught lit
        picture(window, "message-arrived");
        tree.tree()->setCurrentItem(tree.find_contact_item(100000002));
        press(window, main_menu::kSendMessage);
        CPlMsgDlgView& chat = *client.chat_window();
        CPlMsgDlgPage* page = chat.current_page();
        QVERIFY(page->display_text().contains(QStringLiteral("Shall we have a picnic on Sunday?")));
        QCOMPARE(window.unread(), 0);
        page->input()->setPlainText(QStringLiteral("Yes, a picnic in the park!"));
        press(chat, CPlMsgDlgView::kSend);
        QVERIFY(han.process.wait_for_line("Yes, a picnic in the park!"));
        picture(chat, "chat");

        // A link from her; a reply begun with a misspelt word stays as a draft.
        han.process.write_input(
            "send 100000001 The map: https://maps.example.org/park?gate=north.\n");
        QTRY_VERIFY_WITH_TIMEOUT(page->display_text().contains(QStringLiteral("gate=north.")),
                                 kWaitMs);
        page->input()->setPlainText(QStringLiteral("I will bring teh cake"));
        picture(chat, "chat-features");
        page->input()->clear();

        // An SMS to oneself.
        press(window, main_menu::kSmsToSelf);
        CPlMsgDlgPage* self = chat.current_page();
        self->input()->setPlainText(QStringLiteral("Buy bread for the picnic"));
        press(chat, CPlMsgDlgView::kSend);
        QTRY_VERIFY_WITH_TIMEOUT(
            service_.control("sms").find("Buy bread for the picnic") != std::string::npos, kWaitMs);
        picture(chat, "sms-to-self");
        press(chat, CPlMsgDlgView::kEndConversation);

        // The service goes away and comes back: the client mends it by itself.
        auto* reconnecting = window.findChild<QLabel*>(QString::number(PlMainWin::kReconnecting));
        service_.kill_hard();
        QTRY_VERIFY_WITH_TIMEOUT(reconnecting->isVisible(), kWaitMs);
        QVERIFY(window.header_line().endsWith(QStringLiteral(" (脱机)")));
        picture(window, "connection-lost");
        QVERIFY(service_.start_again());
        QTRY_VERIFY_WITH_TIMEOUT(!reconnecting->isVisible(), kWaitMs);
        QVERIFY(window.header_line().endsWith(QStringLiteral(" (在线)")));
        picture(window, "back-online");

        // The conversation's history, read and searched.
        QCOMPARE(chat.current_page(), page);
        press(chat, CPlMsgDlgView::kHistory);
        QTRY_VERIFY(chat.findChild<CPlMsgLogDlg*>() != nullptr);
        CPlMsgLogDlg* viewer = chat.findChild<CPlMsgLogDlg*>();
        QTRY_COMPARE(viewer->page_label(), QStringLiteral("1-3/3"));
        viewer->search(QStringLiteral("picnic"));
        QTRY_VERIFY(viewer->settled());
        QCOMPARE(viewer->page_label(), QStringLiteral("找到 2 条"));
        QCOMPARE(viewer->marks(), 2);
        picture(*viewer, "history-search");
        viewer->command(CPlMsgLogDlg::kBack);

        // Logging out ends the program; the service no longer has the user.
        press(window, main_menu::kLogOutAndExit);
        QTRY_VERIFY_WITH_TIMEOUT(end.ended.has_value(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(service_.control("registered 100000001"), std::string("ok no"),
                                  kWaitMs);
    }

    void cleanupTestCase() { pl_terminate(); }
};

QTEST_MAIN(DesktopJourneyTest)
#include "desktop_journey_test.moc"
