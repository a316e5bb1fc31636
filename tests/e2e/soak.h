// The no-silent-loss soak: thousands of chat texts between two pellio-cli
// processes while pellio-service drops their connections, either side ends
// the dialog and the receiver goes offline and back, at random. What came
// of every text, counted: the test asserts what must always hold, the
// benchmark prints the figures that depend on the machine's load.
#pragma once

#include "e2e/cli_session.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace soak {

using namespace std::chrono_literals;

// PELLIO_SOAK_MESSAGES overrides the count (the sanitizer runs use fewer).
// The soak's sender leaves thousands of texts while its contact is away for
// a moment: more than a sender's share of a mailbox, which is not what it
// measures.
inline std::vector<std::string> service_options() {
    return {"--max-kept-per-sender", "100000", "--max-kept-bytes-per-sender", "1000000000"};
}

inline int message_count() {
    const char* count = getenv("PELLIO_SOAK_MESSAGES");
    return count != nullptr ? std::max(1, atoi(count)) : 10000;
}

// What one side printed, read on a thread of its own so neither blocks.
class Reader {
public:
    Reader(ChildProcess& cli, std::function<void(const nlohmann::json&)> take)
        : thread_([this, &cli, take] {
              while (!stop_) {
                  const auto line = cli.read_line(200ms);
                  if (!line) {
                      continue;
                  }
                  const auto object = nlohmann::json::parse(*line, nullptr, false);
                  if (!object.is_discarded()) {
                      take(object);
                  }
              }
          }) {}
    ~Reader() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figures {
    int total = 0;
    int drops = 0;
    int churn = 0;              // dialogs ended, the receiver away and back
    int once = 0;               // arrived once, and its sender saw "sent"
    int failed_but_arrived = 0; // arrived, and its sender saw it fail or time out
    int reported = 0;           // never arrived, and its sender saw it fail or time out
    int refused = 0;            // refused at once, and never arrived
    // What must never happen: each text named.
    std::vector<std::string> twice; // arrived more than once
    std::vector<std::string> no_result;
    std::vector<std::string> silent; // never arrived, yet its sender saw no failure
    std::vector<std::string> refused_but_arrived;
    std::vector<std::string> two_results; // two final results (a time-out may precede one)
    bool stalled = false;                 // no results for a long while
    bool drained = false;                 // what was kept for the receiver reached it
};

inline void print(const Figures& f) {
    printf("messages %d, drops %d, dialogs ended or contact away %d: arrived once and sent %d, "
           "arrived but reported failed %d, reported failed or timed out and not arrived %d, "
           "refused at once %d, arrived twice %zu\n",
           f.total, f.drops, f.churn, f.once, f.failed_but_arrived, f.reported, f.refused,
           f.twice.size());
}

inline Figures run(ServiceProcess& service, int total) {
    Figures figures;
    figures.total = total;
    auto li = log_in(service, 1);
    auto han = log_in(service, 2);
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> arrived; // text -> times received
    // text -> sent, failed or timeout: the last result (a late one follows a time-out)
    std::map<std::string, std::string> end;
    std::map<std::string, int> finals; // text -> results other than a time-out
    const auto results = [&] { return static_cast<int>(end.size()); };
    Reader sender_side(*li, [&](const nlohmann::json& object) {
        std::lock_guard guard(lock);
        if (object.value("type", "") == "send") {
            const std::string text = object.value("text", "");
            const std::string outcome = object.value("outcome", "");
            end[text] = outcome;
            finals[text] += outcome != "timeout" ? 1 : 0;
        }
        changed.notify_all();
    });
    Reader receiver_side(*han, [&](const nlohmann::json& object) {
        if (object.value("type", "") == "message") {
            std::lock_guard guard(lock);
            ++arrived[object.value("raw", "")];
        }
    });

    // The sender's input is written by the sending loop and the torture alike.
    std::mutex input_lock;
    const auto to_li = [&](const std::string& line) {
        std::lock_guard guard(input_lock);
        li->write_input(line + "\n");
    };
    std::atomic<bool> sending{true};
    std::atomic<int> drops{0};
    std::atomic<int> churn{0}; // dialogs ended, presence gone and back
    std::thread torture([&] {
        std::mt19937 random(20261214);
        while (sending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 100));
            if (!sending) {
                break;
            }
            switch (random() % 6) {
            case 0:
            case 1:
                drops +=
                    service.control(random() % 2 ? "drop 100000001" : "drop 100000002") == "ok";
                break;
            case 2:
                to_li("bye 100000002"); // the sender ends the dialog
                ++churn;
                break;
            case 3:
                han->write_input("bye 100000001\n"); // the receiver ends it
                ++churn;
                break;
            case 4: // the receiver looks offline to the sender for a moment
                service.control("offline 100000002");
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
                service.control("online 100000002");
                ++churn;
                break;
            default:
                break; // a quiet spell
            }
        }
    });
    // More texts wait for their result at a time than the core's first timer
    // table could ever hold.
    constexpr int kWindow = 1000;
    for (int i = 0; i < total; ++i) {
        {
            std::unique_lock guard(lock);
            if (!changed.wait_for(guard, 90s, [&] { return i - results() < kWindow; })) {
                figures.stalled = true;
                break;
            }
        }
        to_li("send 100000002 m" + std::to_string(i));
        if (i % 10 == 9) {
            // Spread over at least 5 s whatever the count, so that the
            // torture meets texts in flight in the short runs too.
            std::this_thread::sleep_for(std::chrono::microseconds(50'000'000 / total));
        }
    }
    sending = false;
    torture.join();
    {
        std::unique_lock guard(lock);
        figures.stalled =
            figures.stalled || !changed.wait_for(guard, 60s, [&] { return results() >= total; });
    }
    // Messages kept for a receiver who was away (or who did not answer them
    // in time) come with its next login.
    for (int wait = 0; wait < 60 && service.control("stored 100000002") != "ok 0"; ++wait) {
        std::this_thread::sleep_for(1s);
        if (wait % 15 == 14) {
            service.control("drop 100000002");
        }
    }
    figures.drained = service.control("stored 100000002") == "ok 0";
    std::this_thread::sleep_for(1s);

    std::lock_guard guard(lock);
    for (int i = 0; i < total; ++i) {
        const std::string text = "m" + std::to_string(i);
        const int times = arrived.count(text) != 0 ? arrived.at(text) : 0;
        const std::string outcome = end.count(text) != 0 ? end.at(text) : "";
        if (times > 1) {
            figures.twice.push_back(text);
        }
        if (finals.count(text) != 0 && finals.at(text) > 1) {
            figures.two_results.push_back(text);
        }
        if (outcome.empty()) {
            figures.no_result.push_back(text);
        } else if (outcome == "refused") {
            if (times != 0) {
                figures.refused_but_arrived.push_back(text);
            }
            ++figures.refused;
        } else if (times == 0) {
            if (outcome != "failed" && outcome != "timeout") {
                figures.silent.push_back(text);
            }
            ++figures.reported;
        } else if (outcome != "sent") {
            ++figures.failed_but_arrived;
        } else {
            ++figures.once;
        }
    }
    figures.drops = drops.load();
    figures.churn = churn.load();
    li->write_input("quit\n");
    han->write_input("quit\n");
    return figures;
}

} // namespace soak
