// No silent loss: thousands of chat messages between two pellio-cli
// processes while pellio-service drops their connections, either side ends
// the dialog and the receiver goes offline and back, at random. Every message
// arrives exactly once, or its sender saw it refused, fail or time out; and
// most of them simply arrive.
#include "e2e/cli_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// PELLIO_SOAK_MESSAGES overrides the count (the sanitizer runs use fewer).
int message_count() {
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

TEST(NoSilentLoss, EveryMessageArrivesOnceOrItsSenderKnows) {
    const int total = message_count();
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1);
    auto han = log_in(service, 2);

    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, int> arrived; // text -> times received
    // text -> sent, failed or timeout: the last result (a late one follows a time-out)
    std::map<std::string, std::string> end;
    const auto results = [&] { return static_cast<int>(end.size()); };
    Reader sender_side(*li, [&](const nlohmann::json& object) {
        std::lock_guard guard(lock);
        if (object.value("type", "") == "send") {
            end[object.value("text", "")] = object.value("outcome", "");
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
            ASSERT_TRUE(changed.wait_for(guard, 90s, [&] { return i - results() < kWindow; }))
                << "no results for a while after " << results() << " of " << i;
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
        EXPECT_TRUE(changed.wait_for(guard, 60s, [&] { return results() >= total; }))
            << results() << " results of " << total;
    }
    // Messages kept for a receiver who was away (or who did not answer them
    // in time) come with its next login.
    for (int wait = 0; wait < 60 && service.control("stored 100000002") != "ok 0"; ++wait) {
        std::this_thread::sleep_for(1s);
        if (wait % 15 == 14) {
            service.control("drop 100000002");
        }
    }
    EXPECT_EQ(service.control("stored 100000002"), "ok 0");
    std::this_thread::sleep_for(1s);

    std::lock_guard guard(lock);
    int once = 0;
    int failed_but_arrived = 0;
    int reported = 0;
    int refused = 0;
    for (int i = 0; i < total; ++i) {
        const std::string text = "m" + std::to_string(i);
        const int times = arrived.count(text) != 0 ? arrived.at(text) : 0;
        const std::string outcome = end.count(text) != 0 ? end.at(text) : "";
        EXPECT_LE(times, 1) << text << " arrived " << times << " times";
        if (outcome.empty()) {
            ADD_FAILURE() << text << " has no result";
        } else if (outcome == "refused") {
            EXPECT_EQ(times, 0) << text << " was refused yet arrived";
            ++refused;
        } else if (times == 0) {
            EXPECT_TRUE(outcome == "failed" || outcome == "timeout")
                << text << " never arrived and its sender saw \"" << outcome << "\"";
            ++reported;
        } else if (outcome != "sent") {
            ++failed_but_arrived;
        } else {
            ++once;
        }
    }
    printf("messages %d, drops %d, dialogs ended or contact away %d: arrived once and sent %d, "
           "arrived but reported failed %d, reported failed or timed out and not arrived %d, "
           "refused at once %d\n",
           total, drops.load(), churn.load(), once, failed_but_arrived, reported, refused);
    // What the soak promises beyond "nothing silent": the torture really
    // happened. How many texts it costs depends on the machine's load (a text
    // whose answer is lost with a dropped connection arrives but is reported
    // failed), so that figure is printed above, not asserted.
    if (total >= 1000) {
        EXPECT_GT(drops.load(), 0);
        EXPECT_GT(churn.load(), 0);
    }
    li->write_input("quit\n");
    han->write_input("quit\n");
}

// The service dies with texts in flight (answered or not, their answers
// lost) to a contact who is away, and comes back on the same ports: the
// sender's client logs in again and sends what had no answer again, the
// same; every text is then kept once, its last result is "sent", and the
// contact gets each exactly once.
TEST(NoSilentLoss, AServiceKilledWithTextsInFlightLosesAndDoublesNothing) {
    constexpr int kTexts = 200;
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    auto li = log_in(service, 1, {"--relogin-seconds", "1"});
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::string> last; // text -> its last outcome
    Reader sender_side(*li, [&](const nlohmann::json& object) {
        if (object.value("type", "") == "send") {
            std::lock_guard guard(lock);
            last[object.value("text", "")] = object.value("outcome", "");
            changed.notify_all();
        }
    });
    const auto send = [&li](int from, int to) {
        for (int i = from; i < to; ++i) {
            li->write_input("send 100000002 k" + std::to_string(i) + "\n");
        }
    };
    send(0, kTexts / 2);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return last.size() >= kTexts / 2; }));
    }
    // The service holds the next text (and all after it) unread, then dies:
    // the second half is in flight, unanswered.
    ASSERT_EQ(service.control("fault M delay:60000 1"), "ok");
    send(kTexts / 2, kTexts);
    std::this_thread::sleep_for(500ms);
    service.kill_hard();
    ASSERT_TRUE(service.start_again());
    {
        std::unique_lock guard(lock);
        const auto all_sent = [&] {
            if (static_cast<int>(last.size()) < kTexts) {
                return false;
            }
            return std::all_of(last.begin(), last.end(),
                               [](const auto& text) { return text.second == "sent"; });
        };
        EXPECT_TRUE(changed.wait_for(guard, 90s, all_sent)) << last.size() << " results";
        for (const auto& [text, outcome] : last) {
            EXPECT_EQ(outcome, "sent") << text;
        }
    }
    EXPECT_EQ(service.control("stored 100000002"), "ok " + std::to_string(kTexts));

    std::map<std::string, int> arrived;
    auto han = log_in(service, 2);
    Reader receiver_side(*han, [&](const nlohmann::json& object) {
        if (object.value("type", "") == "message") {
            std::lock_guard guard(lock);
            ++arrived[object.value("raw", "")];
            changed.notify_all();
        }
    });
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, 60s,
                                     [&] { return static_cast<int>(arrived.size()) >= kTexts; }))
            << arrived.size() << " arrived";
    }
    std::this_thread::sleep_for(1s); // nothing more comes
    std::lock_guard guard(lock);
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = "k" + std::to_string(i);
        EXPECT_EQ(arrived.count(text) != 0 ? arrived.at(text) : 0, 1) << text;
    }
    li->write_input("quit\n");
    han->write_input("quit\n");
}

} // namespace
