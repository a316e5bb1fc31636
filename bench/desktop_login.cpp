// The desktop client's two speed figures:
//  1. from the program's start to the login window on the screen: the
//     program is started afresh `runs` times (this file re-runs itself with
//     --start-child, which does what main() does up to the login window);
//  2. the longest stall of the GUI thread during a login over the HTTPS
//     sign-in against pellio-service: a 1 ms timer on the GUI thread, the
//     largest gap between its ticks from pressing "登录" to event 14.
//   desktop_login [runs]   under a display (xvfb-run -a), else offscreen
#include "app/gui_service.h"
#include "pellio/pellio.h"
#include "platform/event_pump.h"
#include "platform/icons.h"
#include "session/session.h"
#include "settings/ini_wr.h"
#include "settings/settings_keys.h"
#include "shell/desktop_client.h"
#include "shell/login_dialog.h"
#include "shell/pellio_app.h"
#include "support/service_process.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The parent writes this number into the child's command line and the child subtracts it from its
// own reading. That works because the steady clock on Linux has one origin for all processes; a
// clock that starts with each process would give a meaningless figure.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// mkdtemp fills in the X's, so each call gets a folder of its own and no run sees the settings of
// an earlier one. The folder outlives the call: callers delete it after the objects that use it
// are gone.
std::filesystem::path fresh_home() {
    char pattern[] = "/tmp/pellio-desktop-bench-XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    IniWR().WriteString(settings_keys::kOptionSection, settings_keys::kNetwork, u"lo",
                        AppPaths(home).global_settings_file());
    return home;
}

// Reports the first paint of the login window: the user sees it.
class ShownProbe : public QObject {
public:
    // `started_ns` is the parent's reading from before the launch, so the shell, program loading
    // and everything ahead of the first paint count too.
    explicit ShownProbe(int64_t started_ns) : started_ns_(started_ns) {}
    // Installed on the application, so it sees the events of all GUI-thread objects; window()
    // leads from a painted child widget to its dialog. Returning false lets the paint go on. With
    // a start at 5,000,000,000 ns and a paint at 5,123,456,789 ns it prints 123.46.
    bool eventFilter(QObject* target, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(target);
        if (event->type() == QEvent::Paint && widget != nullptr && !reported_) {
            if (auto* login = qobject_cast<CLoginDlg*>(widget->window())) {
                reported_ = true;
                printf("%.2f\n", static_cast<double>(now_ns() - started_ns_) / 1e6);
                // stdout is a pipe here and would be buffered; the flush hands the parent its
                // number at once.
                fflush(stdout);
                // Closing waits for the next turn of the event loop, so the dialog is not rejected
                // in the middle of its own paint event.
                QTimer::singleShot(0, login, &QDialog::reject);
            }
        }
        return false;
    }

private:
    int64_t started_ns_;
    bool reported_ = false;
};

// What main() does up to the login window, then closes it.
int start_child(int argc, char** argv, int64_t started_ns) {
    QApplication qt(argc, argv);
    ShownProbe probe(started_ns);
    qt.installEventFilter(&probe);
    QApplication::setWindowIcon(svg_icon(QStringLiteral("logo")));
    const std::filesystem::path home = fresh_home();
    const AppPaths paths(home);
    CLibPellioApp app;
    if (!app.start()) {
        return 1;
    }
    {
        // The inner scope destroys the client before the app is stopped and its home folder
        // deleted.
        DesktopClient client(paths);
        // Queued, so a finish signalled during client.start() still ends the loop: a direct quit()
        // before exec() has no effect.
        QObject::connect(&client, &DesktopClient::finished, &qt, &QApplication::quit,
                         Qt::QueuedConnection);
        client.start();
        QApplication::exec();
    }
    app.stop();
    std::filesystem::remove_all(home);
    return 0;
}

// Starts run one after another. A failed start is reported and left out, so the result can be
// shorter than `runs`, or empty.
std::vector<double> start_times(const char* self, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const std::string command =
            std::string(self) + " --start-child " + std::to_string(now_ns()) + " 2>/dev/null";
        FILE* child = popen(command.c_str(), "r");
        double shown = -1;
        // Blocks until the child prints its figure; a child that ends without one gives end of
        // file, and `shown` stays -1.
        if (child == nullptr || fscanf(child, "%lf", &shown) != 1) {
            fprintf(stderr, "the program did not show its login window\n");
        }
        if (child != nullptr) {
            // Waits for the child to end, so its shutdown does not overlap the next measured
            // start.
            pclose(child);
        }
        if (shown >= 0) {
            times.push_back(shown);
        }
    }
    return times;
}

struct LoginFigures {
    double login_ms = 0;
    double longest_stall_ms = 0;
    bool succeeded = false;
};

// The pump is declared last and so destroyed first: its callback holds a reference to the dialog
// and must not outlive it.
LoginFigures one_login(ServiceProcess& service) {
    const std::filesystem::path home = fresh_home();
    const AppPaths paths(home);
    paths.ensure_user_folder(u"13900000001"); // no service number: the HTTPS sign-in runs
    const LoginServices services = services_of(service);
    LoginFigures figures;
    {
        client::EventStream stream;
        client::Session session(paths, stream, services.session_services());
        CLoginDlg login(paths, session, services);
        EventPump pump(stream,
                       [&login](client::SessionEvent& event) { login.session_event(event); });
        login.show();
        // Handles the pending show and paint events now, so they are not counted as a stall of the
        // login.
        QApplication::processEvents();
        login.findChild<QLineEdit*>(QString::number(CLoginDlg::kPassword))
            ->setText(QStringLiteral("demo-password-1"));

        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        Clock::time_point last_tick = Clock::now();
        // Each tick measures the gap since the one before: ticks at 0, 1, 2 and 19 ms give a
        // longest stall of 17 ms. An idle thread still shows about 1 ms, the timer's interval.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            figures.longest_stall_ms = std::max(figures.longest_stall_ms, ms_since(last_tick));
            last_tick = Clock::now();
        });
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!login.login_in_progress()) {
                wait.quit();
            }
        });
        const Clock::time_point started = Clock::now();
        ticker.start();
        // Reset right before the press, so the time start_login() itself holds the thread falls
        // into the first gap.
        last_tick = Clock::now();
        login.start_login();
        // Started after the press, so the state before it cannot be taken for a finished login.
        // Polling every 5 ms makes `login_ms` coarse by about that much.
        poll.start(5);
        wait.exec();
        // No tick closes the last gap, so it is added by hand.
        figures.longest_stall_ms = std::max(figures.longest_stall_ms, ms_since(last_tick));
        figures.login_ms = ms_since(started);
        figures.succeeded = login.login_succeeded();
    }
    pl_loginout();
    std::filesystem::remove_all(home);
    return figures;
}

// Sorts its own copy. An even count gives the upper middle value: 10, 20, 30, 40 gives 30.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--start-child") {
        return start_child(argc, argv, std::stoll(argv[2]));
    }
    if (getenv("DISPLAY") == nullptr && getenv("QT_QPA_PLATFORM") == nullptr) {
        fprintf(stderr, "no display: measuring offscreen (xvfb-run -a gives the X figure)\n");
        // Set before the starts are measured, because the children inherit it.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    const std::vector<double> shown = start_times(argv[0], runs);
    if (shown.empty()) {
        return 1;
    }
    printf("start to login window shown: median %.1f ms, min %.1f ms, max %.1f ms (%zu starts)\n",
           median(shown), *std::min_element(shown.begin(), shown.end()),
           *std::max_element(shown.begin(), shown.end()), shown.size());

    QApplication qt(argc, argv);
    ServiceProcess service;
    if (!service.ready()) {
        fprintf(stderr, "pellio-service did not start\n");
        return 1;
    }
    // Must come before pl_init(), which reads the address.
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    char key_dir[] = "/tmp/pellio-desktop-bench-key-XXXXXX";
    setenv("XDG_CONFIG_HOME", mkdtemp(key_dir), 1);
    if (pl_init() != 1) {
        return 1;
    }
    std::vector<double> logins;
    std::vector<double> stalls;
    for (int run = 0; run < runs; ++run) {
        const LoginFigures figures = one_login(service);
        if (!figures.succeeded) {
            fprintf(stderr, "login %d did not succeed\n", run + 1);
            continue;
        }
        // Both lists grow together, so the check for empty stalls below covers the logins too.
        logins.push_back(figures.login_ms);
        stalls.push_back(figures.longest_stall_ms);
    }
    pl_terminate();
    std::filesystem::remove_all(key_dir);
    if (stalls.empty()) {
        return 1;
    }
    printf("login over HTTPS sign-in (\"network ready\" held on screen, not the road): median %.1f "
           "ms\n",
           median(logins));
    printf("longest GUI-thread stall during a login: median %.1f ms, max %.1f ms (%zu logins)\n",
           median(stalls), *std::max_element(stalls.begin(), stalls.end()), stalls.size());
    return 0;
}
