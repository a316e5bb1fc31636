// A stranger's flood on the signed-in desktop client, in this process,
// against pellio-service: Li Lei (who has nobody on his list) logs in
// through the login window; a stranger in a process of its own
// (flood_sender) sends him texts as fast as the service accepts them. The
// client's resident memory is sampled all along; the texts are then read
// (their page shown) and the memory taken again. Shared by the GUI test and
// the soak in bench/.
#pragma once

#include "app/gui_home.h"
#include "app/gui_service.h"
#include "chat/chat_page.h"
#include "chat/chat_view.h"
#include "mainwin/buddy_tree.h"
#include "mainwin/main_window.h"
#include "shell/desktop_client.h"
#include "store/local_store.h"
#include "support/flood_service.h"
#include "support/local_servers.h"
#include "support/service_process.h"
#include "widgets/notification_bubble.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace stranger_flood {

using flood_service::kLiLei;
using flood_service::kStranger;
using flood_service::kTextBytes;
using flood_service::service_arguments;
using flood_service::write_data;

// This process's resident memory (/proc/self/statm), in KiB.
inline long rss_kib() {
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the event loop until `done` or `limit_ms`, sampling the memory every
// few milliseconds; false on time-out.
template <typename Done> bool run_until(Done done, int limit_ms, long* peak_kib) {
    QElapsedTimer waited;
    waited.start();
    qint64 sampled = -1000;
    while (!done()) {
        if (waited.elapsed() > limit_ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (peak_kib != nullptr && waited.elapsed() - sampled >= 20) {
            sampled = waited.elapsed();
            *peak_kib = std::max(*peak_kib, rss_kib());
        }
    }
    return true;
}

// Logs Li Lei in through the login window; true once the tree is built.
inline bool log_in(DesktopClient& client) {
    client.start();
    CLoginDlg& login = *client.login_window();
    login.findChild<QComboBox*>(QString::number(CLoginDlg::kMobile))
        ->setEditText(QStringLiteral("13900000001"));
    login.findChild<QLineEdit*>(QString::number(CLoginDlg::kPassword))
        ->setText(QStringLiteral("demo-password-1"));
    login.start_login();
    return run_until(
        [&client] {
            return client.main_window() != nullptr && client.main_window()->isVisible() &&
                   client.main_window()->buddy_tree().built();
        },
        30000, nullptr);
}

// The stranger's lines in the history, counted on the store's worker.
inline int stored_lines(client::Session& session) {
    std::atomic<int> rows{-1};
    session.store().run([&rows](CLocalStore& store) { rows = store.count_history(kStranger); });
    session.store().flush();
    return rows.load();
}

struct Figures {
    int sent = 0;       // accepted by the service
    int stored = 0;     // lines of the stranger in the history
    long start_kib = 0; // logged in, before the flood
    long peak_kib = 0;  // the most while the texts came
    long after_kib = 0; // once they were stored and read
    double seconds = 0; // from the first text to the last one stored
    bool finished = false;
    // Before they were read: the texts counted unread, and the bubble's title.
    int unread = 0;
    QString bubble_title;
};

// `open_page`: the stranger's page is open and current in the shown chat
// window all along; else no chat window is shown until the texts are read.
inline Figures flood(DesktopClient& client, ServiceProcess& service, int count, bool open_page,
                     const char* sender_binary) {
    Figures figures;
    PlMainWin& window = *client.main_window();
    CPlMsgDlgView& chat = *client.chat_window();
    if (open_page) {
        chat.open(kStranger, false, false);
    } else {
        QApplication::setActiveWindow(nullptr); // the user is elsewhere: the bubble tells
    }
    QApplication::processEvents();
    figures.start_kib = rss_kib();
    figures.peak_kib = figures.start_kib;
    QElapsedTimer took;
    took.start();
    ChildProcess sender(flood_service::sender_command(sender_binary, service.sipc_port, count));
    bool sender_done = false;
    bool sender_failed = false;
    QElapsedTimer read;
    read.start();
    const int limit_ms = 60000 + count * 100; // the history takes some 20 to 50 a second
    run_until(
        [&] {
            if (read.elapsed() < 50) {
                return false;
            }
            read.restart();
            // (A wait shorter than 2 ms rounds down to none.)
            while (const auto line = sender.read_line(std::chrono::milliseconds(2))) {
                sender_done = sender_done || line->rfind("done ", 0) == 0;
                sender_failed = sender_failed || line->rfind("failed ", 0) == 0;
                if (sender_done || line->rfind("accepted ", 0) == 0) {
                    figures.sent = std::max(figures.sent, atoi(line->c_str() + line->find(' ')));
                }
            }
            return sender_done || sender_failed;
        },
        limit_ms, &figures.peak_kib);
    // Every line stored: asked now and then, the window running meanwhile.
    // What the service kept comes after the sender is done, at the
    // client's pace: waited for as long as lines keep coming.
    QElapsedTimer asked;
    asked.start();
    QElapsedTimer grew;
    grew.start();
    run_until(
        [&] {
            if (asked.elapsed() < 200) {
                return false;
            }
            asked.restart();
            const int stored = stored_lines(client.session());
            if (stored > figures.stored) {
                grew.restart();
            }
            figures.stored = stored;
            return figures.stored >= figures.sent || grew.elapsed() > 60000;
        },
        60000 + count * 100, &figures.peak_kib);
    figures.seconds = static_cast<double>(took.elapsed()) / 1000.0;
    figures.finished = sender_done && figures.stored == count;
    figures.unread = window.unread();
    figures.bubble_title = window.bubble().is_shown() ? window.bubble().title() : QString();
    // Read: the page shown, the notifications taken away.
    window.bring_forward();
    chat.open(kStranger, false, false);
    window.dismiss_notifications();
    run_until([&] { return client.events().waiting() == 0; }, 20000, &figures.peak_kib);
    QApplication::processEvents();
    figures.after_kib = rss_kib();
    return figures;
}

} // namespace stranger_flood
