// No silent loss: thousands of chat messages between two pellio-cli
// processes while pellio-service drops their connections at random. Every
// message arrives exactly once, or its sender saw it fail or time out.
#include "e2e/cli_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    int refused = 0;
    const auto results = [&] { return static_cast<int>(end.size()); };
    Reader sender_side(*li, [&](const nlohmann::json& object) {
        std::lock_guard guard(lock);
        if (object.value("type", "") == "send") {
            end[object.value("text", "")] = object.value("outcome", "");
        } else if (object.value("type", "") == "error") {
            end["refused " + std::to_string(++refused)] = "refused"; // the sender knows at once
        }
        changed.notify_all();
    });
    Reader receiver_side(*han, [&](const nlohmann::json& object) {
        if (object.value("type", "") == "message") {
            std::lock_guard guard(lock);
            ++arrived[object.value("raw", "")];
        }
    });

    std::atomic<bool> sending{true};
    std::atomic<int> drops{0};
    std::thread dropper([&] {
        std::mt19937 random(20261214);
        while (sending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 250));
            if (sending &&
                service.control(random() % 2 ? "drop 100000001" : "drop 100000002") == "ok") {
                ++drops;
            }
        }
    });
    // At most this many texts wait for their result at a time.
    constexpr int kWindow = 50;
    for (int i = 0; i < total; ++i) {
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, 90s, [&] { return i - results() < kWindow; }))
                << "no results for a while after " << results() << " of " << i;
        }
        li->write_input("send 100000002 m" + std::to_string(i) + "\n");
    }
    sending = false;
    dropper.join();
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
    for (int i = 0; i < total; ++i) {
        const std::string text = "m" + std::to_string(i);
        const int times = arrived.count(text) != 0 ? arrived.at(text) : 0;
        const std::string outcome = end.count(text) != 0 ? end.at(text) : "";
        EXPECT_LE(times, 1) << text << " arrived " << times << " times";
        if (outcome.empty()) {
            ADD_FAILURE() << text << " has no result";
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
    printf("messages %d, drops %d: arrived once and sent %d, arrived but reported failed %d, "
           "reported failed or timed out and not arrived %d, refused at once %d\n",
           total, drops.load(), once, failed_but_arrived, reported, refused);
    li->write_input("quit\n");
    han->write_input("quit\n");
}

} // namespace
