// A stranger's flood on the session, against pellio-service over TCP (the
// stranger in a process of its own), with a front end that takes nothing
// for a while: what waits for it stays within the intake budget, the rest
// waits in the core, and once the front end takes its events every text
// comes, in order, and is in the history.
#include "client/stream_reader.h"
#include "session/session.h"
#include "support/flood_service.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "text/text_codec.h"
#include "util/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace client;
using namespace std::chrono_literals;

// More than the budget takes: the texts as received, and twice as UTF-16 on
// their way to the history and to the front end.
constexpr int kTexts = 200;
constexpr size_t kHeldPerText = 5 * flood_service::kTextBytes;

// The number a flood text starts with ("flood 17 …"), -1 for anything else.
int flood_number(const SessionEvent& event) {
    const auto* stored = std::get_if<MessageStored>(&event);
    if (stored == nullptr || stored->raw.rfind("flood ", 0) != 0) {
        return -1;
    }
    return atoi(stored->raw.c_str() + 6);
}

TEST(SessionFloodE2E, AFrontEndThatTakesNothingHoldsOnlyTheBudgetAndThenGetsEverything) {
    TempDir data;
    ServiceProcess service(
        flood_service::service_arguments(flood_service::write_data(data.path())));
    ASSERT_TRUE(service.ready());
    pellio::core_setting_override(pellio::CoreSetting::NavigationHost, service.nav_host().c_str());
    setenv("PELLIO_SIGNIN_HOST", service.sign_in_host().c_str(), 1);
    setenv("PELLIO_CA_FILE", service.certificate.c_str(), 1);
    ASSERT_EQ(pl_init(), 1);
    {
        EventStream stream;
        Session::Services services = Session::Services::real();
        services.key_file = data.path() / "protect.key";
        Session session(AppPaths(data.path()), stream, services);
        StreamReader reader(stream);
        Session::LoginRequest request;
        request.user = u"13900000001";
        request.password = "demo-password-1";
        ASSERT_TRUE(session.login(request));
        ASSERT_TRUE(reader.wait_for_state(SessionState::LoggedIn));
        reader.seen.clear();

        // Nobody takes the stream meanwhile; the core answers what it keeps.
        ChildProcess sender(
            flood_service::sender_command(PELLIO_FLOOD_SENDER, service.sipc_port, kTexts));
        ASSERT_TRUE(sender.wait_for_line("done " + std::to_string(kTexts), 120s));
        session.store().flush();
        const size_t most_waiting = Session::kIntakeBytes / kHeldPerText + 1;
        ASSERT_LT(most_waiting, static_cast<size_t>(kTexts) / 2); // the test floods past it
        EXPECT_LE(stream.waiting(), most_waiting + 5); // and a notification, a change or two
        EXPECT_EQ(session.store().waiting(), 0u);      // written: the budget held it back

        // Taken now, without keeping the events (which would hold their share).
        std::vector<int> numbers;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (numbers.size() < static_cast<size_t>(kTexts) &&
               std::chrono::steady_clock::now() < until) {
            std::optional<SessionEvent> event = stream.next();
            if (!event) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            if (const int number = flood_number(*event); number >= 0) {
                numbers.push_back(number);
            }
        }
        std::vector<int> in_order(kTexts);
        for (int i = 0; i < kTexts; ++i) {
            in_order[static_cast<size_t>(i)] = i;
        }
        EXPECT_EQ(numbers, in_order);
        int rows = 0;
        session.store().run(
            [&rows](CLocalStore& db) { rows = db.count_history(flood_service::kStranger); });
        session.store().flush();
        EXPECT_EQ(rows, kTexts);
        Msg* left = pl_get_msg(flood_service::kStranger);
        EXPECT_EQ(left, nullptr);
        pl_destroy_msg(left);
        session.logout();
    }
    pl_terminate();
}

} // namespace
