// The desktop client's contact tree for a user with 10,000 contacts in 100
// buddy lists, logged in to pellio-service on loopback:
//  - the time from the login-done event on the GUI thread to the tree built
//    and drawn (goal < 100 ms);
//  - a storm of 10,000 presence changes sent through the service in about a
//    second while the tree is shown: the longest GUI-thread stall (goal < 16
//    ms) and the time until the tree shows every contact's last state.
//   contact_tree [contacts] [lists] [runs]
#include "generated_service.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/main_window.h"
#include "pellio/pellio.h"
#include "platform/event_pump.h"
#include "session/session.h"
#include "stall_probe.h"
#include "support/temp_dir.h"
#include "widgets/contact_display.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kFirstGenerated = 200000000;
// Presence values of the storm and the state each shows.
constexpr int kValues[] = {400, 600, 300, 0};
constexpr int kStates[] = {66, 67, 69, 0};

double ms(qint64 ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int contacts = argc > 1 ? atoi(argv[1]) : 10000;
    const int lists = argc > 2 ? atoi(argv[2]) : 100;
    const int runs = argc > 3 ? atoi(argv[3]) : 3;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    const auto generated = GeneratedService::start(contacts, 0, lists);
    if (!generated) {
        return 1;
    }
    ServiceProcess& service = *generated->service;
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    if (pl_init() != 1) {
        return 1;
    }
    printf("user with %d contacts in %d lists\n", contacts, lists);

    std::vector<double> builds;
    std::unique_ptr<client::EventStream> stream;
    std::unique_ptr<client::Session> session;
    std::unique_ptr<PlMainWin> window;
    std::unique_ptr<EventPump> pump;
    TempDir home;
    for (int run = 0; run < runs; ++run) {
        pump.reset();
        window.reset();
        session.reset();
        stream = std::make_unique<client::EventStream>();
        const AppPaths paths(home.path() / std::to_string(run));
        session = std::make_unique<client::Session>(paths, *stream, client::Session::Services{});
        QElapsedTimer since_done;
        qint64 drawn_ns = -1;
        pump = std::make_unique<EventPump>(*stream, [&](client::SessionEvent& event) {
            if (window) {
                window->session_event(event);
                return;
            }
            const auto* changed = std::get_if<client::SessionStateChanged>(&event);
            if (changed == nullptr || changed->state != client::SessionState::LoggedIn) {
                return;
            }
            // Logged in: from here to the tree drawn.
            since_done.start();
            window = std::make_unique<PlMainWin>(paths, *session);
            window->resize(360, 640);
            window->take_over();
            window->show();
            QTreeWidget* tree = window->buddy_tree().tree();
            QTimer::singleShot(0, tree, [&, tree] {
                // The build runs from its own timer; the first paint after it counts.
                QTimer::singleShot(5, tree, [&, tree] {
                    tree->viewport()->repaint();
                    drawn_ns = since_done.nsecsElapsed();
                    app.quit();
                });
            });
        });
        pump->set_frame_done([&] {
            if (window) {
                window->frame_done();
            }
        });
        client::Session::LoginRequest request;
        request.user = u"100000001";
        request.password = "demo-password-1";
        request.saved_server_address = false;
        session->login(std::move(request));
        QTimer::singleShot(60'000, &app, [&] { app.exit(1); });
        if (app.exec() != 0 || drawn_ns < 0 || !window->buddy_tree().built()) {
            fprintf(stderr, "run %d: no tree\n", run);
            return 1;
        }
        // The build waits 1 ms on its timer and the check waits 5 ms more; both are taken off.
        builds.push_back(ms(drawn_ns) - 6.0);
        printf("run %d: login done -> tree built and drawn %.1f ms (%d items at the root)\n", run,
               builds.back(), window->buddy_tree().tree()->topLevelItemCount());
        if (run + 1 < runs) {
            session->logout();
        }
    }
    std::sort(builds.begin(), builds.end());
    printf("median login done -> tree drawn: %.1f ms (goal < 100)\n", builds[builds.size() / 2]);

    // The storm, through the service, while the last tree is shown.
    CBuddyTree& tree = window->buddy_tree();
    {
        // The refreshes of the login settle first.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 2000) {
            app.processEvents(QEventLoop::AllEvents, 50);
        }
    }
    StallProbe probe;
    std::atomic<bool> sent{false};
    qint64 storm_ns = 0;
    std::thread storm([&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < contacts; ++i) {
            service.control("presence " + std::to_string(kFirstGenerated + i) + " " +
                            std::to_string(kValues[i % 4]));
        }
        storm_ns = clock.nsecsElapsed();
        sent = true;
    });
    QElapsedTimer since_sent;
    qint64 last_state_ns = -1;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!sent) {
            return;
        }
        if (!since_sent.isValid()) {
            since_sent.start();
        }
        for (int i = 0; i < contacts; ++i) {
            QTreeWidgetItem* item = tree.find_contact_item(kFirstGenerated + i);
            if (item == nullptr ||
                tree.image_of(item) != contact_display::image_for_state(kStates[i % 4])) {
                return;
            }
        }
        last_state_ns = since_sent.nsecsElapsed();
        app.quit();
    });
    check.start(20);
    QTimer::singleShot(120'000, &app, [&] { app.exit(1); });
    const int result = app.exec();
    storm.join();
    printf("storm: %d presence changes sent through the service in %.0f ms\n", contacts,
           ms(storm_ns));
    printf("longest GUI-thread stall during the storm %.1f ms (goal < 16)\n", probe.longest_ms());
    if (result != 0 || last_state_ns < 0) {
        printf("FAILED: the tree never showed every last state\n");
        return 1;
    }
    printf("every contact's last state shown %.0f ms after the last change was sent\n",
           ms(last_state_ns));
    session->logout();
    pump.reset();
    window.reset();
    session.reset();
    pl_terminate();
    return 0;
}
