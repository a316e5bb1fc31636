// The login window and the main window's opening against pellio-service
// over real TCP and real TLS, driven like a user would (QTest, offscreen).
#include "app/gui_controls.h"
#include "app/gui_home.h"
#include "app/gui_session.h"
#include "events/core_event_receiver.h"
#include "mainwin/main_menu.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "platform/stop_signals.h"
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/desktop_client.h"
#include "shell/login_dialog.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "widgets/about_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// The waits return as soon as their condition holds, so a generous limit costs time only when a
// test fails.
constexpr int kLoginWaitMs = 20000;

// A login window on a session of its own.
struct LoginUnderTest {
    // The session is declared before the window because the window's constructor takes it, and so
    // the window is also destroyed first. Events are routed only once the window is complete;
    // until then the pump finds no route and drops them.
    LoginUnderTest(const AppPaths& paths, const LoginServices& services)
        : client(paths, services), login(paths, client.session, services) {
        client.route_to(login);
    }
    GuiSession client;
    CLoginDlg login;
};

// Han Meimei (pellio-cli) sends Li a text; true once she is told it was sent.
bool han_sends(const std::string& text) {
    setenv("PELLIO_PASSWORD", "demo-password-2", 1);
    ChildProcess han({PELLIO_CLI_BINARY, "login", "100000002", "--json"}, true);
    unsetenv("PELLIO_PASSWORD");
    if (!han.wait_for_line("\"code\":14")) {
        return false;
    }
    han.write_input("send 100000001 " + text + "\n");
    const bool sent = han.wait_for_line("\"outcome\":\"sent\"");
    han.write_input("quit\n");
    return han.wait_exit() == 0 && sent;
}

// The texts of a conversation's history, one per line.
std::u16string history_of(DesktopClient& client, int32_t id) {
    std::vector<MsgLogRow> rows;
    client.session().store().run(
        [id, &rows](CLocalStore& store) { store.history_rows(id, 1, 100, &rows); });
    client.session().store().flush();
    std::u16string texts;
    for (const MsgLogRow& row : rows) {
        texts += (texts.empty() ? u"" : u"\n") + row.msg;
    }
    return texts;
}

} // namespace

class LoginGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceProcess> service_;
    // Shared by all the windows, so that a password protected by one can be read by the next.
    TempDir config_;
    // Tests that check the count set it to zero first and read it only after log_in() has
    // returned.
    int sign_ins_ = 0;

    // The real machine and sign-in, with the sign-ins counted.
    LoginServices services(std::string ca_file = {}, std::string host = {}) {
        // An empty argument means the test's own service. It is looked up when the sign-in runs,
        // not when this is called, so the services stay usable after service_ has been replaced.
        // Giving a foreign host together with the own certificate makes a server that the client
        // must not accept.
        LoginServices real = LoginServices::real();
        real.sign_in = [this, ca_file, host](const std::string& mobile, const std::string& password,
                                             const std::atomic<bool>& cancel) {
            ++sign_ins_;
            return sign_in_over_https(host.empty() ? service_->sign_in_host() : host, mobile,
                                      password, ca_file.empty() ? service_->certificate : ca_file,
                                      service_domain(), &cancel);
        };
        return real;
    }

    // Types the user's input, logs in and waits for the attempt to end.
    QStringList log_in(CLoginDlg& login, const QString& mobile, const QString& password) {
        QStringList seen;
        // Connected before the button is pressed, so that the first text is not missed. The lambda
        // refers to a local list, which is why the connection is cut again before the function
        // returns.
        connect(&login, &CLoginDlg::status_changed, this,
                [&seen](const QString& text) { seen << text; });
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(mobile);
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText(password);
        press(login, CLoginDlg::kLogin);
        if (!QTest::qWaitFor([&login] { return !login.login_in_progress(); }, kLoginWaitMs)) {
            // The marker ends up in the failure message of tests that print the list, where it
            // tells a timeout from a refusal.
            seen << QStringLiteral("(still running)");
        }
        disconnect(&login, &CLoginDlg::status_changed, this, nullptr);
        return seen;
    }

private slots:
    void initTestCase() {
        service_ = std::make_unique<ServiceProcess>();
        QVERIFY(service_->ready());
        // The environment is set before the core is initialized and before the first window
        // exists, so that nothing can have read the old values.
        setenv("PELLIO_NAV_HOST", service_->nav_host().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); // the protection key
        QCOMPARE(pl_init(), 1);
    }

    // Qt Test calls this after each test function. The core is one per process, so a login left
    // standing would reach into the next test. Tests that log in several times in one function
    // also call it by hand between the logins.
    void cleanup() {
        pl_loginout();
        pl_set_unknow_serve_address();
    }

    // The core ends while the service is still there, and only then is the service stopped.
    void cleanupTestCase() {
        pl_terminate();
        service_.reset();
    }

    void aStoredServiceNumberLogsInWithoutTheSignIn() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        sign_ins_ = 0;
        LoginUnderTest window(home.paths, services());
        CLoginDlg& login = window.login;
        const QStringList seen = log_in(login, "13900000001", "demo-password-1");
        QVERIFY2(login.login_succeeded(), qPrintable(seen.join('|')));
        // The stored number was enough: the counting sign-in was not called.
        QCOMPARE(sign_ins_, 0);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(login.service_number(), QStringLiteral("100000001"));
        // The core keeps its inner steps (3, 9, 12) to itself; these reach the window.
        const QStringList expected{
            "连接网络...",          "网络连接成功...",    "登录中...",          "正在连接服务器",
            "正在验证用户名和密码", "正在获取联系人列表", "正在获取联系人信息", "登陆成功"};
        // Joined into one string, so that a failure prints the whole sequence and not only the
        // first text that differs.
        QCOMPARE(seen.join("|"), expected.join("|"));
        // What the next start reads.
        const auto global = home.paths.global_settings_file();
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kLastUser, global),
                 std::u16string(u"13900000001"));
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kNetwork, global),
                 std::u16string(u"lo"));
        QVERIFY(!ini_value(settings_keys::kOptionSection, settings_keys::kServerAddress, global)
                     .empty());
        // The remember box was not ticked, so a successful login leaves no password in the user's
        // file.
        QCOMPARE(
            ini_value(u"13900000001", settings_keys::kPassWord, home.user_file(u"13900000001")),
            std::u16string());
    }

    // "Network ready" stays up its while, but the road does not wait for it:
    // the core's login starts (the service number is known) under it.
    void theLoginGoesOnWhileNetworkReadyStaysUp() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        LoginServices held = services();
        held.network_shown = std::chrono::minutes(10);
        LoginUnderTest window(home.paths, held);
        CLoginDlg& login = window.login;
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText("13900000001");
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText("demo-password-1");
        press(login, CLoginDlg::kLogin);
        QVERIFY(
            QTest::qWaitFor([&login] { return !login.service_number().isEmpty(); }, kLoginWaitMs));
        QCOMPARE(login.status(), QStringLiteral("网络连接成功..."));
        QVERIFY(QTest::qWaitFor([&login] { return !login.login_in_progress(); }, kLoginWaitMs));
        QVERIFY(login.login_succeeded());
        QCOMPARE(login.status(), QStringLiteral("登陆成功")); // the rest shown at the end
    }

    void theSignInFindsTheServiceNumberOverHttps() {
        // For the empty string add_user() creates the folder but writes no number. The number of 8
        // digits is written, yet it must be treated like a missing one: both rounds expect exactly
        // one sign-in.
        for (const char16_t* stored : {u"", u"10000000"}) { // none, or one of 8 digits
            Home home;
            home.add_user(u"13900000002", stored);
            sign_ins_ = 0;
            LoginUnderTest window(home.paths, services());
            CLoginDlg& login = window.login;
            const QStringList seen = log_in(login, "13900000002", "demo-password-2");
            QVERIFY2(login.login_succeeded(), qPrintable(seen.join('|')));
            QCOMPARE(sign_ins_, 1);
            // Only the beginning is compared. The third text is the one that a login with a usable
            // stored number does not show.
            QCOMPARE(seen.mid(0, 4), (QStringList{"连接网络...", "网络连接成功...",
                                                  "从服务器获取登陆信息...", "登录中..."}));
            // The number found is stored, replacing the one of 8 digits in the second round, so
            // the next login can do without the sign-in.
            QCOMPARE(
                ini_value(u"13900000002", settings_keys::kPellioId, home.user_file(u"13900000002")),
                std::u16string(u"100000002"));
            // The second round logs in again within the same function, before Qt Test would call
            // this by itself.
            cleanup();
        }
    }

    void signInFailuresShowTheirTextsAndWriteNothing() {
        ServiceProcess stranger; // a service with a certificate of its own
        QVERIFY(stranger.ready());
        struct Case {
            const char* name;
            QString mobile;
            QString password;
            LoginServices services;
            QString status;
        } cases[] = {
            {"wrong password", "13900000001", "not-the-password", services(),
             QStringLiteral("验证用户信息失败")},
            {"unknown number", "13900000099", "demo-password-1", services(),
             QStringLiteral("验证用户信息失败")},
            {"other certificate", "13900000001", "demo-password-1",
             services(service_->certificate, stranger.sign_in_host()), QStringLiteral("网络错误")},
        };
        for (Case& c : cases) {
            // No user is added here. Without a stored number the attempt must go through the
            // sign-in, and any user found afterwards would have been written by the failed
            // attempt.
            Home home;
            LoginUnderTest window(home.paths, c.services);
            CLoginDlg& login = window.login;
            log_in(login, c.mobile, c.password);
            // Checked with the case's name as the message, because the line number alone would not
            // tell which round failed.
            QVERIFY2(login.status() == c.status, c.name);
            QVERIFY2(!login.login_succeeded(), c.name);
            QVERIFY2(home.paths.known_users().empty(), c.name);
            QVERIFY2(ini_value(settings_keys::kOptionSection, settings_keys::kLastUser,
                               home.paths.global_settings_file())
                         .empty(),
                     c.name);
            // The idle bar is back: the user may try again.
            QVERIFY(control<QPushButton>(login, CLoginDlg::kLogin)->isVisibleTo(&login));
        }
    }

    void aRefusedCoreLoginKeepsTheSettingsAndMayBeTriedAgain() {
        Home home;
        // With a stored number the sign-in is skipped, so the wrong password gets as far as the
        // core and is refused there, with a text different from the sign-in's.
        home.add_user(u"13900000001", u"100000001");
        LoginUnderTest window(home.paths, services());
        CLoginDlg& login = window.login;
        log_in(login, "13900000001", "not-the-password");
        QCOMPARE(login.status(), QStringLiteral("登陆失败"));
        // Unlike a failed sign-in, a refusal by the core leaves the last user in the settings.
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kLastUser,
                           home.paths.global_settings_file()),
                 std::u16string(u"13900000001"));
        // The same window and session are used again; a refusal must not leave either of them
        // stuck.
        log_in(login, "13900000001", "demo-password-1");
        QVERIFY(login.login_succeeded());
    }

    void cancelShowsItsTextAndASecondAttemptWorks() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        // The service swallows one REGISTER, so the attempt stays unanswered and there is time to
        // look at the running state and cancel it.
        QCOMPARE(service_->control("fault R drop 1"), std::string("ok"));
        LoginUnderTest window(home.paths, services());
        CLoginDlg& login = window.login;
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText("13900000001");
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText("demo-password-1");
        press(login, CLoginDlg::kLogin);
        // While an attempt runs, the cancel button is shown. Waiting for it makes sure that the
        // attempt has begun.
        QTRY_VERIFY_WITH_TIMEOUT(
            control<QPushButton>(login, CLoginDlg::kCancel)->isVisibleTo(&login), kLoginWaitMs);
        QCOMPARE(control<QPushButton>(login, CLoginDlg::kCancel)->text(),
                 QStringLiteral("取消登录"));
        // The attempt stands at the service (its REGISTER swallowed) ...
        const auto connections = [this] {
            // The reply is cut before " registrations", which leaves for example "ok connections
            // 1", so the comparison does not depend on the numbers that follow.
            const std::string status = service_->control("status");
            return QString::fromStdString(status.substr(0, status.find(" registrations")));
        };
        QTRY_COMPARE_WITH_TIMEOUT(connections(), QStringLiteral("ok connections 1"), kLoginWaitMs);
        // Locked while it runs: the attempt uses what was typed when it began.
        QVERIFY(!control<QLineEdit>(login, CLoginDlg::kPassword)->isEnabled());
        QVERIFY(!control<QComboBox>(login, CLoginDlg::kMobile)->isEnabled());
        press(login, CLoginDlg::kCancel);
        // ... and the cancel ends it there, not only in the window.
        QTRY_COMPARE_WITH_TIMEOUT(connections(), QStringLiteral("ok connections 0"), 5000);
        QCOMPARE(login.status(), QStringLiteral("登录被取消"));
        // Read without waiting: the cancel must have put the window back to idle by the time its
        // text is shown.
        QVERIFY(!login.login_in_progress());
        QVERIFY(control<QPushButton>(login, CLoginDlg::kLogin)->isVisibleTo(&login));
        QVERIFY(control<QLineEdit>(login, CLoginDlg::kPassword)->isEnabled());
        QTest::qWait(300); // nothing of the cancelled attempt comes through
        QCOMPARE(login.status(), QStringLiteral("登录被取消"));
        // A busy machine may cancel before the first REGISTER reached the
        // service: its fault must not swallow the second attempt's.
        QCOMPARE(service_->control("clear"), std::string("ok"));
        log_in(login, "13900000001", "demo-password-1");
        QVERIFY2(login.login_succeeded(), qPrintable(login.status()));
    }

    void aRememberedPasswordSurvivesARestartProtected() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        {
            LoginUnderTest window(home.paths, services());
            CLoginDlg& login = window.login;
            control<QCheckBox>(login, CLoginDlg::kRemember)->setChecked(true);
            log_in(login, "13900000001", "demo-password-1");
            QVERIFY(login.login_succeeded());
        }
        cleanup();
        const std::u16string stored =
            ini_value(u"13900000001", settings_keys::kPassWord, home.user_file(u"13900000001"));
        // The prefix marks the protected form. The search below covers the whole file, so the
        // plain password may not stand under another key either.
        QVERIFY(stored.starts_with(u"PLP1:"));
        QVERIFY(read_file(home.user_file(u"13900000001")).find("demo-password") ==
                std::string::npos);
        {
            LoginUnderTest window(home.paths, services());
            CLoginDlg& login = window.login; // the next start
            // Read before anything is typed: the window fills in the box and the password by
            // itself when it is made.
            QVERIFY(control<QCheckBox>(login, CLoginDlg::kRemember)->isChecked());
            QCOMPARE(control<QLineEdit>(login, CLoginDlg::kPassword)->text(),
                     QStringLiteral("demo-password-1"));
            // A login with the box cleared has to remove the stored password; the third window
            // below shows that it did.
            control<QCheckBox>(login, CLoginDlg::kRemember)->setChecked(false);
            log_in(login, "13900000001", "demo-password-1");
            QVERIFY(login.login_succeeded());
        }
        // Not put in a block of its own: it is the last window, and it ends before cleanup() runs.
        LoginUnderTest window(home.paths, services());
        CLoginDlg& login = window.login;
        QVERIFY(control<QLineEdit>(login, CLoginDlg::kPassword)->text().isEmpty());
    }

    // The whole program's road: the login window, then the main window on
    // the user the profile names.
    void theMainWindowTakesOverTheProfilesUser() {
        // Typed: a number of nobody, mapped by hand to the demo user whose
        // profile carries 13900000001.
        Home home;
        // The stored number skips the sign-in, so the service is not asked about the number typed.
        // The core logs in as 100000001, and the profile then names 13900000001. The main window
        // must take its folder from the profile: had it kept what was typed, the folder would be
        // 13900000009.
        home.add_user(u"13900000009", u"100000001");
        DesktopClient client(home.paths, services());
        EndWatch end(client);
        client.start();
        QVERIFY(client.login_window()->isVisible());
        log_in(*client.login_window(), "13900000009", "demo-password-1");
        // The main window does not exist until the login has succeeded, so the pointer is checked
        // first on each poll.
        QTRY_VERIFY(client.main_window() != nullptr && client.main_window()->isVisible());
        PlMainWin& main_window = *client.main_window();
        QVERIFY(!client.login_window()->isVisible());
        QCOMPARE(main_window.user_folder_name(), QStringLiteral("13900000001"));
        QCOMPARE(main_window.own_id(), 100000001);
        // Polled, because the store works on a thread of its own and may create the file after the
        // window is shown.
        QTRY_VERIFY(std::filesystem::exists(*home.paths.user_database(u"13900000001")));
        // A new user: sound on, every other option off.
        QCOMPARE(main_window.option(settings_keys::kSound), 1);
        for (const auto& off :
             {settings_keys::kVibrate, settings_keys::kOnline, settings_keys::kSilence,
              settings_keys::kShieldQunMessage, settings_keys::kLongSms}) {
            QCOMPARE(main_window.option(off), 0);
        }
        QVERIFY(main_window.header_line().endsWith(QStringLiteral(" (在线)")));

        // Escape minimizes the window and ends the program with a logout.
        QTest::keyClick(&main_window, Qt::Key_Escape);
        // Read without waiting, since keyClick() delivers the key before it returns and the ending
        // has to be reported within that call.
        QVERIFY(end.ended == DesktopClient::Ending::LogOut);
        QVERIFY(main_window.isMinimized());
        QCOMPARE(client.session().state(), client::SessionState::LoggedOut);
    }

    void theMainWindowsOtherEndings() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        const auto open_main_window = [this](DesktopClient& client) {
            client.start();
            log_in(*client.login_window(), "13900000001", "demo-password-1");
            return QTest::qWaitFor(
                [&client] { return client.main_window() && client.main_window()->isVisible(); },
                kLoginWaitMs);
        };
        const auto box_text = [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box != nullptr ? box->text() : QString();
        };
        {
            // "注销并退出" logs out before the end (the name promises it).
            DesktopClient client(home.paths, services());
            QVERIFY(open_main_window(client));
            EndWatch end(client);
            client.main_window()
                ->findChild<QAction*>(QString::number(main_menu::kLogOutAndExit))
                ->trigger();
            QVERIFY(end.ended == DesktopClient::Ending::LogOut);
            QCOMPARE(service_->control("registered 100000001"), std::string("ok no"));
        }
        cleanup();
        {
            // Signed in elsewhere, with the about box open: the box says so,
            // then the end comes at once, without a logout, whatever is open.
            DesktopClient client(home.paths, services());
            QVERIFY(open_main_window(client));
            EndWatch end(client);
            client.main_window()
                ->findChild<QAction*>(QString::number(main_menu::kAbout))
                ->trigger();
            QTRY_VERIFY(qobject_cast<CAbout*>(QApplication::activeModalWidget()) != nullptr);
            client::CoreEventReceiver::callback()(PL_LOGGED_IN_ELSEWHERE, 0, 0, nullptr);
            QTRY_COMPARE(box_text(), QStringLiteral("您已经在其它地方登录，程序将退出！"));
            QVERIFY(!end.ended.has_value()); // the box first
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->accept();
            QTRY_VERIFY(end.ended == DesktopClient::Ending::AtOnce);
            QVERIFY(!client.main_window()->isVisible());
        }
        cleanup();
        {
            // A history database that cannot be opened: the box says so once,
            // and the session goes on; a message is shown and kept in memory.
            const auto database = *home.paths.user_database(u"13900000001");
            std::filesystem::remove(database);
            std::filesystem::create_directories(database); // a folder where the file belongs
            DesktopClient client(home.paths, services());
            EndWatch end(client);
            QVERIFY(open_main_window(client));
            QTRY_COMPARE(box_text(),
                         QStringLiteral("打开数据库文件失败，本次登录的聊天记录只保存在内存中，"
                                        "退出后不再保留。"));
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->accept();
            QVERIFY(han_sends("x"));
            QTRY_COMPARE_WITH_TIMEOUT(client.main_window()->unread(), 1, 20000);
            QVERIFY(!end.ended.has_value());
            QCOMPARE(history_of(client, 100000002), std::u16string(u"x"));
            client.session().logout();
        }
    }

    // What a user of the whole program meets once logged in: a message from
    // a contact is kept and announced although no chat is open; the service
    // going away and coming back is mended by itself, the reconnect line
    // shown meanwhile.
    void messagesAreKeptAndTheSessionComesBackByItself() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        LoginServices fast = services();
        fast.relogin_interval = std::chrono::seconds(1);
        DesktopClient client(home.paths, fast);
        client.start();
        log_in(*client.login_window(), "13900000001", "demo-password-1");
        QTRY_VERIFY_WITH_TIMEOUT(client.main_window() && client.main_window()->isVisible(),
                                 kLoginWaitMs);
        PlMainWin& main_window = *client.main_window();
        QVERIFY(han_sends("are you there?"));
        QTRY_COMPARE(main_window.unread(), 1);
        QTRY_COMPARE(main_window.announcements(), 1); // a new user: sound on
        QCOMPARE(history_of(client, 100000002), std::u16string(u"are you there?"));

        const std::vector<std::string> same_ports = {
            "--sipc-port",    std::to_string(service_->sipc_port),
            "--nav-port",     std::to_string(service_->nav_port),
            "--https-port",   std::to_string(service_->https_port),
            "--control-port", std::to_string(service_->control_port)};
        service_.reset(); // the service stops
        auto* reconnecting =
            main_window.findChild<QLabel*>(QString::number(PlMainWin::kReconnecting));
        QTRY_VERIFY_WITH_TIMEOUT(reconnecting->isVisible(), kLoginWaitMs);
        QCOMPARE(reconnecting->text(), QStringLiteral("网络错误,正在重连服务器..."));
        QVERIFY(main_window.header_line().endsWith(QStringLiteral(" (脱机)")));
        service_ = std::make_unique<ServiceProcess>(same_ports); // and comes back
        QVERIFY(service_->ready());
        QTRY_VERIFY_WITH_TIMEOUT(!reconnecting->isVisible(), kLoginWaitMs);
        QVERIFY(main_window.header_line().endsWith(QStringLiteral(" (在线)")));
        QCOMPARE(service_->control("registered 100000001"), std::string("ok yes"));
        client.session().logout();
    }

    // Told to stop (SIGTERM) right after a flood arrived: the program ends
    // the normal way, logged out, with every line of the flood in its history.
    void aStopSignalEndsTheNormalWayAndKeepsTheHistory() {
        constexpr int kFlood = 100;
        Home home;
        home.add_user(u"13900000001", u"100000001");
        {
            DesktopClient client(home.paths, services());
            StopSignals stop_signals;
            connect(&stop_signals, &StopSignals::requested, &client, &DesktopClient::stop);
            client.start();
            log_in(*client.login_window(), "13900000001", "demo-password-1");
            QTRY_VERIFY_WITH_TIMEOUT(client.main_window() && client.main_window()->isVisible(),
                                     kLoginWaitMs);
            setenv("PELLIO_PASSWORD", "demo-password-2", 1);
            ChildProcess han({PELLIO_CLI_BINARY, "login", "100000002", "--json"}, true);
            unsetenv("PELLIO_PASSWORD");
            QVERIFY(han.wait_for_line("\"code\":14"));
            for (int i = 0; i < kFlood; ++i) {
                han.write_input("send 100000001 flood " + std::to_string(i) + "\n");
            }
            QTRY_COMPARE_WITH_TIMEOUT(client.main_window()->unread(), kFlood, 60000);
            raise(SIGTERM);
            QTRY_VERIFY(client.ending() == DesktopClient::Ending::LogOut);
            QCOMPARE(service_->control("registered 100000001"), std::string("ok no"));
            han.write_input("quit\n");
            QCOMPARE(han.wait_exit(), 0);
        } // the client goes: what waited is written
        CLocalStore file;
        QCOMPARE(file.init(*home.paths.user_database(u"13900000001")), 1);
        QCOMPARE(file.count_history(100000002), kFlood);
    }

    void closingTheLoginWindowEndsWithoutAMainWindow() {
        Home home;
        DesktopClient client(home.paths, services());
        EndWatch end(client);
        client.start();
        CLoginDlg* login = client.login_window();
        QTest::keyClick(login, Qt::Key_Escape); // swallowed
        QVERIFY(login->isVisible());
        // No login has taken place, so closing the window ends the program at once, without a
        // logout, and a main window must not have been made on the way.
        login->close();
        QTRY_VERIFY(end.ended == DesktopClient::Ending::AtOnce);
        QVERIFY(client.main_window() == nullptr);
    }
};

// Supplies main() with a QApplication, then runs initTestCase, the tests in their declared order
// with cleanup() after each, and cleanupTestCase. The moc include below is needed for the Q_OBJECT
// class in this .cpp file.
QTEST_MAIN(LoginGuiTest)
#include "login_gui_test.moc"
