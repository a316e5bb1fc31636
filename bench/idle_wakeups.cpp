// How often an idle core wakes the CPU, per thread, in the two states a
// desktop client spends most of its life in: started but logged out (the
// login window), and logged in to pellio-service and settled (nothing but
// the keep-alive to do). Counts the context switches of each core thread
// over a measuring window (default 20 s per state).
//   build/bench/bench/idle_wakeups [seconds]
#include "support/service_process.h"
#include "util/settings.h"

#include "pellio/pellio.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace pellio;

namespace {

std::atomic<bool> logged_in{false};
std::atomic<bool> failed{false};

void on_login(int code, intptr_t, intptr_t, void*) {
    if (code == PL_LOGIN_DONE) {
        logged_in = true;
    } else if (code == PL_LOGIN_AUTH_FAILED || code == PL_LOGIN_NETWORK_ERROR ||
               code == PL_LOGIN_UNKNOWN_ERROR || code == PL_LOGIN_BAD_ID) {
        failed = true;
    }
}

// Context switches (voluntary and not) of every thread but this one, by
// thread name (the core names its threads).
std::map<std::string, long> switches_by_thread() {
    const long self = syscall(SYS_gettid);
    std::map<std::string, long> by_name;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return by_name;
    }
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self) {
            continue;
        }
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(task + "/comm") >> std::ws, name);
        std::ifstream status(task + "/status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::atol(line.substr(line.find(':') + 1).c_str());
            }
        }
        by_name[name] += total;
    }
    closedir(tasks);
    return by_name;
}

void measure(const char* state, int seconds) {
    const auto before = switches_by_thread();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = switches_by_thread();
    double all = 0;
    for (const auto& [name, count] : after) {
        const auto found = before.find(name);
        const long woke = count - (found != before.end() ? found->second : 0);
        all += woke;
        std::printf("%-10s %-16s %6ld wake-ups in %d s = %.2f per second\n", state, name.c_str(),
                    woke, seconds, static_cast<double>(woke) / seconds);
    }
    std::printf("%-10s %-16s %6.0f wake-ups in %d s = %.2f per second (goal <= 0.1)\n", state,
                "all core threads", all, seconds, all / seconds);
}

bool wait_for(const std::atomic<bool>& flag, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!flag && !failed && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ServiceProcess service;
    if (!service.ready()) {
        std::fprintf(stderr, "pellio-service did not start\n");
        return 1;
    }
    core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
    pl_set_unknow_serve_address();
    if (pl_init() != 1) {
        std::fprintf(stderr, "pl_init failed\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // let start-up settle
    measure("logged out", seconds);

    pl_login("100000001", "demo-password-1", on_login, nullptr);
    if (!wait_for(logged_in, std::chrono::seconds(20))) {
        std::fprintf(stderr, "the login did not complete: nothing logged in was measured\n");
        pl_terminate();
        return 1;
    }
    // The login's one-shot timers (score, schedule list, offline messages)
    // are done within 3 s; then only the keep-alive is left.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    measure("logged in", seconds);
    pl_loginout();
    pl_terminate();
    return 0;
}
