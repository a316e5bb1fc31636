// The login window and the main window's opening against pellio-service
// over real TCP and real TLS, driven like a user would (QTest, offscreen).
#include "app/gui_controls.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "platform/core_bridge.h"
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/login_dialog.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kLoginWaitMs = 20000;

// A data directory whose saved network is the loopback interface, where
// pellio-service listens.
struct Home {
    Home() {
        IniWR().WriteString(settings_keys::kOptionSection, settings_keys::kNetwork, u"lo",
                            paths.global_settings_file());
    }
    // A known user, with a stored service number when one is given.
    void add_user(std::u16string_view mobile, std::u16string_view service_number = {}) const {
        paths.ensure_user_folder(mobile);
        if (!service_number.empty()) {
            IniWR().WriteString(mobile, settings_keys::kPellioId, service_number,
                                *paths.user_settings_file(mobile));
        }
    }
    std::filesystem::path user_file(std::u16string_view mobile) const {
        return *paths.user_settings_file(mobile);
    }
    TempDir dir;
    AppPaths paths{dir.path()};
};

} // namespace

class LoginGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceProcess> service_;
    TempDir config_;
    CoreBridge bridge_;
    int sign_ins_ = 0;

    // The real machine and sign-in, with the sign-ins counted.
    LoginServices services(std::string ca_file = {}, std::string host = {}) {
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
        connect(&login, &CLoginDlg::status_changed, this,
                [&seen](const QString& text) { seen << text; });
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(mobile);
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText(password);
        press(login, CLoginDlg::kLogin);
        if (!QTest::qWaitFor([&login] { return !login.login_in_progress(); }, kLoginWaitMs)) {
            seen << QStringLiteral("(still running)");
        }
        disconnect(&login, &CLoginDlg::status_changed, this, nullptr);
        return seen;
    }

private slots:
    void initTestCase() {
        service_ = std::make_unique<ServiceProcess>();
        QVERIFY(service_->ready());
        setenv("PELLIO_NAV_HOST", service_->nav_host().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); // the protection key
        QCOMPARE(pl_init(), 1);
    }

    void cleanup() {
        pl_loginout();
        pl_set_unknow_serve_address();
    }

    void cleanupTestCase() {
        pl_terminate();
        service_.reset();
    }

    void aStoredServiceNumberLogsInWithoutTheSignIn() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        sign_ins_ = 0;
        CLoginDlg login(home.paths, bridge_, services());
        const QStringList seen = log_in(login, "13900000001", "demo-password-1");
        QVERIFY2(login.login_succeeded(), qPrintable(seen.join('|')));
        QCOMPARE(sign_ins_, 0);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(login.service_number(), QStringLiteral("100000001"));
        // The core keeps its inner steps (3, 9, 12) to itself; these reach the window.
        const QStringList expected{
            "连接网络...",          "网络连接成功...",    "登录中...",          "正在连接服务器",
            "正在验证用户名和密码", "正在获取联系人列表", "正在获取联系人信息", "登陆成功"};
        QCOMPARE(seen.join("|"), expected.join("|"));
        // What the next start reads.
        const auto global = home.paths.global_settings_file();
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kLastUser, global),
                 std::u16string(u"13900000001"));
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kNetwork, global),
                 std::u16string(u"lo"));
        QVERIFY(!ini_value(settings_keys::kOptionSection, settings_keys::kServerAddress, global)
                     .empty());
        QCOMPARE(
            ini_value(u"13900000001", settings_keys::kPassWord, home.user_file(u"13900000001")),
            std::u16string());
    }

    void theSignInFindsTheServiceNumberOverHttps() {
        for (const char16_t* stored : {u"", u"10000000"}) { // none, or one of 8 digits
            Home home;
            home.add_user(u"13900000002", stored);
            sign_ins_ = 0;
            CLoginDlg login(home.paths, bridge_, services());
            const QStringList seen = log_in(login, "13900000002", "demo-password-2");
            QVERIFY2(login.login_succeeded(), qPrintable(seen.join('|')));
            QCOMPARE(sign_ins_, 1);
            QCOMPARE(seen.mid(0, 4), (QStringList{"连接网络...", "网络连接成功...",
                                                  "从服务器获取登陆信息...", "登录中..."}));
            QCOMPARE(
                ini_value(u"13900000002", settings_keys::kPellioId, home.user_file(u"13900000002")),
                std::u16string(u"100000002"));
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
            Home home;
            CLoginDlg login(home.paths, bridge_, std::move(c.services));
            log_in(login, c.mobile, c.password);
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
        home.add_user(u"13900000001", u"100000001");
        CLoginDlg login(home.paths, bridge_, services());
        log_in(login, "13900000001", "not-the-password");
        QCOMPARE(login.status(), QStringLiteral("登陆失败"));
        QCOMPARE(ini_value(settings_keys::kOptionSection, settings_keys::kLastUser,
                           home.paths.global_settings_file()),
                 std::u16string(u"13900000001"));
        log_in(login, "13900000001", "demo-password-1");
        QVERIFY(login.login_succeeded());
    }

    void cancelShowsItsTextAndASecondAttemptWorks() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        QCOMPARE(service_->control("fault R drop 1"), std::string("ok"));
        CLoginDlg login(home.paths, bridge_, services());
        control<QComboBox>(login, CLoginDlg::kMobile)->setEditText("13900000001");
        control<QLineEdit>(login, CLoginDlg::kPassword)->setText("demo-password-1");
        press(login, CLoginDlg::kLogin);
        QTRY_VERIFY_WITH_TIMEOUT(
            control<QPushButton>(login, CLoginDlg::kCancel)->isVisibleTo(&login), kLoginWaitMs);
        QCOMPARE(control<QPushButton>(login, CLoginDlg::kCancel)->text(),
                 QStringLiteral("取消登录"));
        // The attempt stands at the service (its REGISTER swallowed) ...
        const auto connections = [this] {
            const std::string status = service_->control("status");
            return QString::fromStdString(status.substr(0, status.find(" registrations")));
        };
        QTRY_COMPARE_WITH_TIMEOUT(connections(), QStringLiteral("ok connections 1"), kLoginWaitMs);
        press(login, CLoginDlg::kCancel);
        // ... and the cancel ends it there, not only in the window.
        QTRY_COMPARE_WITH_TIMEOUT(connections(), QStringLiteral("ok connections 0"), 5000);
        QCOMPARE(login.status(), QStringLiteral("登录被取消"));
        QVERIFY(!login.login_in_progress());
        QVERIFY(control<QPushButton>(login, CLoginDlg::kLogin)->isVisibleTo(&login));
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
            CLoginDlg login(home.paths, bridge_, services());
            control<QCheckBox>(login, CLoginDlg::kRemember)->setChecked(true);
            log_in(login, "13900000001", "demo-password-1");
            QVERIFY(login.login_succeeded());
        }
        cleanup();
        const std::u16string stored =
            ini_value(u"13900000001", settings_keys::kPassWord, home.user_file(u"13900000001"));
        QVERIFY(stored.starts_with(u"PLP1:"));
        QVERIFY(read_file(home.user_file(u"13900000001")).find("demo-password") ==
                std::string::npos);
        {
            CLoginDlg login(home.paths, bridge_, services()); // the next start
            QVERIFY(control<QCheckBox>(login, CLoginDlg::kRemember)->isChecked());
            QCOMPARE(control<QLineEdit>(login, CLoginDlg::kPassword)->text(),
                     QStringLiteral("demo-password-1"));
            control<QCheckBox>(login, CLoginDlg::kRemember)->setChecked(false);
            log_in(login, "13900000001", "demo-password-1");
            QVERIFY(login.login_succeeded());
        }
        CLoginDlg login(home.paths, bridge_, services());
        QVERIFY(control<QLineEdit>(login, CLoginDlg::kPassword)->text().isEmpty());
    }

    void theMainWindowTakesOverTheProfilesUser() {
        // Typed: a number of nobody, mapped by hand to the demo user whose
        // profile carries 13900000001.
        Home home;
        home.add_user(u"13900000009", u"100000001");
        PlMainWin main_window(home.paths, bridge_, services());
        QTimer::singleShot(0, this, [this] {
            auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
            QVERIFY(login != nullptr);
            log_in(*login, "13900000009", "demo-password-1");
        });
        QVERIFY(main_window.open_after_login());
        QCOMPARE(main_window.user_folder_name(), QStringLiteral("13900000001"));
        QCOMPARE(main_window.own_id(), 100000001);
        QVERIFY(std::filesystem::exists(*home.paths.user_database(u"13900000001")));
        // A new user: sound on, every other option off.
        QCOMPARE(main_window.option(settings_keys::kSound), 1);
        for (const auto& off :
             {settings_keys::kVibrate, settings_keys::kOnline, settings_keys::kSilence,
              settings_keys::kShieldQunMessage, settings_keys::kLongSms}) {
            QCOMPARE(main_window.option(off), 0);
        }
        QVERIFY(main_window.header_line().endsWith(QStringLiteral(" (在线)")));

        // Escape minimizes the window and ends the program with a logout.
        QTimer::singleShot(0, &main_window,
                           [&main_window] { QTest::keyClick(&main_window, Qt::Key_Escape); });
        main_window.exec();
        QVERIFY(main_window.isMinimized());
        QVERIFY(main_window.ending() == PlMainWin::Ending::LogOut);
    }

    void theMainWindowsOtherEndings() {
        Home home;
        home.add_user(u"13900000001", u"100000001");
        const auto open_main_window = [this, &home](PlMainWin& main_window) {
            QTimer::singleShot(0, this, [this] {
                auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
                QVERIFY(login != nullptr);
                log_in(*login, "13900000001", "demo-password-1");
            });
            return main_window.open_after_login();
        };
        {
            // "注销并退出" logs out before the end (the name promises it).
            PlMainWin main_window(home.paths, bridge_, services());
            QVERIFY(open_main_window(main_window));
            QTimer::singleShot(0, &main_window, [&main_window] {
                main_window.findChild<QAction*>(QString::number(PlMainWin::kLogOutAndExit))
                    ->trigger();
            });
            main_window.exec();
            QVERIFY(main_window.ending() == PlMainWin::Ending::LogOut);
        }
        cleanup();
        {
            // Signed in elsewhere: the end at once, without a logout.
            PlMainWin main_window(home.paths, bridge_, services());
            QVERIFY(open_main_window(main_window));
            QTimer::singleShot(0, &main_window, [this] {
                CoreBridge::callback(PL_LOGGED_IN_ELSEWHERE, 0, 0, &bridge_);
            });
            main_window.exec();
            QVERIFY(main_window.ending() == PlMainWin::Ending::AtOnce);
        }
        cleanup();
        {
            // A history database that cannot be opened: its box, then the end.
            const auto database = *home.paths.user_database(u"13900000001");
            std::filesystem::remove(database);
            std::filesystem::create_directories(database); // a folder where the file belongs
            PlMainWin main_window(home.paths, bridge_, services());
            QString shown;
            QTimer boxes; // answers the box once it opens, after the login window
            connect(&boxes, &QTimer::timeout, this, [&shown, &boxes] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    shown = box->text();
                    boxes.stop();
                    box->accept();
                }
            });
            boxes.start(20);
            QTimer::singleShot(0, this, [this] {
                auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
                QVERIFY(login != nullptr);
                log_in(*login, "13900000001", "demo-password-1");
            });
            QVERIFY(!main_window.open_after_login());
            QCOMPARE(shown, QStringLiteral("打开数据库文件失败，程序将退出！"));
            QVERIFY(main_window.ending() == PlMainWin::Ending::AtOnce);
        }
    }

    void closingTheLoginWindowEndsWithoutAMainWindow() {
        Home home;
        PlMainWin main_window(home.paths, bridge_, services());
        QTimer::singleShot(0, this, [] {
            auto* login = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget());
            QVERIFY(login != nullptr);
            QTest::keyClick(login, Qt::Key_Escape); // swallowed
            QVERIFY(login->isVisible());
            login->close();
        });
        QVERIFY(!main_window.open_after_login());
        QVERIFY(main_window.ending() == PlMainWin::Ending::AtOnce);
        QVERIFY(!main_window.isVisible());
    }
};

QTEST_MAIN(LoginGuiTest)
#include "login_gui_test.moc"
