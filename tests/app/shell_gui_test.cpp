// The program's start and end and the about box, driven like a user would
// (QTest, offscreen): controls are found by their resource ids.
#include "pellio/pellio.h"
#include "platform/core_bridge.h"
#include "shell/about_dialog.h"
#include "shell/login_dialog.h"
#include "shell/pellio_app.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <string>
#include <thread>
#include <vector>

class ShellGuiTest : public QObject {
    Q_OBJECT
private slots:
    void aboutBoxShowsTitleAndVersionAndCloses() {
        CAbout about;
        auto* text = about.findChild<QLabel*>(QStringLiteral("1082"));
        QVERIFY(text != nullptr);
        QVERIFY(text->text().startsWith(
            QStringLiteral("关于LibPellio For Windows Mobile\nV1.0.2 Build 20091209\n\n")));
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
        QVERIFY(ok != nullptr);
        QCOMPARE(ok->text(), QStringLiteral("确定   "));
        about.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void aCoreThatCannotStartSaysSoAndNothingElse() {
        std::vector<std::string> calls;
        CLibPellioApp app(CLibPellioApp::Core{[&] {
                                                  calls.push_back("start");
                                                  return 0;
                                              },
                                              [&] { calls.push_back("log out"); },
                                              [&] { calls.push_back("stop"); }});
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        QVERIFY(!app.start());
        QCOMPARE(shown, QStringLiteral("初始化LibPellio失败！！程序将退出"));
        QCOMPARE(calls, std::vector<std::string>{"start"});
    }

    void aNormalEndLogsOutThenStopsTheCore() {
        std::vector<std::string> calls;
        CLibPellioApp app(CLibPellioApp::Core{[&] {
                                                  calls.push_back("start");
                                                  return 1;
                                              },
                                              [&] { calls.push_back("log out"); },
                                              [&] { calls.push_back("stop"); }});
        QVERIFY(app.start());
        app.exit();
        QCOMPARE(calls, (std::vector<std::string>{"start", "log out", "stop"}));
    }

    void coreEventsArriveOnTheGuiThreadInOrder() {
        CoreBridge bridge;
        QList<int> codes;
        bool on_gui_thread = true;
        connect(&bridge, &CoreBridge::event, this, [&](int code, qintptr, qintptr) {
            codes << code;
            on_gui_thread = on_gui_thread && QThread::currentThread() == qApp->thread();
        });
        std::thread core([&bridge] {
            for (const int code : {PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING, PL_LOGIN_DONE}) {
                CoreBridge::callback(code, 0, 0, &bridge);
            }
        });
        core.join(); // the core thread never waited for the GUI
        QTRY_COMPARE(codes,
                     (QList<int>{PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING, PL_LOGIN_DONE}));
        QVERIFY(on_gui_thread);
    }

    void theLoginWindowChecksItsInputBeforeAnyNetwork() {
        CLoginDlg login;
        auto* mobile = login.findChild<QComboBox*>(QStringLiteral("1083"));
        auto* password = login.findChild<QLineEdit*>(QStringLiteral("1001"));
        auto* log_in = login.findChild<QPushButton*>(QStringLiteral("32822"));
        QVERIFY(mobile != nullptr && password != nullptr && log_in != nullptr);
        QCOMPARE(log_in->text(), QStringLiteral("登录"));
        int requested = 0;
        connect(&login, &CLoginDlg::login_requested, this, [&requested] { ++requested; });
        struct Case {
            QString mobile;
            QString password;
            QString status;
        } cases[] = {
            {"", "pw", QStringLiteral("请输入手机号码")},
            {"1390000000", "pw", QStringLiteral("请输入正确的手机号码")},
            {"13900000001", "", QStringLiteral("请输入密码")},
        };
        for (const Case& c : cases) {
            mobile->setEditText(c.mobile);
            password->setText(c.password);
            QTest::mouseClick(log_in, Qt::LeftButton);
            QCOMPARE(login.status(), c.status);
            QVERIFY(!login.login_in_progress());
        }
        QCOMPARE(requested, 0);
        mobile->setEditText(QStringLiteral("139000000012")); // typing stops at 11
        QCOMPARE(mobile->currentText(), QStringLiteral("13900000001"));
        password->setText(QStringLiteral("secret"));
        QTest::mouseClick(log_in, Qt::LeftButton);
        QCOMPARE(requested, 1);
        QVERIFY(login.login_in_progress());
    }

    void theCoresProgressIsShownAndAFailureEndsTheAttempt() {
        CLoginDlg login;
        QStringList seen;
        for (const int code : {PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING, PL_REGISTERED,
                               PL_LOGIN_LOADING_CONTACTS, PL_CONTACT_LIST_LOADED,
                               PL_LOGIN_LOADING_CONTACT_INFO, PL_PRESENCE_SUBSCRIBED}) {
            login.core_event(code);
            seen << login.status();
        }
        QCOMPARE(seen,
                 (QStringList{"正在连接服务器", "正在验证用户名和密码", "验证用户名和密码成功",
                              "正在获取联系人列表", "获取联系人列表成功", "正在获取联系人信息",
                              "获取联系人信息成功 "}));
        login.core_event(PL_LOGIN_AUTH_FAILED);
        QCOMPARE(login.status(), QStringLiteral("登陆失败"));
        QVERIFY(!login.login_succeeded());
        login.core_event(PL_LOGIN_DONE);
        QVERIFY(login.login_succeeded());
        QCOMPARE(login.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(ShellGuiTest)
#include "shell_gui_test.moc"
