// A chat page taking a backlog: 1,000 lines delivered to a conversation
// that has no page yet (a contact who wrote while the user was away), then
// the page drawn. Reports the time from the first line to the page drawn.
//   chat_page [lines] [runs]
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "events/event_stream.h"
#include "session/session.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int lines = argc > 1 ? atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TempDir home;
    client::EventStream events;
    client::Session session(AppPaths(home.path()), events); // never logged in
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        CPlMsgDlgView chat(session);
        chat.show();
        chat.open(100, false, false); // another conversation in front
        const QString line = QStringLiteral("韩梅梅(2026-12-14 09:00:00)\r\nA line of the backlog, "
                                            "with some 中文 in it, number %1");
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < lines; ++n) {
            chat.deliver(200, false, line.arg(n));
        }
        chat.tabs()->setCurrentWidget(chat.page(200));
        chat.repaint();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        printf("run %d: %d lines into a new page, drawn: %.1f ms\n", run, lines, times.back());
    }
    std::sort(times.begin(), times.end());
    printf("median %.1f ms (goal < 100)\n", times[times.size() / 2]);
    return 0;
}
