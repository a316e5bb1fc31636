// pellio-service under hostile load on loopback: while each attack runs, a
// good client registers and asks the navigation server, again and again;
// their latencies are reported per attack (goal: under 100 ms). Every attack
// is bounded in connections, bytes and time, and stops by itself.
//   service_attacks [samples]
#include "login/navigation.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "util/settings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An attack runs on its own thread until told to stop (or its bound is hit).
class Attack {
public:
    explicit Attack(std::function<void(const std::atomic<bool>& stop)> run)
        : thread_([this, run = std::move(run)] { run(stop_); }) {}
    ~Attack() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Latency {
    double median = 0;
    double worst = 0;
    int failed = 0;
};

Latency summarise(std::vector<double> samples, int failed) {
    Latency result{0, 0, failed};
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        result.median = samples[samples.size() / 2];
        result.worst = samples.back();
    }
    return result;
}

void measure(const char* name, ServiceProcess& service, int samples) {
    std::vector<double> registrations;
    std::vector<double> navigations;
    int registration_failures = 0;
    int navigation_failures = 0;
    for (int i = 0; i < samples; ++i) {
        Clock::time_point start = Clock::now();
        {
            ServiceClient good(service.sipc_port);
            if (good.register_as("100000002", "demo-password-2")) {
                registrations.push_back(ms_since(start));
            } else {
                ++registration_failures;
            }
        }
        start = Clock::now();
        int network_failed = 0;
        if (get_sipc_proxy("100000002", &network_failed)) {
            navigations.push_back(ms_since(start));
        } else {
            ++navigation_failures;
        }
        std::this_thread::sleep_for(20ms);
    }
    const Latency r = summarise(registrations, registration_failures);
    const Latency n = summarise(navigations, navigation_failures);
    printf("%-34s registration %6.1f ms median %7.1f ms worst %2d failed | navigation %6.1f ms "
           "median %7.1f ms worst %2d failed | service RSS %6ld KiB\n",
           name, r.median, r.worst, r.failed, n.median, n.worst, n.failed,
           resident_kib(service.pid()));
    fflush(stdout);
}

// `count` connections held open, each doing `each` once (and again while
// the service keeps them), until the attack stops.
template <typename Each>
void hold_connections(int port, int count, const std::atomic<bool>& stop, Each each) {
    std::vector<std::unique_ptr<ServiceClient>> held;
    for (int i = 0; i < count && !stop; ++i) {
        held.push_back(std::make_unique<ServiceClient>(port));
        each(*held.back());
    }
    while (!stop) {
        for (auto& client : held) {
            if (stop) {
                break;
            }
            if (peer_has_closed(client->fd())) {
                client = std::make_unique<ServiceClient>(port); // and again
            }
            each(*client);
        }
        std::this_thread::sleep_for(500ms);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    ServiceProcess service({"--keep-alive", "0"});
    if (!service.ready()) {
        fprintf(stderr, "pellio-service did not start\n");
        return 1;
    }
    core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
    navigation_set_read_wait(5000);

    measure("no attack", service, samples);
    {
        // Strangers announcing large bodies, then trickling them.
        Attack attack([&](const std::atomic<bool>& stop) {
            hold_connections(service.sipc_port, 40, stop, [](ServiceClient& c) {
                c.send("R pellio.test SIP-C/2.0\r\nF: 1\r\nI: 1\r\nQ: 1 R\r\nL: 16000000\r\n\r\nx");
            });
        });
        measure("40 strangers with 16 MB bodies", service, samples);
    }
    {
        Attack attack([&](const std::atomic<bool>& stop) {
            hold_connections(service.sipc_port, 50, stop, [](ServiceClient& c) { c.send("R"); });
        });
        measure("50 connections dripping bytes", service, samples);
    }
    {
        Attack attack([&](const std::atomic<bool>& stop) {
            hold_connections(service.nav_port, 16, stop, [](ServiceClient& c) { c.send("P"); });
        });
        Attack tls([&](const std::atomic<bool>& stop) {
            hold_connections(service.https_port, 64, stop, [](ServiceClient&) {});
        });
        measure("16 slow navigation + 64 silent TLS", service, samples);
    }
    {
        // A registered client sending documents built to make the parser slow.
        Attack attack([&](const std::atomic<bool>& stop) {
            ServiceClient attacker(service.sipc_port);
            if (!attacker.register_as("100000001", "demo-password-1")) {
                return;
            }
            std::string attributes;
            for (int i = 0; i < 80000; ++i) {
                attributes += " a" + std::to_string(i) + "=\"\"";
            }
            const std::string body = "<args><personal" + attributes + " /></args>";
            for (int call = 2; !stop && call < 10000; ++call) {
                attacker.send(attacker.request("S", call, "SetPersonalInfo", body));
                attacker.answer_to(call);
            }
        });
        measure("quadratic XML (80k attributes)", service, samples);
    }
    {
        // Asks for contact lists and never reads the answers.
        Attack attack([&](const std::atomic<bool>& stop) {
            for (int round = 0; !stop && round < 100; ++round) {
                ServiceClient greedy(service.sipc_port);
                if (!greedy.register_as("100000003", "demo-password-3")) {
                    return;
                }
                std::string requests;
                for (int call = 2; call < 2000; ++call) {
                    requests += greedy.request("S", call, "GetContactList");
                }
                for (int burst = 0; !stop && burst < 20 && !peer_has_closed(greedy.fd()); ++burst) {
                    greedy.send(requests);
                }
            }
        });
        measure("a client that never reads", service, samples);
    }
    {
        // Guesses at another user's password from a few connections.
        Attack attack([&](const std::atomic<bool>& stop) {
            for (int round = 0; !stop && round < 10000; ++round) {
                ServiceClient guesser(service.sipc_port);
                guesser.set_uid("100000003");
                for (int cseq = 1; !stop && !peer_has_closed(guesser.fd()); cseq += 2) {
                    guesser.send(guesser.request("R", 1, "", "<args />", "", cseq));
                    if (guesser.answer_to(1) == nullptr) {
                        break;
                    }
                    guesser.send(guesser.request("R", 1, "", "<args />",
                                                 "A: Digest response=\"0\",cnonce=\"1\"\r\n",
                                                 cseq + 1));
                    guesser.answer_to(1);
                }
            }
        });
        measure("password guessing", service, samples);
    }
    {
        // One uri 300,000 times in a subscription.
        Attack attack([&](const std::atomic<bool>& stop) {
            ServiceClient attacker(service.sipc_port);
            if (!attacker.register_as("100000001", "demo-password-1")) {
                return;
            }
            std::string contacts;
            for (int i = 0; i < 20000; ++i) {
                contacts += "<contact uri=\"sip:100000003@pellio.test\" />";
            }
            const std::string body =
                "<args><subscription><contacts>" + contacts + "</contacts></subscription></args>";
            for (int call = 2; !stop && call < 1000; ++call) {
                attacker.send(attacker.request("SUB", call, "presence", body));
                while (attacker.next(10ms) != nullptr) {
                }
            }
        });
        measure("repeated uris in subscriptions", service, samples);
    }
    printf("status after the attacks: %s\n", service.control("status").c_str());
    return 0;
}
