// A stranger who floods one user: registers with pellio-service as a raw
// SIP-C client and sends COUNT texts of BYTES bytes outside any dialog, as
// fast as the service accepts them (up to a window unanswered; a text
// refused with 486 waits its Retry-After and goes again). Prints
// "accepted N" now and then and "done N" at the end (or "failed N").
//   flood_sender UID PASSWORD SIPC_PORT TO COUNT BYTES
#include "support/service_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int kWindow = 32;
constexpr auto kQuietLimit = std::chrono::seconds(60);

// Text of `bytes` bytes that starts with its number; letters that change
// from text to text, so that no two lines share their pieces.
std::string text_of(int number, size_t bytes, uint32_t& seed) {
    std::string text = "flood " + std::to_string(number) + " ";
    text.reserve(bytes);
    while (text.size() < bytes) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t pick = (seed >> 24) % 27;
        text.push_back(pick == 26 ? ' ' : static_cast<char>('a' + pick));
    }
    text.resize(bytes);
    return text;
}

// Where this run's call ids begin: chosen afresh, as a client does when it
// starts, so that a second run's texts (the same words, the same sender) are
// new to the service and not taken for repeats of the first run's.
int first_call() {
    std::random_device random;
    return std::uniform_int_distribution<int>(1000, 100'000'000)(random);
}

int retry_after_seconds(const SipcMessage& answer) {
    const char* value = sipc_get_header(&answer, "Retry-After");
    return value != nullptr ? std::max(1, atoi(value)) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: %s UID PASSWORD SIPC_PORT TO COUNT BYTES\n", argv[0]);
        return 2;
    }
    const std::string to = argv[4];
    const int count = atoi(argv[5]);
    const size_t bytes = static_cast<size_t>(atol(argv[6]));
    ServiceClient client(atoi(argv[3]));
    if (!client.connected() || !client.register_as(argv[1], argv[2])) {
        printf("failed 0\n");
        return 1;
    }
    const std::string headers = "T: sip:" + to + "@pellio.test\r\nC: text/plain\r\n";
    std::deque<int> to_send; // numbers of texts not yet accepted, in order
    for (int i = 0; i < count; ++i) {
        to_send.push_back(i);
    }
    std::map<int, int> in_flight; // call -> text number
    int next_call = first_call();
    int accepted = 0;
    uint32_t seed = 20270102;
    auto last_progress = std::chrono::steady_clock::now();
    auto paused_until = std::chrono::steady_clock::time_point{};
    while (accepted < count) {
        while (static_cast<int>(in_flight.size()) < kWindow && !to_send.empty() &&
               std::chrono::steady_clock::now() >= paused_until) {
            const int number = to_send.front();
            to_send.pop_front();
            const int call = next_call++;
            in_flight[call] = number;
            client.send(client.request("M", call, "", text_of(number, bytes, seed), headers));
        }
        Message answer = client.next(std::chrono::milliseconds(200));
        if (answer == nullptr) {
            if (std::chrono::steady_clock::now() - last_progress > kQuietLimit) {
                printf("failed %d\n", accepted);
                return 1;
            }
            continue;
        }
        const auto found = in_flight.find(answer->call_id);
        if (answer->status == 0 || found == in_flight.end()) {
            continue; // a request of the service's (a notification), or an old answer
        }
        const int number = found->second;
        in_flight.erase(found);
        last_progress = std::chrono::steady_clock::now();
        if (answer->status == 200) {
            ++accepted;
            if (accepted % 500 == 0 || accepted == count) {
                printf("accepted %d\n", accepted);
                fflush(stdout);
            }
        } else if (answer->status == 486) {
            to_send.push_front(number); // again, in its place, once the service has room
            paused_until = last_progress + std::chrono::seconds(retry_after_seconds(*answer.get()));
        } else {
            printf("failed %d (status %d)\n", accepted, answer->status);
            return 1;
        }
    }
    printf("done %d\n", accepted);
    fflush(stdout);
    return 0;
}
