// A full login against pellio-service on loopback of a user with 10,000
// contacts and 100 groups: the time from pl_login to event 14 and where it
// goes (the phases between the progress events).
//   login_timing [contacts] [groups] [runs]
#include "generated_service.h"
#include "util/settings.h"

#include "pellio/pellio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;

// Zero stands for "not arrived yet", which is what the wait in main tests.
std::atomic<int64_t> arrived[16]; // ns since the start of the run, per progress code
// Not atomic: it is set before pl_login, so before that login can report anything.
Clock::time_point run_start;

// A code that comes twice keeps its later time. Codes outside 0 to 15 are dropped, as they have no
// slot.
void record(int code, intptr_t, intptr_t, void*) {
    if (code >= 0 && code < 16) {
        arrived[code] =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - run_start).count();
    }
}

double ms(int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int contacts = argc > 1 ? atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? atoi(argv[2]) : 100;
    const int runs = argc > 3 ? atoi(argv[3]) : 7;
    const auto generated = GeneratedService::start(contacts, groups);
    if (!generated) {
        return 1;
    }
    // The service's address is known only once it runs, and the core is pointed at it before
    // pl_init.
    core_setting_override(CoreSetting::NavigationHost, generated->service->nav_host().c_str());
    pl_set_unknow_serve_address();
    if (pl_init() != 1) {
        return 1;
    }
    printf("user with %d contacts and %d groups; times in ms from pl_login\n", contacts, groups);
    printf("%4s %8s %8s %8s %8s %8s   (1 connecting, 2 authenticating, 8 registered, 11 contact "
           "list read, 14 done)\n",
           "run", "1", "2", "8", "11", "14");
    std::vector<double> totals;
    for (int run = 0; run < runs; ++run) {
        // Cleared before each login; an old time in the slot for 14 would end the wait at once.
        for (auto& slot : arrived) {
            slot = 0;
        }
        run_start = Clock::now();
        pl_login("100000001", "demo-password-1", record, nullptr);
        // Polls 3000 times at 200 µs, so a login gets at least 0.6 s before the run is given up.
        for (int i = 0; i < 3000 && arrived[PL_LOGIN_DONE] == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (arrived[PL_LOGIN_DONE] == 0) {
            fprintf(stderr, "run %d: no login\n", run);
            return 1;
        }
        // Each column counts from pl_login, so a phase is the difference of two neighbours: 12.0
        // under "2" and 20.0 under "8" mean 8.0 ms between them. A code that never came shows as
        // 0.0.
        printf("%4d %8.1f %8.1f %8.1f %8.1f %8.1f%s\n", run, ms(arrived[1]), ms(arrived[2]),
               ms(arrived[8]), ms(arrived[11]), ms(arrived[14]),
               run == 0 ? "   (with the navigation request)" : "");
        // The first run also pays for the navigation request and is left out. The default 7 runs
        // leave 6 totals, of which index 3 is reported; a single run leaves none and prints no
        // median.
        if (run > 0) {
            totals.push_back(ms(arrived[14]));
        }
        pl_loginout();
    }
    std::sort(totals.begin(), totals.end());
    if (!totals.empty()) {
        printf("median pl_login -> 14 without navigation: %.1f ms (min %.1f, max %.1f); the "
               "login timer alone waits 4 ticks (40 ms)\n",
               totals[totals.size() / 2], totals.front(), totals.back());
    }
    pl_terminate();
    return 0;
}
