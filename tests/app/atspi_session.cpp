// The desktop client as a screen reader meets it, over AT-SPI on a real X
// server: Li Lei signed in against pellio-service, the main window, a chat
// page with Han Meimei and the history viewer open; then atspi_walk.py
// (another process, as a screen reader is) walks their accessible tree and
// asks for Han's messages, which arrive here from pellio-cli. Exits with
// the walker's code: 0 when all is well, 77 (skipped) when AT-SPI cannot
// start at all.
#include "app/cli_user.h"
#include "app/gui_controls.h"
#include "app/gui_home.h"
#include "app/gui_service.h"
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

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kWalkMs = 240000;
constexpr int kSkipped = 77;

int fail(const char* why) {
    fprintf(stderr, "atspi_session: %s\n", why);
    return 1;
}

int run() {
    ServiceProcess service;
    if (!service.ready()) {
        return fail("pellio-service did not start");
    }
    TempDir config;
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    if (pl_init() != 1) {
        return fail("the core did not start");
    }
    const auto terminate = qScopeGuard([] { pl_terminate(); });
    Home home;
    home.add_user(u"13900000001", u"100000001");
    DesktopClient client(home.paths, services_of(service));
    const auto logout = qScopeGuard([&client] { client.session().logout(); });
    CliUser han("100000002", "demo-password-2");
    if (!han.process.wait_for_line("\"code\":14")) {
        return fail("Han Meimei did not log in");
    }
    client.start();
    CLoginDlg& login = *client.login_window();
    control<QComboBox>(login, CLoginDlg::kMobile)->setEditText(QStringLiteral("13900000001"));
    control<QLineEdit>(login, CLoginDlg::kPassword)->setText(QStringLiteral("demo-password-1"));
    press(login, CLoginDlg::kLogin);
    if (!QTest::qWaitFor(
            [&] {
                return client.main_window() != nullptr &&
                       client.main_window()->buddy_tree().built();
            },
            kWaitMs)) {
        return fail("no main window");
    }
    PlMainWin& window = *client.main_window();
    QTreeWidgetItem* item = nullptr;
    const QString online = QStringLiteral(", 在线");
    if (!QTest::qWaitFor(
            [&] {
                item = window.buddy_tree().find_contact_item(100000002);
                return item != nullptr &&
                       item->data(0, Qt::AccessibleTextRole).toString().endsWith(online);
            },
            kWaitMs)) {
        return fail("Han Meimei is not online in the tree");
    }
    const QString spoken = item->data(0, Qt::AccessibleTextRole).toString();
    window.buddy_tree().tree()->setCurrentItem(item);
    window.command(main_menu::kSendMessage);
    CPlMsgDlgView& chat = *client.chat_window();
    if (!QTest::qWaitFor([&] { return chat.is_shown() && chat.current_page() != nullptr; },
                         kWaitMs)) {
        return fail("no chat page");
    }
    chat.command(CPlMsgDlgView::kHistory);
    if (!QTest::qWaitFor([&] { return chat.findChild<CPlMsgLogDlg*>() != nullptr; }, kWaitMs)) {
        return fail("no history viewer");
    }

    // The walker asks for each message on its output; its verdict is its exit code.
    QProcess walker;
    walker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    int asked = 0;
    QObject::connect(&walker, &QProcess::readyReadStandardOutput, [&] {
        while (walker.canReadLine()) {
            const QByteArray line = walker.readLine().trimmed();
            fprintf(stdout, "walker: %s\n", line.constData());
            fflush(stdout);
            if (line.startsWith("send ")) {
                ++asked;
                han.process.write_input("send 100000001 " + line.mid(5).toStdString() + "\n");
            }
        }
    });
    walker.start(QStringLiteral(PELLIO_SYSTEM_PYTHON),
                 {QStringLiteral(PELLIO_ATSPI_WALKER), QApplication::applicationName(), spoken});
    if (!walker.waitForStarted()) {
        return fail("python3 did not start");
    }
    if (!QTest::qWaitFor([&] { return walker.state() == QProcess::NotRunning; }, kWalkMs)) {
        walker.kill();
        walker.waitForFinished();
        return fail("the walker did not finish");
    }
    if (walker.exitStatus() != QProcess::NormalExit) {
        return fail("the walker crashed");
    }
    fprintf(stdout, "atspi_session: %d messages asked for\n", asked);
    return walker.exitCode();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return run(); // the walker's kSkipped passes through
}
