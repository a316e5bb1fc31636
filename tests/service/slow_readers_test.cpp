// pellio-service cutting off a client that stops reading (a half-dead
// laptop): the clean-up comes after the handler that found the client over
// its budget, so nothing that handler still holds is freed under it, and
// everyone else goes on. The suite runs under AddressSanitizer too, where a
// use after free ends the service.
#include "support/service_client.h"
#include "support/service_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxQueued = 1048576;
constexpr int kTinyWindow = 4096; // what the system holds unread for the stalled client
const std::string kToHan = "T: sip:100000002@pellio.test\r\n";
const std::string kToBot = "T: sip:100000010@pellio.test\r\n";
const std::string kBody(60000, 'x');

bool is_request(const SipcMessage& m, const char* method) {
    return m.status == 0 && m.method != nullptr && std::string(m.method) == method;
}

// The bytes every connection has not read yet, from the control interface.
long queued_bytes(ServiceProcess& service) {
    const std::string status = service.control("status");
    const size_t at = status.find(" queued ");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 8));
}

// Waits until the system takes no more of the stalled client's output.
long settled_queue(ServiceProcess& service) {
    long before = -1;
    for (int i = 0; i < 50; ++i) {
        const long now = queued_bytes(service);
        if (now == before) {
            return now;
        }
        before = now;
        std::this_thread::sleep_for(200ms);
    }
    return before;
}

// Han, on a connection that then stops reading, has the bot echo `count`
// long texts back to him: his unread output grows by each echo.
void ask_for_echoes(ServiceClient& han, int count, int first_call, const std::string& body) {
    for (int i = 0; i < count; ++i) {
        han.send(han.request("M", first_call + i, "", body, kToBot));
    }
}

bool still_serving(ServiceProcess& service) {
    return service.control("status").rfind("ok ", 0) == 0;
}

struct Trigger {
    const char* name;
    void (*run)(ServiceProcess& service);
};

// A batch of kept messages whose writing cuts their receiver off.
void in_a_batch_of_kept_messages(ServiceProcess& service) {
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    for (int i = 0; i < 20; ++i) {
        li.send(li.request("M", 10 + i, "", std::to_string(i) + kBody, kToHan));
        ASSERT_EQ(li.status_of(10 + i), 200);
    }
    ASSERT_EQ(service.control("stored 100000002"), "ok 20");
    {
        ServiceClient stalled(service.sipc_port, kTinyWindow);
        ASSERT_TRUE(stalled.register_as("100000002", "demo-password-2"));
        ask_for_echoes(stalled, 16, 10, kBody);
        stalled.send(stalled.request("S", 2, "GetOfflineMessages"));
        settled_queue(service);
        ASSERT_TRUE(still_serving(service));
    }
    // Nothing kept was lost on the way.
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    const std::vector<std::string> kept = han.take_kept_messages(3s);
    ASSERT_EQ(kept.size(), 20u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], std::to_string(i) + kBody);
    }
}

// A text inside a dialog whose writing cuts its receiver off.
void in_a_dialog(ServiceProcess& service) {
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient stalled(service.sipc_port, kTinyWindow);
    ASSERT_TRUE(stalled.register_as("100000002", "demo-password-2"));
    li.send(li.request("I", 7, "", "v=0", kToHan));
    Message invite = stalled.next_where([](const SipcMessage& m) { return is_request(m, "I"); });
    ASSERT_NE(invite, nullptr);
    stalled.send("SIP-C/2.0 200 OK\r\nI: " + std::to_string(invite->call_id) +
                 "\r\nQ: " + std::to_string(invite->cseq) + " I\r\n\r\n");
    ASSERT_EQ(li.status_of(7), 200);
    // Han reads nothing more; Li goes on talking until Han is cut off.
    int sent = 0;
    while (sent < 200 && service.control("registered 100000002") == "ok yes") {
        for (int i = 0; i < 5; ++i, ++sent) {
            li.send(li.request("M", 7, "", kBody, kToHan, 2 + sent));
        }
        settled_queue(service);
    }
    ASSERT_EQ(service.control("registered 100000002"), "ok no");
    for (int i = 0; i < sent; ++i) {
        const Message answer = li.answer_to(7);
        ASSERT_NE(answer, nullptr) << i;
        // Told undelivered inside the dialog; once it ended, kept for Han.
        EXPECT_TRUE(answer->status == 480 || answer->status == 200) << answer->status;
    }
}

// A second login whose notice to the first connection cuts that one off.
void at_a_second_login(ServiceProcess& service) {
    ServiceClient stalled(service.sipc_port, kTinyWindow);
    ASSERT_TRUE(stalled.register_as("100000002", "demo-password-2"));
    // The system takes a good part first; then the service holds the rest.
    long queued = 0;
    for (int call = 100; call < 300 && queued < static_cast<long>(kMaxQueued) - 200000; ++call) {
        ask_for_echoes(stalled, 1, call, kBody);
        queued = settled_queue(service);
    }
    // What one echo costs besides its text, to fill the rest to the byte.
    ask_for_echoes(stalled, 1, 30, std::string(1000, 'y'));
    const long echo_overhead = settled_queue(service) - queued - 1000;
    queued += echo_overhead + 1000;
    int call = 40;
    for (long left = static_cast<long>(kMaxQueued) - queued; left > echo_overhead + 40 && call < 60;
         left = static_cast<long>(kMaxQueued) - queued) {
        const long text = std::min<long>(60000, left - echo_overhead - 30);
        ask_for_echoes(stalled, 1, ++call, std::string(static_cast<size_t>(text), 'z'));
        queued = settled_queue(service);
    }
    // Room for less than the "logged in elsewhere" notice.
    ASSERT_LT(static_cast<long>(kMaxQueued) - queued, 100);
    ASSERT_EQ(service.control("registered 100000002"), "ok yes");

    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));
    EXPECT_EQ(service.control("registered 100000002"), "ok yes");
    han.send(han.request("S", 2, "GetScore"));
    EXPECT_EQ(han.status_of(2), 200);
}

TEST(ServiceSlowReaders, CuttingOffAReaderFreesNothingStillInUse) {
    const Trigger triggers[] = {
        {"in a batch of kept messages", in_a_batch_of_kept_messages},
        {"in a dialog", in_a_dialog},
        {"at a second login", at_a_second_login},
    };
    for (const Trigger& trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        ServiceProcess service({"--max-queued", std::to_string(kMaxQueued)});
        ASSERT_TRUE(service.ready());
        trigger.run(service);
        EXPECT_TRUE(still_serving(service));
    }
}

} // namespace
