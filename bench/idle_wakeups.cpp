// How often an idle, connected core wakes the CPU: with the keep-alive and
// three one-second timers armed and nothing else to do, counts the context
// switches of the core's threads over a measuring window (default 10 s).
//   build/bench/bench/idle_wakeups [seconds]
#include "loopback_ops.h"

#include "pellio/pellio.h"
#include "timer/timer_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace pellio;

namespace {

int keep_timer(void*) {
    return 1;
}

// Voluntary plus involuntary context switches of every thread but this one.
long core_thread_switches() {
    const long self = syscall(SYS_gettid);
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self) {
            continue;
        }
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::atol(line.substr(line.find(':') + 1).c_str());
            }
        }
    }
    closedir(tasks);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    LoopbackLink link;
    link.install();
    if (pl_init() != 1) {
        std::fprintf(stderr, "pl_init failed\n");
        return 1;
    }
    timer_add({TimerKind::KeepAlive}, 9000, keep_timer, nullptr); // the keep-alive period
    for (int i = 0; i < 3; ++i) {
        timer_add({TimerKind::Test, i}, 100, keep_timer, nullptr); // one-second timers
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let start-up settle
    const long before = core_thread_switches();
    const int64_t ticks_before = timer_ticks();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = core_thread_switches();
    const int64_t ticks_after = timer_ticks();
    pl_terminate();
    std::printf("core threads: %ld context switches in %d s = %.2f per second "
                "(a thread ticking every 10 ms would make about 100); %lld ticks counted\n",
                after - before, seconds, static_cast<double>(after - before) / seconds,
                static_cast<long long>(ticks_after - ticks_before));
    return 0;
}
