// Chat between two logged-in clients through pellio-service on loopback:
// the core sends (as user 1), a raw client registered as user 2 receives
// and answers. Reports the send-to-arrival latency of single messages and
// the one-way rate with up to `window` messages waiting for their result.
// Beside the latency, in alternating rounds of the same run, the anchor: a
// text of the same size through a plain loopback relay (two hops).
//   chat_throughput [messages] [window]
#include "loopback_relay.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "util/settings.h"

#include "pellio/pellio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;

// The callback and the receiving thread write the values below under `lock` and then notify
// `changed`, so that a waiting condition is tested again.
std::mutex lock;
std::condition_variable changed;
// Counts the opening message too, so later phases compare with an earlier value and not with zero.
long arrivals = 0;
Clock::time_point last_arrival;
long results = 0;
bool logged_in = false;

// Serves login, sends and system messages alike. A success, a failure and a timeout each count as
// one result, so `results` says how many sends are finished, not how many worked. The message that
// comes with a success or a failure is destroyed here; on a timeout wparam is left alone.
void on_event(int code, intptr_t wparam, intptr_t, void*) {
    std::lock_guard guard(lock);
    if (code == PL_LOGIN_DONE) {
        logged_in = true;
    } else if (code == PL_DIA_SEND_OK || code == PL_DIA_SEND_FAIL) {
        pl_destroy_msg(reinterpret_cast<Msg*>(wparam));
        ++results;
    } else if (code == PL_DIA_SEND_TIMEOUT) {
        ++results;
    }
    changed.notify_all();
}

// The receiving client: answers invitations and messages, counts arrivals.
void receive(ServiceClient& client, const std::atomic<bool>& stop) {
    // The short wait brings the loop back to `stop` when nothing arrives, so that the join at the
    // end of main() can return.
    while (!stop) {
        Message m = client.next(std::chrono::milliseconds(100));
        // Only requests go on from here; anything with a status is an answer and gets none itself.
        if (m == nullptr || m->status != 0 || m->method == nullptr) {
            continue;
        }
        const std::string method = m->method;
        // The answer repeats the request's own numbers so that it can be matched: call 7, cseq 2
        // and method M give "I: 7" and "Q: 2 M".
        const std::string ids = "I: " + std::to_string(m->call_id) +
                                "\r\nQ: " + std::to_string(m->cseq) + " " + method + "\r\n";
        if (method == "I") {
            // L is the length of the body, the three characters "v=0".
            client.send("SIP-C/2.0 200 OK\r\n" + ids + "L: 3\r\n\r\nv=0");
        } else if (method == "M") {
            {
                // The time is taken before the answer is built and sent, so the latency leaves out
                // the way back. The inner block releases the lock before the notification and the
                // send.
                std::lock_guard guard(lock);
                ++arrivals;
                last_arrival = Clock::now();
            }
            changed.notify_all();
            const char* from = sipc_get_header(m.get(), "F");
            client.send("SIP-C/2.0 200 OK\r\nF: " + std::string(from != nullptr ? from : "") +
                        "\r\n" + ids + "\r\n");
        }
    }
}

// `done` runs with `lock` held, so it may read the shared values but must not lock again. Returns
// false if it still does not hold at the limit.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, done);
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const long total = argc > 1 ? atol(argv[1]) : 20000;
    const long window = argc > 2 ? atol(argv[2]) : 100;
    ServiceProcess service({"--keep-alive", "0"});
    if (!service.ready()) {
        fprintf(stderr, "pellio-service did not start\n");
        return 1;
    }
    ServiceClient receiver(service.sipc_port);
    if (!receiver.register_as("100000002", "demo-password-2")) {
        fprintf(stderr, "the receiver could not register\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    // From here on only this thread uses `receiver`.
    std::thread receiving(receive, std::ref(receiver), std::cref(stop));

    core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
    pl_set_unknow_serve_address();
    if (pl_init() != 1) {
        return 1;
    }
    pl_login("100000001", "demo-password-1", on_event, nullptr);
    if (!wait_until([] { return logged_in; }, std::chrono::seconds(10))) {
        fprintf(stderr, "login failed\n");
        return 1;
    }
    pl_set_system_msg_cb(on_event, nullptr);
    // Waits about 5 s at most (500 times 10 ms) for user 2 to show as online. If that does not
    // happen the run goes on, and the first message decides.
    for (int i = 0; i < 500 && pl_is_on_line_by_id(100000002) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The first message opens the dialog (and waits for it); the rest go inside.
    pl_dialog_send(100000002, "hello", on_event, nullptr);
    if (!wait_until([] { return arrivals == 1; }, std::chrono::seconds(10))) {
        fprintf(stderr, "the first message did not arrive\n");
        return 1;
    }

    // Rounds alternate with the anchor, so both see the same load on the machine.
    constexpr int kRounds = 20;
    // 20 rounds of 100 give 2,000 samples each for the messages and the relay.
    constexpr int kPerRound = 100;
    constexpr int kSingles = kRounds * kPerRound;
    constexpr size_t kTextSize = 200; // about a single's M request on the wire
    LoopbackRelay relay(kTextSize);
    if (!relay.ready()) {
        fprintf(stderr, "the loopback relay could not start\n");
        return 1;
    }
    std::vector<double> latency;
    std::vector<double> anchor;
    for (int i = 0; i < kSingles; ++i) {
        // Read before sending, so that even an immediate arrival counts as new. Just one single is
        // under way at a time, and the reads of `arrivals` and `last_arrival` outside the lock
        // depend on that.
        const long before = arrivals;
        const auto sent = Clock::now();
        pl_dialog_send(100000002, ("single " + std::to_string(i)).c_str(), on_event, nullptr);
        // A lost single would add the previous arrival's stale time: stop instead.
        if (!wait_until([before] { return arrivals > before; }, std::chrono::seconds(5))) {
            fprintf(stderr, "single %d did not arrive: no latency measured\n", i);
            return 1;
        }
        latency.push_back(micros(last_arrival - sent));
        // True after i = 99, 199 and so on: each hundred singles is followed by a hundred relay
        // trips.
        if ((i + 1) % kPerRound == 0) {
            for (int j = 0; j < kPerRound; ++j) {
                const double trip = relay.one_trip();
                if (trip < 0) {
                    fprintf(stderr, "the loopback relay lost a text\n");
                    return 1;
                }
                anchor.push_back(trip);
            }
        }
    }
    std::sort(anchor.begin(), anchor.end());
    std::sort(latency.begin(), latency.end());
    // The opening message and 2,000 singles make 2,001 results. A late one would otherwise count
    // towards the burst and let more than `window` messages be under way.
    if (!wait_until([] { return results == 1 + kSingles; }, std::chrono::seconds(10))) {
        fprintf(stderr, "not every single got its result\n");
        return 1;
    }

    const long arrived_before = arrivals;
    const long results_before = results;
    const auto start = Clock::now();
    for (long i = 0; i < total; ++i) {
        // `i` messages are sent and the difference is how many of them are finished, so the rest
        // are still under way. With a window of 100, the message with i = 100 waits for the first
        // result. A window below 1 lets nothing out and ends the run after 30 s.
        if (!wait_until([&] { return i - (results - results_before) < window; },
                        std::chrono::seconds(30))) {
            fprintf(stderr, "no results for 30 s after %ld of the burst\n", i);
            return 1;
        }
        pl_dialog_send(100000002, ("burst " + std::to_string(i)).c_str(), on_event, nullptr);
    }
    // The outcome is not tested here: missing messages show up in `got` and in the exit code. The
    // rate runs to the last arrival, so a wait that reaches its limit does not stretch it.
    wait_until([&] { return arrivals - arrived_before == total; }, std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(last_arrival - start).count();
    const long got = arrivals - arrived_before;

    // Percentiles are read by index from the sorted samples: of 2,000, the median is at 1000, p90
    // at 1800 and p99 at 1980.
    printf("single messages: %d, send-to-arrival median %.0f us, p90 %.0f us, p99 %.0f us\n",
           kSingles, latency[latency.size() / 2], latency[latency.size() * 9 / 10],
           latency[latency.size() * 99 / 100]);
    const double relay_median = anchor[anchor.size() / 2];
    const double relay_p99 = anchor[anchor.size() * 99 / 100];
    printf("anchor, loopback relay (two hops, same rounds): median %.0f us, p99 %.0f us\n",
           relay_median, relay_p99);
    printf("ratio to the anchor: median %.2fx, p99 %.2fx (p99 to the relay's median %.2fx)\n",
           latency[latency.size() / 2] / relay_median,
           latency[latency.size() * 99 / 100] / relay_p99,
           latency[latency.size() * 99 / 100] / relay_median);
    printf("burst: %ld of %ld arrived in %.2f s with %ld in flight: %.0f messages/s one way\n", got,
           total, seconds, window, static_cast<double>(got) / seconds);
    // The thread holds references to `receiver` and `stop`, so it has to end before main() leaves
    // them behind.
    stop = true;
    receiving.join();
    pl_loginout();
    pl_terminate();
    return got == total ? 0 : 1;
}
