// A presence storm into the desktop client's GUI thread: 100,000 changes of
// 10,000 contacts in 2 s from a core thread, 150 µs of GUI work per contact
// shown. Reports the longest time the GUI thread could not answer (a 1 ms
// probe timer's worst lateness), the frames that took events, and how long
// after the storm the last contact showed its last state. Exits non-zero
// when a contact never showed its last state.
#include "platform/event_pump.h"
#include "stall_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kContacts = 10'000;
constexpr int kChanges = 100'000;
constexpr auto kStorm = std::chrono::seconds(2);
constexpr auto kWorkPerContact = std::chrono::microseconds(150);

void busy_for(std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The "model": the latest change of each contact, and what the GUI showed.
    std::vector<std::atomic<int>> latest(kContacts + 1);
    std::vector<int> shown(kContacts + 1, -1);
    int redraws = 0;
    int pending_last = 0; // after the storm: contacts not yet showing their last change
    std::atomic<bool> storm_over{false};
    client::EventStream stream;
    QElapsedTimer since_storm;
    qint64 last_state_after_ms = -1;

    EventPump pump(stream, [&](client::SessionEvent& event) {
        const auto* refresh = std::get_if<client::ContactListChanged>(&event);
        if (refresh == nullptr) {
            return;
        }
        busy_for(kWorkPerContact);
        ++redraws;
        const int contact = refresh->id;
        const bool was_last = storm_over.load() && shown[contact] == latest[contact].load();
        shown[contact] = latest[contact].load();
        if (storm_over.load() && !was_last && --pending_last == 0) {
            last_state_after_ms = since_storm.elapsed();
            app.quit();
        }
    });

    StallProbe probe;

    std::thread core([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int change = 0; change < kChanges; ++change) {
            const int contact = static_cast<int>((change * 7919LL) % kContacts) + 1;
            latest[contact].store(change);
            stream.push(client::contact_refresh(contact));
            if (change % 500 == 499) {
                std::this_thread::sleep_until(start + kStorm * (change + 1) / kChanges);
            }
        }
        QMetaObject::invokeMethod(&app, [&] {
            since_storm.start();
            // From here on the model stands still: count who still shows an older state.
            pending_last = 0;
            for (int contact = 1; contact <= kContacts; ++contact) {
                pending_last += shown[contact] != latest[contact].load() ? 1 : 0;
            }
            storm_over = true;
            if (pending_last == 0) {
                last_state_after_ms = 0;
                app.quit();
            }
        });
    });
    QTimer::singleShot(60'000, &app, [&] { app.exit(1); });
    const int result = app.exec();
    core.join();
    printf("presence storm: %d changes of %d contacts in %lld ms, %lld µs of GUI work each\n",
           kChanges, kContacts, static_cast<long long>(kStorm.count() * 1000),
           static_cast<long long>(kWorkPerContact.count()));
    printf("longest GUI-thread stall %.1f ms (goal < 16), frames %d, contacts redrawn %d\n",
           probe.longest_ms(), pump.frames(), redraws);
    if (result != 0 || last_state_after_ms < 0) {
        printf("FAILED: %d contacts never showed their last state\n", pending_last);
        return 1;
    }
    printf("last state shown %lld ms after the storm\n",
           static_cast<long long>(last_state_after_ms));
    return 0;
}
