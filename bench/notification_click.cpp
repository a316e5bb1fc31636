// A click on a desktop notification until its conversation's page is in
// front and drawn: the real D-Bus protocol on a session bus of its own
// (dbus-daemon) with a stand-in notification service, the main and chat
// windows as the program wires them, `pages` conversations open with a
// backlog each. Reports the median and the slowest of `clicks` clicks from
// the service sending "ActionInvoked" to the page painted (goal: well
// under half a second; the click waits for nothing but the bus).
//   notification_click [pages] [clicks]
#include "app/stand_in_notifications.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "events/event_stream.h"
#include "mainwin/main_window.h"
#include "platform/desktop_notifications.h"
#include "session/session.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFirstStranger = 100000100;
constexpr int kBacklog = 200;

// Runs the event loop until `done` or 5 s have passed; false on the time-out.
template <typename Done> bool spin_until(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? atoi(argv[1]) : 20;
    const int clicks = argc > 2 ? atoi(argv[2]) : 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrivateSessionBus bus;
    QApplication app(argc, argv);
    if (pages < 1 || clicks < 1 || !bus.start()) {
        fprintf(stderr, "usage: notification_click [pages] [clicks] (needs dbus-daemon)\n");
        return 1;
    }
    StandInNotifications service;
    if (!service.register_on_bus()) {
        fprintf(stderr, "no stand-in notification service on the bus\n");
        return 1;
    }
    TempDir home;
    const AppPaths paths(home.path());
    client::EventStream events;
    client::Session session(paths, events); // never logged in: everyone writes as a stranger
    PlMainWin window(paths, session);
    CPlMsgDlgView chat(session);
    window.set_chat_link(&chat);
    QObject::connect(&chat, &CPlMsgDlgView::seen, &window, &PlMainWin::seen);
    window.show();
    if (!spin_until([&window] { return window.desktop_notifications().available(); })) {
        fprintf(stderr, "the client never saw the service\n");
        return 1;
    }
    std::vector<double> times;
    for (int click = 0; click < clicks; ++click) {
        QApplication::setActiveWindow(nullptr); // the user is elsewhere
        service.clear();
        // Every conversation writes; the backlog only once.
        for (int page = 0; page < pages; ++page) {
            const int32_t id = kFirstStranger + page;
            const std::u16string name = u"stranger " + std::u16string(1, u'A' + page % 26);
            for (int line = 0; line < (click == 0 ? kBacklog : 1); ++line) {
                window.session_event(
                    client::MessageStored{id, false, 0, name, u"a line of the backlog", 0, "", ""});
            }
            client::Notification notice{
                client::NotificationKind::Message, name, false, false, 0, true};
            notice.conversation = id;
            notice.text = u"a line of the backlog";
            window.session_event(notice);
        }
        // One each, in the order they wrote (the oldest closed to make room).
        if (!spin_until([&] { return service.calls.size() >= pages; })) {
            fprintf(stderr, "the notifications never reached the service\n");
            return 1;
        }
        // A user clicks a moment later: the service's answers have come back by then.
        QElapsedTimer moment;
        moment.start();
        spin_until([&moment] { return moment.elapsed() > 100; });
        // The newest notification: its conversation is the last to write.
        const StandInNotifications::Call& newest = service.calls.back();
        const int32_t target = kFirstStranger + pages - 1;
        QElapsedTimer clock;
        clock.start();
        emit service.ActionInvoked(newest.id, QStringLiteral("default"));
        if (!spin_until([&] {
                return chat.isVisible() && chat.current_page() != nullptr &&
                       chat.current_page()->id() == target;
            })) {
            fprintf(stderr, "the page never came\n");
            return 1;
        }
        chat.repaint(); // drawn, as the user sees it
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        chat.command(CPlMsgDlgView::kBack);
    }
    window.dismiss_notifications();
    std::sort(times.begin(), times.end());
    printf("notification click to page drawn, %d pages open, %d clicks: median %.2f ms, "
           "slowest %.2f ms\n",
           pages, clicks, times[times.size() / 2], times.back());
    return 0;
}
