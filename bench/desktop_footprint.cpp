// The desktop client as a user leaves it running, logged in to
// pellio-service with the demo data and with 10,000 contacts in 100 lists:
//  - a login with the remembered password: from pressing "登录" to the
//    contact tree built and drawn;
//  - the memory (RSS) of the program once the tree is drawn and settled;
//  - its idle wake-ups per second (context switches of all its threads)
//    while nothing happens, logged in and at the login window left alone.
// The program runs in this process, as in pellio's main(); the service in
// its own.
//   desktop_footprint [contacts] [idle seconds]   (offscreen unless a display is set)
#include "app/gui_service.h"
#include "generated_service.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/desktop_client.h"
#include "shell/login_dialog.h"
#include "support/local_servers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the event loop until `done` or `limit_ms`; false on time-out.
template <typename Done> bool wait_for(Done done, int limit_ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit_ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets the program run for `ms` without this bench doing anything meanwhile.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Context switches of all this process's threads so far, those that have
// ended included (a pool's threads end when they have been idle a while).
long switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Logs Li Lei in through the login window; the milliseconds from pressing
// "登录" to the tree drawn, or a negative number on failure.
double log_in(DesktopClient& client, bool first_time) {
    client.start();
    CLoginDlg& login = *client.login_window();
    if (first_time) {
        login.findChild<QComboBox*>(QString::number(CLoginDlg::kMobile))
            ->setEditText(QStringLiteral("13900000001"));
        login.findChild<QLineEdit*>(QString::number(CLoginDlg::kPassword))
            ->setText(QStringLiteral("demo-password-1"));
        login.findChild<QCheckBox*>(QString::number(CLoginDlg::kRemember))->setChecked(true);
    } else if (login.findChild<QLineEdit*>(QString::number(CLoginDlg::kPassword))
                   ->text()
                   .isEmpty()) {
        fprintf(stderr, "the password was not remembered\n");
        return -1;
    }
    QElapsedTimer since_pressed;
    since_pressed.start();
    login.start_login();
    const bool drawn = wait_for(
        [&client] {
            return client.main_window() != nullptr && client.main_window()->isVisible() &&
                   client.main_window()->buddy_tree().built();
        },
        120'000);
    if (!drawn) {
        return -1;
    }
    client.main_window()->buddy_tree().tree()->viewport()->repaint();
    return static_cast<double>(since_pressed.nsecsElapsed()) / 1e6;
}

// Wake-ups per second of the login window left alone, measured once the
// cursor has had its 10 s to stop blinking.
double login_window_wakeups(const AppPaths& paths, const LoginServices& services,
                            int idle_seconds) {
    DesktopClient client(paths, services);
    client.start();
    settle(11000);
    const long before = switches();
    settle(idle_seconds * 1000);
    return static_cast<double>(switches() - before) / idle_seconds;
}

bool measure(ServiceProcess& service, const char* data, int idle_seconds) {
    TempDir home;
    const AppPaths paths(home.path());
    IniWR().WriteString(settings_keys::kOptionSection, settings_keys::kNetwork, u"lo",
                        paths.global_settings_file());
    const LoginServices services = services_of(service);
    {
        // The first login remembers the password.
        DesktopClient first(paths, services);
        if (log_in(first, true) < 0) {
            fprintf(stderr, "%s: the first login failed\n", data);
            return false;
        }
        first.session().logout();
    }
    const double window_wakeups = login_window_wakeups(paths, services, idle_seconds);
    DesktopClient client(paths, services);
    const double login_ms = log_in(client, false);
    if (login_ms < 0) {
        fprintf(stderr, "%s: the login with the remembered password failed\n", data);
        return false;
    }
    settle(6000); // the information refresh (3 s after the tree) and its answers
    const long rss = resident_kib(getpid());
    const long before = switches();
    settle(idle_seconds * 1000);
    const double wakeups = static_cast<double>(switches() - before) / idle_seconds;
    printf("%-22s remembered-password login to tree drawn %7.1f ms | RSS %7ld KiB | idle %.1f "
           "wake-ups/s (login window alone: %.1f/s)\n",
           data, login_ms, rss, wakeups, window_wakeups);
    fflush(stdout);
    client.session().logout();
    return true;
}

bool run(ServiceProcess& service, const char* data, int idle_seconds) {
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1); // read by pl_init
    if (pl_init() != 1) {
        return false;
    }
    const bool measured = measure(service, data, idle_seconds);
    pl_terminate();
    return measured;
}

// One data set in this process (the core reads its addresses once per
// process): 0 contacts means the demo data.
int one(int contacts, int idle_seconds, int argc, char** argv) {
    // A display there is (xvfb-run -a) is measured, as a user's; offscreen only without one.
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    char key_dir[] = "/tmp/pellio-footprint-key-XXXXXX";
    setenv("XDG_CONFIG_HOME", mkdtemp(key_dir), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    bool ok = false;
    if (contacts == 0) {
        ServiceProcess demo;
        ok = demo.ready() && run(demo, "demo data", idle_seconds);
    } else {
        const auto generated = GeneratedService::start(contacts, 0, 100);
        const std::string label = std::to_string(contacts) + " contacts";
        ok = generated != nullptr && run(*generated->service, label.c_str(), idle_seconds);
    }
    std::filesystem::remove_all(key_dir);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--one") {
        return one(atoi(argv[2]), std::max(1, atoi(argv[3])), argc, argv);
    }
    const int contacts = argc > 1 ? atoi(argv[1]) : 10000;
    const int idle_seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    int failed = 0;
    for (const int set : {0, contacts}) {
        const std::string command = std::string(argv[0]) + " --one " + std::to_string(set) + " " +
                                    std::to_string(idle_seconds) + " 2>/dev/null";
        failed += system(command.c_str()) != 0;
    }
    return failed == 0 ? 0 : 1;
}
