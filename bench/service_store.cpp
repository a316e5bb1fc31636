// pellio-service's store of kept messages, on this machine's disk: messages
// per second into it (each one committed before its sender hears 200; goal
// at least 5,000/s), and the time a receiver takes to get a backlog of
// 10,000 messages after logging in (paced batches, each answered).
//   service_store [messages] [runs]
#include "support/service_client.h"
#include "support/service_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    constexpr int kWindow = 200; // unanswered at once, as a busy sender would have
    constexpr auto kQuiet = 2s;  // longer than a checkpoint of the log may hold the service
    std::vector<double> rates;
    std::vector<double> takes;
    for (int run = 0; run < runs; ++run) {
        // One sender leaves all of them: its share is the whole mailbox.
        ServiceProcess service({"--max-kept", std::to_string(messages), "--max-kept-per-sender",
                                std::to_string(messages), "--max-kept-bytes-per-sender",
                                "1000000000000", "--max-kept-bytes", "1000000000000"});
        if (!service.ready()) {
            fprintf(stderr, "pellio-service did not start\n");
            return 1;
        }
        ServiceClient li(service.sipc_port);
        if (!li.register_as("100000001", "demo-password-1")) {
            fprintf(stderr, "no registration\n");
            return 1;
        }
        const std::string text(200, 'x');
        int accepted = 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < messages + kWindow; ++i) {
            if (i < messages) {
                li.send(li.request("M", 10 + i, "", text, "T: sip:100000003@pellio.test\r\n"));
            }
            if (i >= kWindow) {
                Message answer = li.answer_to(10 + i - kWindow);
                accepted += answer != nullptr && answer->status == 200;
            }
        }
        const double rate = messages / seconds_since(start);
        ServiceClient jim(service.sipc_port);
        if (!jim.register_as("100000003", "demo-password-3")) {
            fprintf(stderr, "no registration\n");
            return 1;
        }
        const Clock::time_point asked = Clock::now();
        const size_t taken = jim.take_kept_messages(kQuiet).size();
        const double take = seconds_since(asked) - std::chrono::duration<double>(kQuiet).count();
        printf("run %d: %d of %d kept at %.0f messages/s; the receiver took %zu in %.2f s, %s "
               "left\n",
               run + 1, accepted, messages, rate, taken, take,
               service.control("stored 100000003").substr(3).c_str());
        rates.push_back(rate);
        takes.push_back(take);
    }
    std::sort(rates.begin(), rates.end());
    std::sort(takes.begin(), takes.end());
    printf("median: %.0f messages/s into the store (goal >= 5000); backlog of %d taken in %.2f s\n",
           rates[rates.size() / 2], messages, takes[takes.size() / 2]);
    return 0;
}
