// A chat page taking a backlog: 1,000 entries delivered to a conversation
// that has no page yet (a contact who wrote while the user was away), then
// the page drawn. Reports the time from the first entry to the page drawn,
// and then what one more entry costs on the page in front, drawn each time,
// as the page grows to its bound and beyond (the oldest leaving): the cost
// must not grow with the page.
//   chat_page [entries] [runs]
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "chat/transcript.h"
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

namespace {

ChatEntry entry(int n) {
    return ChatEntry{n % 3 == 0 ? EntryKind::Own : EntryKind::Peer,
                     n % 3 == 0 ? QStringLiteral("Li Lei") : QStringLiteral("韩梅梅"),
                     QStringLiteral("2026-12-14 09:00:00"),
                     QStringLiteral("A line of the backlog, with some 中文 in it,\r\nand a second "
                                    "line, number %1")
                         .arg(n)};
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? atoi(argv[1]) : 1000;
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
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < entries; ++n) {
            chat.deliver(200, false, entry(n));
        }
        const double delivered = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        chat.tabs()->setCurrentWidget(chat.page(200));
        chat.repaint();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        printf("run %d: %d entries into a new page (%d kept): delivered %.1f ms, drawn: %.1f ms\n",
               run, entries, chat.page(200)->entries(), delivered, times.back());
    }
    printf("median %.1f ms (goal < 50)\n", median(times));

    // One entry more on the page in front, drawn: by how full the page is.
    CPlMsgDlgView chat(session);
    chat.show();
    chat.open(300, false, false);
    const int bound = Transcript::kMaxEntries;
    const struct {
        const char* what;
        int from;
    } stages[] = {{"to a page of 50 entries", 50},
                  {"to a page of 350 entries", bound - 150},
                  {"to a full page (the oldest leaving)", bound + 500},
                  {"to a full page, 5,000 later", bound + 5000}};
    int delivered = 0;
    for (const auto& stage : stages) {
        for (; delivered < stage.from; ++delivered) {
            chat.deliver(300, false, entry(delivered));
        }
        chat.repaint();
        std::vector<double> each;
        for (int n = 0; n < 100; ++n, ++delivered) {
            QElapsedTimer clock;
            clock.start();
            chat.deliver(300, false, entry(delivered));
            chat.repaint();
            each.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e3);
        }
        // The worst: the one in fifty that takes the oldest tenth out.
        printf("one entry %s, drawn: median %.0f us, worst %.0f us (page holds %d)\n", stage.what,
               median(each), *std::max_element(each.begin(), each.end()),
               chat.page(300)->entries());
    }
    return 0;
}
