// No silent loss: thousands of chat messages between two pellio-cli
// processes while pellio-service drops their connections, either side ends
// the dialog and the receiver goes offline and back, at random (see
// soak.h). Every message arrives exactly once, or its sender saw it refused,
// fail or time out; and a service that dies with texts in flight loses and
// doubles none.
#include "e2e/soak.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using soak::Reader;

TEST(NoSilentLoss, EveryMessageArrivesOnceOrItsSenderKnows) {
    ServiceProcess service(soak::service_options());
    ASSERT_TRUE(service.ready());
    const soak::Figures figures = soak::run(service, soak::message_count());
    soak::print(figures);
    EXPECT_FALSE(figures.stalled) << "results stopped coming";
    EXPECT_TRUE(figures.drained) << "messages kept for the receiver never reached it";
    // Nothing silent: every text has a result, and one that never arrived
    // was reported failed; none arrives twice.
    EXPECT_EQ(figures.no_result, std::vector<std::string>{});
    EXPECT_EQ(figures.silent, std::vector<std::string>{});
    EXPECT_EQ(figures.refused_but_arrived, std::vector<std::string>{});
    EXPECT_EQ(figures.twice, std::vector<std::string>{});
    EXPECT_EQ(figures.two_results, std::vector<std::string>{});
    // The torture really happened. How many texts arrived although their
    // sender was told they failed depends on the machine's load:
    // bench/no_loss_soak prints it against its goal.
    if (figures.total >= 1000) {
        EXPECT_GT(figures.drops, 0);
        EXPECT_GT(figures.churn, 0);
    }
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
