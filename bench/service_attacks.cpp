// pellio-service under hostile load on loopback: while each attack runs, a
// good client registers and asks the navigation server, again and again;
// their latencies are reported per attack (goal: under 100 ms), with the
// longest time one request held the service (goal: under 5 ms), what the
// attack did and the service's memory after it (goal: under 64 MiB);
// a row over a goal, or whose attack did not run, says so. Every attack is
// bounded in connections, bytes and time, and stops by itself.
//   service_attacks [samples]
#include "login/navigation.h"
#include "signin/sign_in.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "util/settings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pellio;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An attack runs on its own thread until told to stop (or its bound is
// hit). It counts what it did, so that a row whose attacker could not even
// register says so instead of measuring nothing.
class Attack {
public:
    struct Counts {
        std::atomic<bool> ran{false}; // the attacker got as far as attacking
        std::atomic<long> sent{0};
        std::atomic<long> accepted{0};
        std::atomic<long> refused{0};
        std::atomic<bool> finished{false}; // a bounded flood is over
    };
    // `flood`: the attack ends by itself, and the row waits for it.
    Attack(std::function<void(const std::atomic<bool>& stop, Counts& counts)> run,
           bool flood = false)
        : flood_(flood), thread_([this, run = std::move(run)] {
              run(stop_, counts_);
              counts_.finished = true;
          }) {}
    ~Attack() {
        stop_ = true;
        thread_.join();
    }
    // For a flood: waits until it is over (at most `limit`).
    void settle(std::chrono::seconds limit) const {
        const auto end = Clock::now() + limit;
        while (flood_ && !counts_.finished && Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
    }
    const Counts& counts() const { return counts_; }

private:
    bool flood_;
    Counts counts_;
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

constexpr double kGoalMs = 100;
constexpr double kRoundTripGoalMs = 50;
constexpr double kHoldGoalMs = 5; // one request, while every other client waits
constexpr long kGoalKib = 64 * 1024;
// The byte budget the service is started with for each sender.
constexpr long kSenderMibPerMinute = 32;

// Bytes of the service's store on disk, its write-ahead log included.
long store_kib(const ServiceProcess& service) {
    long bytes = 0;
    for (const char* name : {"/service.db", "/service.db-wal"}) {
        struct stat info {};
        if (stat((service.data_dir() + name).c_str(), &info) == 0) {
            bytes += static_cast<long>(info.st_size);
        }
    }
    return bytes / 1024;
}

// The status field `name` of the service's control answer, or -1.
long status_field(ServiceProcess& service, const std::string& name) {
    const std::string status = service.control("status");
    const size_t at = status.find(" " + name + " ");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + name.size() + 2);
}

// The longest time one request held the service's SIP-C thread (-1:
// unknown), and it starts again from 0.
long long take_longest_hold_us(ServiceProcess& service) {
    const long held = status_field(service, "longest-hold-us");
    service.control("reset-hold");
    return held;
}

// The good users' side of every row: 100000002 registers and asks the
// navigation server again and again, while 100000003 stays registered and
// times a request's round trip; then the attack's own counts and the
// service's memory and store once a flood is over.
class Victims {
public:
    Victims(ServiceProcess& service, int samples)
        : service_(service), samples_(samples), chatter_(service.sipc_port) {
        chatting_ = chatter_.register_as("100000003", "demo-password-3");
    }

    void measure(const char* name, const Attack* attack = nullptr) {
        std::vector<double> registrations;
        std::vector<double> navigations;
        std::vector<double> round_trips;
        int registration_failures = 0;
        int navigation_failures = 0;
        int round_trip_failures = 0;
        for (int i = 0; i < samples_; ++i) {
            Clock::time_point start = Clock::now();
            {
                ServiceClient good(service_.sipc_port);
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
            start = Clock::now();
            const int call = next_call_++;
            if (chatting_ && chatter_.send(chatter_.request("S", call, "GetScore")) &&
                chatter_.answer_to(call) != nullptr) {
                round_trips.push_back(ms_since(start));
            } else {
                ++round_trip_failures;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (attack != nullptr) {
            attack->settle(120s);
        }
        const Latency r = summarise(registrations, registration_failures);
        const Latency n = summarise(navigations, navigation_failures);
        const Latency t = summarise(round_trips, round_trip_failures);
        const long rss = resident_kib(service_.pid());
        // Since the row before: the attack's start is in it too.
        const double hold_ms = static_cast<double>(take_longest_hold_us(service_)) / 1000;
        printf("%-40s registration %6.1f ms median %7.1f ms worst %2d failed | navigation %6.1f ms "
               "median %7.1f ms worst %2d failed | round trip %6.1f ms median %7.1f ms worst %2d "
               "failed | longest hold %6.1f ms | service RSS %6ld KiB, store %7ld KiB",
               name, r.median, r.worst, r.failed, n.median, n.worst, n.failed, t.median, t.worst,
               t.failed, hold_ms, rss, store_kib(service_));
        if (attack != nullptr) {
            const Attack::Counts& c = attack->counts();
            if (c.ran) {
                printf(" | attack: %ld sent, %ld accepted, %ld refused", c.sent.load(),
                       c.accepted.load(), c.refused.load());
            } else {
                printf(" | ATTACK DID NOT RUN");
            }
        }
        if (r.worst > kGoalMs || n.worst > kGoalMs || r.failed > 0 || n.failed > 0) {
            printf(" | OVER THE %.0f ms GOAL", kGoalMs);
        }
        if (t.worst > kRoundTripGoalMs || t.failed > 0) {
            printf(" | ROUND TRIP OVER %.0f ms", kRoundTripGoalMs);
        }
        if (hold_ms > kHoldGoalMs) {
            printf(" | HOLD OVER %.0f ms", kHoldGoalMs);
        }
        if (rss > kGoalKib) {
            printf(" | RSS OVER %ld KiB", kGoalKib);
        }
        printf("\n");
        fflush(stdout);
    }

private:
    ServiceProcess& service_;
    int samples_;
    ServiceClient chatter_;
    bool chatting_ = false;
    int next_call_ = 2;
};

// A registered attacker, or null (the row then says the attack did not run).
std::unique_ptr<ServiceClient> attacker(int port, const std::string& uid, Attack::Counts& counts) {
    auto client = std::make_unique<ServiceClient>(port);
    if (!client->register_as(uid, "attack-" + uid)) {
        return nullptr;
    }
    counts.ran = true;
    return client;
}

// Sends `count` requests made by `request(call)` as fast as the service
// takes them (`window` unanswered at most), counting the answers.
template <typename Request>
void flood(ServiceClient& client, int count, const std::atomic<bool>& stop, Attack::Counts& counts,
           Request request, int window = 50, std::chrono::milliseconds wait = 3s) {
    const int kWindow = window;
    std::set<int> answered; // answers come in any order
    const auto settle = [&](int call) {
        while (answered.count(call) == 0) {
            Message answer =
                client.next_where([](const SipcMessage& m) { return m.status != 0; }, wait);
            if (answer == nullptr) {
                return false;
            }
            if (answered.insert(answer->call_id).second) {
                (answer->status < 300 ? counts.accepted : counts.refused)++;
            }
        }
        return true;
    };
    for (int i = 0; i < count && !stop; ++i) {
        client.send(request(10 + i));
        ++counts.sent;
        if (i >= kWindow && !settle(10 + i - kWindow)) {
            return;
        }
    }
    for (int i = std::max(0, count - kWindow); i < count && !stop; ++i) {
        settle(10 + i);
    }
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

// The user whose password is guessed at the HTTPS sign-in.
constexpr char kSignInUid[] = "300000080";
constexpr char kSignInMobile[] = "13600000080";
constexpr char kSignInPassword[] = "victim-300000080";

// The large attacker's contacts: 19,990 mobile ones and a few on the service,
// within every limit a user has.
constexpr int kLargeMobiles = 19990;
constexpr int kLargeBuddies = 5;

std::string large_mobile(int n) {
    return std::to_string(15000000000LL + n);
}

// 300000050 (password "attack-300000050") with those contacts.
std::string large_person() {
    std::string person = R"({"uid":"300000050","password":"attack-300000050",)"
                         R"("buddy-lists":[{"id":1,"name":"Phone"}],"buddies":[)";
    for (int n = 0; n < kLargeBuddies; ++n) {
        person += std::string(n > 0 ? "," : "") + R"({"uid":"30000006)" + std::to_string(n) +
                  R"(","buddy-lists":"1"})";
    }
    person += R"(],"mobile-buddies":[)";
    for (int n = 0; n < kLargeMobiles; ++n) {
        person += std::string(n > 0 ? "," : "") + R"({"mobile-no":")" + large_mobile(n) +
                  R"(","local-name":"Phone )" + std::to_string(n) + R"(","buddy-lists":"1"})";
    }
    return person + "]}";
}

// The good clients (100000002, 100000003), the bot (100000010), attackers
// 300000000 + N with the password "attack-<uid>", the users they go for
// (300000090 + N), the sign-in's victim and the large attacker.
std::string write_people() {
    std::string people = R"({"uid":"100000002","password":"demo-password-2"},)"
                         R"({"uid":"100000003","password":"demo-password-3"},)"
                         R"({"uid":"100000010","password":"bot","bot":true},)"
                         R"({"uid":")" +
                         std::string(kSignInUid) + R"(","mobile-no":")" + kSignInMobile +
                         R"(","password":")" + kSignInPassword + R"("})";
    for (int n = 1; n <= 11; ++n) {
        const std::string uid = std::to_string(300000000 + n);
        people += R"(,{"uid":")" + uid + R"(","password":"attack-)" + uid + R"("})";
        const std::string victim = std::to_string(300000090 + n);
        people += R"(,{"uid":")" + victim + R"(","password":"victim-)" + victim + R"("})";
    }
    people += "," + large_person();
    const std::string path = "/tmp/pellio-service-attacks-" + std::to_string(getpid()) + ".json";
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) {
        return {};
    }
    fprintf(file, "{\"people\":[%s]}\n", people.c_str());
    fclose(file);
    return path;
}

std::string message_to(ServiceClient& client, int call, const std::string& uid,
                       const std::string& body) {
    return client.request("M", call, "", body, "T: sip:" + uid + "@pellio.test\r\n");
}

} // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const std::string people = write_people();
    ServiceProcess service({"--keep-alive", "0", "--data", people, "--sender-bytes-per-minute",
                            std::to_string(kSenderMibPerMinute * 1024 * 1024)});
    std::remove(people.c_str());
    if (!service.ready()) {
        fprintf(stderr, "pellio-service did not start\n");
        return 1;
    }
    core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
    navigation_set_read_wait(5000);
    const int port = service.sipc_port;
    const std::string big(64 * 1024 - 16, 'x');

    Victims victims(service, samples);
    victims.measure("no attack");
    {
        // Strangers announcing large bodies, then trickling them.
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            counts.ran = true;
            hold_connections(port, 40, stop, [&counts](ServiceClient& c) {
                c.send("R pellio.test SIP-C/2.0\r\nF: 1\r\nI: 1\r\nQ: 1 R\r\nL: 16000000\r\n\r\nx");
                ++counts.sent;
            });
        });
        victims.measure("40 strangers with 16 MB bodies", &attack);
    }
    {
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            counts.ran = true;
            hold_connections(port, 50, stop, [&counts](ServiceClient& c) {
                c.send("R");
                ++counts.sent;
            });
        });
        victims.measure("50 connections dripping bytes", &attack);
    }
    {
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            counts.ran = true;
            hold_connections(service.nav_port, 16, stop, [&counts](ServiceClient& c) {
                c.send("P");
                ++counts.sent;
            });
        });
        Attack tls([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            counts.ran = true;
            hold_connections(service.https_port, 64, stop, [](ServiceClient&) {});
        });
        victims.measure("16 slow navigation + 64 silent TLS", &attack);
    }
    {
        // A registered client sending documents built to make the parser slow.
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            const auto client = attacker(port, "300000001", counts);
            if (client == nullptr) {
                return;
            }
            std::string attributes;
            for (int i = 0; i < 80000; ++i) {
                attributes += " a" + std::to_string(i) + "=\"\"";
            }
            const std::string body = "<args><personal" + attributes + " /></args>";
            flood(*client, 10000, stop, counts,
                  [&](int call) { return client->request("S", call, "SetPersonalInfo", body); });
        });
        victims.measure("quadratic XML (80k attributes)", &attack);
    }
    {
        // Asks for contact lists and never reads the answers.
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            for (int round = 0; !stop && round < 100; ++round) {
                const auto greedy = attacker(port, "300000002", counts);
                if (greedy == nullptr) {
                    return;
                }
                std::string requests;
                for (int call = 2; call < 2000; ++call) {
                    requests += greedy->request("S", call, "GetContactList");
                }
                for (int burst = 0; !stop && burst < 20 && !peer_has_closed(greedy->fd());
                     ++burst) {
                    greedy->send(requests);
                    counts.sent += 1998;
                }
            }
        });
        victims.measure("a client that never reads", &attack);
    }
    {
        // One uri 20,000 times in a subscription.
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            const auto client = attacker(port, "300000003", counts);
            if (client == nullptr) {
                return;
            }
            std::string contacts;
            for (int i = 0; i < 20000; ++i) {
                contacts += "<contact uri=\"sip:300000093@pellio.test\" />";
            }
            const std::string body =
                "<args><subscription><contacts>" + contacts + "</contacts></subscription></args>";
            flood(*client, 1000, stop, counts,
                  [&](int call) { return client->request("SUB", call, "presence", body); });
        });
        victims.measure("repeated uris in subscriptions", &attack);
    }
    {
        // A stranger fills the mailbox of a user who is away with 2,000
        // messages of 64 KiB: held to its share, while another sender's
        // text is still kept; once the user takes them the file shrinks.
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = attacker(port, "300000004", counts);
                if (client != nullptr) {
                    flood(*client, 2000, stop, counts,
                          [&](int call) { return message_to(*client, call, "300000094", big); });
                }
            },
            true);
        victims.measure("a stranger filling a mailbox", &attack);
        ServiceClient other(port);
        const bool other_in = other.register_as("300000003", "attack-300000003");
        other.send(message_to(other, 5000, "300000094", "from someone else"));
        const int other_status = other_in ? other.status_of(5000) : 0;
        const long full = store_kib(service);
        size_t taken = 0;
        {
            ServiceClient owner(port);
            if (owner.register_as("300000094", "victim-300000094")) {
                taken = owner.take_kept_messages(3s).size();
            }
        }
        std::this_thread::sleep_for(5s); // space goes back a little every second
        printf("%-40s another sender's text: %d (goal 200); the owner took %zu; store %ld KiB "
               "before, %ld KiB 5 s after\n",
               "", other_status, taken, full, store_kib(service));
    }
    {
        // 20,000 messages for a user who is online and never reads: cut off,
        // the rest kept up to the limit, then refused.
        ServiceClient deaf(port);
        const bool deaf_in = deaf.register_as("300000095", "victim-300000095");
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = deaf_in ? attacker(port, "300000005", counts) : nullptr;
                if (client != nullptr) {
                    // All at once: each waits for the receiver, who never answers.
                    flood(
                        *client, 20000, stop, counts,
                        [&](int call) {
                            return message_to(*client, call, "300000095",
                                              "not read " + big.substr(0, 1000));
                        },
                        20000, 15s);
                }
            },
            true);
        victims.measure("20,000 to a user who never reads", &attack);
    }
    {
        // 64 KiB texts as fast as the service takes them, to a user who is
        // online and reads them all: the service holds the sender to its
        // budget (a minute's bytes at once, then that rate) and refuses the rest.
        ServiceClient reader(port);
        const bool reader_in = reader.register_as("300000100", "victim-300000100");
        // Reads and accepts everything relayed to it, on a thread of its own.
        const Attack reading([&reader](const std::atomic<bool>& stop, Attack::Counts&) {
            while (!stop) {
                const Message m = reader.next(100ms);
                if (m != nullptr && m->status == 0 && m->method != nullptr) {
                    reader.send("SIP-C/2.0 200 OK\r\nI: " + std::to_string(m->call_id) +
                                "\r\nQ: " + std::to_string(m->cseq) + " " + m->method + "\r\n\r\n");
                }
            }
        });
        const auto start = Clock::now();
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = reader_in ? attacker(port, "300000010", counts) : nullptr;
                if (client != nullptr) {
                    flood(*client, 5000, stop, counts,
                          [&](int call) { return message_to(*client, call, "300000100", big); });
                }
            },
            true);
        victims.measure("a stranger flooding at full speed", &attack);
        const double seconds = ms_since(start) / 1000;
        const double accepted_mib = static_cast<double>(attack.counts().accepted) *
                                    static_cast<double>(big.size()) / (1024 * 1024);
        const double allowed_mib = kSenderMibPerMinute * (1 + seconds / 60);
        printf("%-40s %.1f MiB accepted in %.1f s, %.1f MiB allowed: %s\n", "", accepted_mib,
               seconds, allowed_mib,
               accepted_mib <= allowed_mib ? "held to its budget" : "NOT HELD TO ITS BUDGET");
    }
    {
        // Dialogs with the bot opened one after another on one connection,
        // never ended; then the connection closes.
        std::unique_ptr<ServiceClient> inviter;
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                inviter = attacker(port, "300000011", counts);
                if (inviter != nullptr) {
                    flood(*inviter, 300000, stop, counts, [&](int call) {
                        return inviter->request("I", call, "", "v=0",
                                                "T: sip:100000010@pellio.test\r\n");
                    });
                }
            },
            true);
        victims.measure("300,000 INVITEs on one connection", &attack);
        inviter.reset();
        long rss = resident_kib(service.pid());
        for (int poll = 0; poll < 100 && status_field(service, "connections") > 1; ++poll) {
            std::this_thread::sleep_for(50ms);
            rss = resident_kib(service.pid());
        }
        printf("%-40s after it closed: service RSS %ld KiB, %ld dialogs%s\n", "", rss,
               status_field(service, "dialogs"), rss > kGoalKib ? " | RSS OVER THE GOAL" : "");
    }
    {
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = attacker(port, "300000006", counts);
                if (client != nullptr) {
                    flood(*client, 1000, stop, counts, [&](int call) {
                        return client->request("M", call, "SendSMS", big, "T: tel:13900000002\r\n");
                    });
                }
            },
            true);
        victims.measure("1,000 x 64 KiB SMS", &attack);
    }
    {
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = attacker(port, "300000007", counts);
                if (client == nullptr) {
                    return;
                }
                std::string receivers;
                for (int i = 0; i < 4129; ++i) {
                    receivers += "<receiver uri=\"tel:139" + std::to_string(10000000 + i) + "\" />";
                }
                const std::string body = "<args><schedule-sms send-time=\"2027-01-01 08:00:00\">"
                                         "<message>spam</message><receivers>" +
                                         receivers + "</receivers></schedule-sms></args>";
                flood(*client, 100, stop, counts, [&](int call) {
                    return client->request("S", call, "SSSetScheduleSms", body);
                });
            },
            true);
        victims.measure("100 scheduled SMS x 4,129 receivers", &attack);
    }
    {
        // Three users each leave 100 scheduled SMS of 100 receivers whose
        // uris are 9,000 bytes long: refused, nothing kept.
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                std::string receivers;
                for (int i = 0; i < 100; ++i) {
                    receivers += "<receiver uri=\"tel:" + std::string(9000, '1') + "\" />";
                }
                const std::string body = "<args><schedule-sms send-time=\"2027-01-01 08:00:00\">"
                                         "<message>spam</message><receivers>" +
                                         receivers + "</receivers></schedule-sms></args>";
                for (const char* uid : {"300000007", "300000008", "300000009"}) {
                    const auto client = attacker(port, uid, counts);
                    if (client == nullptr) {
                        return;
                    }
                    flood(*client, 100, stop, counts, [&](int call) {
                        return client->request("S", call, "SSSetScheduleSms", body);
                    });
                }
            },
            true);
        victims.measure("3 x 100 scheduled SMS, 900 KB receivers", &attack);
    }
    {
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = attacker(port, "300000008", counts);
                if (client == nullptr) {
                    return;
                }
                const std::string lists(900 * 1000, '1');
                flood(*client, 150, stop, counts, [&](int call) {
                    return client->request(
                        "S", call, "AddMobileBuddy",
                        "<args><contacts><mobile-buddies><mobile-buddy uri=\"tel:1390000" +
                            std::to_string(1000 + call) + "\" local-name=\"\" buddy-lists=\"" +
                            lists + "\" /></mobile-buddies></contacts></args>");
                });
            },
            true);
        victims.measure("150 contacts with 900 KB list texts", &attack);
    }
    {
        // A user with 20,000 contacts changing them, one after another, pipelined.
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = attacker(port, "300000050", counts);
                if (client == nullptr) {
                    return;
                }
                flood(
                    *client, 120, stop, counts,
                    [&](int call) {
                        const std::string name =
                            "\" local-name=\"again " + std::to_string(call) + "\"";
                        switch (call % 3) {
                        case 0:
                            return client->request(
                                "S", call, "AddMobileBuddy",
                                "<args><contacts><mobile-buddies><mobile-buddy "
                                "uri=\"tel:" +
                                    large_mobile(call * 97 % kLargeMobiles) + name +
                                    " buddy-lists=\"1\" desc=\"\" /></mobile-buddies>"
                                    "</contacts></args>");
                        case 1:
                            return client->request(
                                "S", call, "SetBuddyInfo",
                                "<args><contacts><buddies><buddy uri=\"sip:30000006" +
                                    std::to_string(call % kLargeBuddies) + "@pellio.test" + name +
                                    " /></buddies></contacts></args>");
                        default:
                            return client->request(
                                "S", call, "SetBuddyListInfo",
                                "<args><contacts><buddy-lists><buddy-list id=\"1\" "
                                "name=\"List " +
                                    std::to_string(call) + "\" /></buddy-lists></contacts></args>");
                        }
                    },
                    50, 30s); // before the rows, each change took a good part of a second
            },
            true);
        victims.measure("a 20,000-contact user changing things", &attack);
    }
    {
        // The same contact request 300 times to a user who is online.
        ServiceClient target(port);
        const bool target_in = target.register_as("300000099", "victim-300000099");
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                const auto client = target_in ? attacker(port, "300000009", counts) : nullptr;
                if (client != nullptr) {
                    flood(*client, 300, stop, counts, [&](int call) {
                        return client->request(
                            "S", call, "AddBuddy",
                            "<args><contacts><buddies><buddy uri=\"sip:300000099@pellio.test\" "
                            "local-name=\"\" desc=\"me again\" /></buddies></contacts></args>");
                    });
                }
            },
            true);
        victims.measure("a contact request 300 times", &attack);
        int told = 0;
        while (Message m = target.next(200ms)) {
            told += m->body != nullptr && strstr(m->body, "AddBuddyApplication") != nullptr;
        }
        printf("%-40s the target was told %d time(s)\n", "", told);
    }
    {
        // A user whose connection stops reading (a half-dead laptop) while
        // someone sends to it, and who logs in again twice meanwhile: every
        // new login is registered, and the service goes on.
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                ServiceClient stalled(port, 4096);
                ServiceClient sender(port);
                if (!stalled.register_as("300000097", "victim-300000097") ||
                    !sender.register_as("300000098", "victim-300000098")) {
                    return;
                }
                counts.ran = true;
                const std::string text(60000, 's');
                for (int i = 0; i < 150 && !stop; ++i, ++counts.sent) {
                    sender.send(message_to(sender, 10 + i, "300000097", text));
                }
                for (int login = 0; login < 2 && !stop; ++login) {
                    ServiceClient again(port);
                    const bool in = again.register_as("300000097", "victim-300000097") &&
                                    service.control("registered 300000097") == "ok yes";
                    (in ? counts.accepted : counts.refused)++;
                }
            },
            true);
        victims.measure("a stalled reader sent to, in twice again", &attack);
    }
    {
        // Guesses at a user's password from a few connections (last: it locks that user out).
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            counts.ran = true;
            for (int round = 0; !stop && round < 10000; ++round) {
                ServiceClient guesser(port);
                guesser.set_uid("300000096");
                for (int cseq = 1; !stop && !peer_has_closed(guesser.fd()); cseq += 2) {
                    guesser.send(guesser.request("R", 1, "", "<args />", "", cseq));
                    if (guesser.answer_to(1) == nullptr) {
                        break;
                    }
                    guesser.send(guesser.request("R", 1, "", "<args />",
                                                 "A: Digest response=\"0\",cnonce=\"1\"\r\n",
                                                 cseq + 1));
                    ++counts.sent;
                    if (Message answer = guesser.answer_to(1)) {
                        (answer->status == 200 ? counts.accepted : counts.refused)++;
                    }
                }
            }
        });
        victims.measure("password guessing", &attack);
    }
    {
        // 2,000 connections from one other address, each sending the first
        // half of a REGISTER and holding it; one the service closes stays closed.
        constexpr int kHeld = 2000;
        Attack attack([&](const std::atomic<bool>& stop, Attack::Counts& counts) {
            counts.ran = true;
            std::vector<std::unique_ptr<ServiceClient>> held;
            for (int i = 0; i < kHeld && !stop; ++i, ++counts.sent) {
                held.push_back(std::make_unique<ServiceClient>(port, 0, "127.0.0.2"));
                held.back()->send("R pellio.test SIP-C/2.0\r\nF: 3000000");
            }
            std::this_thread::sleep_for(200ms);
            for (const auto& client : held) {
                (client->connected() && !peer_has_closed(client->fd()) ? counts.accepted
                                                                       : counts.refused)++;
            }
            for (const auto end = Clock::now() + 60s; !stop && Clock::now() < end;) {
                std::this_thread::sleep_for(50ms);
            }
        });
        // The good users come once the connections are held.
        for (const auto end = Clock::now() + 30s;
             attack.counts().accepted + attack.counts().refused < kHeld && Clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
        }
        victims.measure("2,000 half-REGISTERs", &attack);
    }
    {
        // Wrong sign-in passwords for one known mobile number, then the right one.
        const auto sign_in = [&service](const std::string& password) {
            return sign_in_over_https(service.sign_in_host(), kSignInMobile, password,
                                      service.certificate, "pellio.test");
        };
        Attack attack(
            [&](const std::atomic<bool>& stop, Attack::Counts& counts) {
                counts.ran = true;
                for (int i = 0; i < 1000 && !stop; ++i, ++counts.sent) {
                    const int code = sign_in("guess-" + std::to_string(i)).code;
                    if (code == 0 || code == 401) {
                        (code == 0 ? counts.accepted : counts.refused)++;
                    }
                }
            },
            true);
        victims.measure("HTTPS password guessing", &attack);
        const bool signed_in = sign_in(kSignInPassword).code == 0;
        ServiceClient owner(port);
        const bool registered = owner.register_as(kSignInUid, kSignInPassword);
        printf("%-40s then the right password: sign-in %s, registration %s%s\n", "",
               signed_in ? "accepted" : "refused", registered ? "accepted" : "refused",
               signed_in || registered ? " | NOT LOCKED OUT" : " (locked out)");
    }
    printf("status after the attacks: %s\n", service.control("status").c_str());
    return 0;
}
