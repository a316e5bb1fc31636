// The stranger's flood sent twice against one pellio-service in one run (as
// a test process that floods in more than one case does): the second run's
// texts are new to the service, not taken for repeats of the first's, and
// all of them are kept for Li Lei, who is away.
#include "support/flood_service.h"
#include "support/local_servers.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kTexts = 3;

TEST(FloodSender, ASecondRunsTextsAreAllKeptLikeTheFirstRuns) {
    TempDir data;
    ServiceProcess service(
        flood_service::service_arguments(flood_service::write_data(data.path())));
    ASSERT_TRUE(service.ready());
    for (int run = 0; run < 2; ++run) {
        ChildProcess sender(
            flood_service::sender_command(PELLIO_FLOOD_SENDER, service.sipc_port, kTexts));
        ASSERT_TRUE(sender.wait_for_line("done " + std::to_string(kTexts), 30s)) << run;
    }
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as(std::to_string(flood_service::kLiLei), "demo-password-1"));
    const std::vector<std::string> kept = li.take_kept_messages(2s);
    ASSERT_EQ(kept.size(), size_t{2 * kTexts});
    for (int i = 0; i < 2 * kTexts; ++i) {
        EXPECT_EQ(kept[i].rfind("flood " + std::to_string(i % kTexts) + " ", 0), 0u) << i;
    }
}

} // namespace
