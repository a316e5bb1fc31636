// pellio-service under load: 1,000 registered connections on loopback, each
// watching one user whose presence then changes again and again. Reports
// the connections held, fan-outs per second and memory per connection.
//   service_load [connections] [rounds]
#include "support/service_client.h"
#include "support/service_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One below the first uid that user() gives out (400000001 for index 0), so the star never
// collides with a watcher.
constexpr char kStar[] = "400000000";

std::string user(int index) {
    return std::to_string(400000001 + index);
}

// One star everybody has as a buddy, and `count` users.
std::string write_data(int count) {
    const std::string path = "/tmp/pellio-service-load.json";
    std::ofstream file(path);
    // The star is written first whatever the count, so every user after it can begin with a comma
    // and a count of 0 still gives valid JSON.
    file << "{\"people\":[{\"uid\":\"" << kStar << "\",\"password\":\"bench-star\"}";
    for (int i = 0; i < count; ++i) {
        file << ",{\"uid\":\"" << user(i) << "\",\"password\":\"bench\",\"buddies\":[{\"uid\":\""
             << kStar << "\"}]}";
    }
    file << "]}";
    // The stream is flushed and closed as the function returns, so the file is complete before
    // main starts the service on it.
    return path;
}

// Status 0 leaves out answers, which carry a status such as 200; the body is tested for null first
// because strstr needs a string.
bool is_presence(const SipcMessage& m) {
    return m.status == 0 && m.body != nullptr && strstr(m.body, "PresenceChanged") != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 50;
    const std::string data = write_data(count);
    ServiceProcess service({"--data", data, "--keep-alive", "0"});
    if (!service.ready()) {
        fprintf(stderr, "pellio-service did not start\n");
        return 1;
    }
    // The baseline, taken once the service is ready but before any client connects, so that the
    // later difference is the growth due to the connections.
    const long before = resident_kib(service.pid());
    std::vector<std::unique_ptr<ServiceClient>> clients;
    const std::string subscribe = std::string("<args><subscription><contacts><contact uri=\"sip:") +
                                  kStar + "@pellio.test\" /></contacts></subscription></args>";
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<ServiceClient>(service.sipc_port);
        if (!client->register_as(user(i), "bench")) {
            fprintf(stderr, "registration %d failed\n", i);
            return 1;
        }
        client->send(client->request("SUB", 2, "presence", subscribe));
        // Waiting for each 200 means every watcher is subscribed before the star logs in further
        // down.
        if (Message answer = client->answer_to(2); answer == nullptr || answer->status != 200) {
            fprintf(stderr, "subscription %d failed\n", i);
            return 1;
        }
        clients.push_back(std::move(client));
    }
    const long after = resident_kib(service.pid());
    printf("connections held: %s\n", service.control("status").c_str());
    printf("memory: %ld KiB before, %ld KiB with %d connections: %.1f KiB per connection\n", before,
           after, count, static_cast<double>(after - before) / count);

    ServiceClient star(service.sipc_port);
    if (!star.register_as(kStar, "bench-star")) {
        return 1;
    }
    // Takes the notification of the star's login off each connection before the clock starts; left
    // there, it would be counted as the answer to round 0.
    for (auto& client : clients) {
        client->next_where(is_presence); // the star came online
    }
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        // The value alternates (600, 400, 600 and so on), so each round differs from the one
        // before and is a real change to report.
        const char* value = round % 2 == 0 ? "600" : "400";
        star.send(star.request("S", 10 + round, "SetPresence",
                               std::string("<args><presence><basic value=\"") + value +
                                   "\" /></presence></args>"));
        // The next change is sent only after every watcher has this one, so a round lasts as long
        // as its slowest delivery.
        for (auto& client : clients) {
            if (client->next_where(is_presence) == nullptr) {
                fprintf(stderr, "a fan-out did not arrive\n");
                return 1;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 50 changes to 1,000 watchers in 2 s are 25,000 notifications per second and 40
    // ms per change.
    printf("fan-out: %d changes x %d watchers in %.3f s: %.0f notifications per second, "
           "%.2f ms per change to all\n",
           rounds, count, seconds, rounds * count / seconds, seconds * 1000 / rounds);
    std::remove(data.c_str());
    return 0;
}
