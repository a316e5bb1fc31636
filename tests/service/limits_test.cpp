// pellio-service against clients that try to hold it: strangers with large
// bodies or slow bytes, too many connections, a reader that never reads.
// Every case is bounded in count and time.
#include "login/navigation.h"
#include "signin/sign_in.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "util/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// True once the service has closed the connection, polled up to `wait`.
bool closed_within(const ServiceClient& client, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (peer_has_closed(client.fd())) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The service's status line once it shows `connections`, polled up to 5 s.
std::string status_with(ServiceProcess& service, size_t connections) {
    const std::string wanted = "ok connections " + std::to_string(connections) + " ";
    std::string status;
    for (int poll = 0; poll < 250; ++poll) {
        status = service.control("status");
        if (status.rfind(wanted, 0) == 0) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return status;
}

TEST(PellioServiceLimits, StrangersGetASmallBudgetAndLittleTime) {
    ServiceProcess service({"--register-timeout", "1", "--message-timeout", "1"});
    ASSERT_TRUE(service.ready());

    ServiceClient large(service.sipc_port); // a body no REGISTER needs
    large.send("R pellio.test SIP-C/2.0\r\nF: 100000001\r\nI: 1\r\nQ: 1 R\r\nL: 100000\r\n\r\n");
    ServiceClient dripping(service.sipc_port); // half a message, the rest never
    dripping.send("R pellio.test SIP-C/2.0\r\nF: 1000");
    ServiceClient silent(service.sipc_port);
    ServiceClient member(service.sipc_port);
    ASSERT_TRUE(member.register_as("100000001", "demo-password-1"));

    EXPECT_TRUE(closed_within(large, 1000ms));
    EXPECT_TRUE(closed_within(dripping, 4000ms));
    EXPECT_TRUE(closed_within(silent, 4000ms));
    // The registered client is past the stranger's limits.
    EXPECT_FALSE(peer_has_closed(member.fd()));
    member.send(member.request("S", 2, "GetPersonalInfo", std::string(8000, ' ')));
    Message answer = member.answer_to(2);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(
        status_with(service, 1)
            .rfind("ok connections 1 registrations 1 watched 0 queued 0 buffered 0 dialogs 0 ", 0),
        0u);
}

// A registered client's time runs from what it last said, and a message it
// begins must still arrive whole in the shorter time.
TEST(PellioServiceLimits, ARegisteredClientIsWatchedFromWhatItLastSaid) {
    ServiceProcess service({"--idle-timeout", "2", "--message-timeout", "1"});
    ASSERT_TRUE(service.ready());
    ServiceClient talking(service.sipc_port);
    ServiceClient dripping(service.sipc_port);
    ASSERT_TRUE(talking.register_as("100000001", "demo-password-1"));
    ASSERT_TRUE(dripping.register_as("100000002", "demo-password-2"));
    dripping.send("S pellio.test SIP-C/2.0\r\nF: 100000002\r\nI: 3\r\n");

    // Past the idle time twice over, saying something every half second.
    for (int call = 10; call < 18; ++call) {
        talking.send(talking.request("S", call, "GetPersonalInfo"));
        ASSERT_EQ(talking.status_of(call), 200) << "closed while it was talking";
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(peer_has_closed(dripping.fd())); // its half message ran out long ago
    // Silent from now on: the idle time runs out.
    EXPECT_TRUE(closed_within(talking, 6000ms));
}

TEST(PellioServiceLimits, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    ServiceProcess service({"--max-connections", "2"});
    ASSERT_TRUE(service.ready());
    auto first = std::make_unique<ServiceClient>(service.sipc_port);
    ServiceClient second(service.sipc_port);
    ASSERT_TRUE(first->register_as("100000001", "demo-password-1"));
    ASSERT_TRUE(second.register_as("100000002", "demo-password-2"));
    {
        ServiceClient third(service.sipc_port);
        EXPECT_TRUE(closed_within(third, 3000ms));
    }
    // Room again once one goes.
    first.reset();
    EXPECT_EQ(status_with(service, 1).rfind("ok connections 1 ", 0), 0u);
    ServiceClient again(service.sipc_port);
    EXPECT_TRUE(again.register_as("100000003", "demo-password-3"));
}

// One address cannot take every place with connections that do not
// register: past its share a new stranger from it is closed at once, while
// registered users, other addresses and a stranger that registers go on.
TEST(PellioServiceLimits, StrangersFromOneAddressHaveAShare) {
    ServiceProcess service({"--max-strangers-per-address", "2", "--register-timeout", "60"});
    ASSERT_TRUE(service.ready());
    struct Step {
        const char* from;
        const char* uid; // registers as this user (null: stays a stranger)
        const char* password;
        bool let_in;
    };
    const Step steps[] = {
        {"127.0.0.1", "100000001", "demo-password-1", true}, // registered: not counted
        {"127.0.0.1", nullptr, nullptr, true},
        {"127.0.0.1", nullptr, nullptr, true},
        {"127.0.0.1", nullptr, nullptr, false}, // a third stranger from the same address
        {"127.0.0.2", nullptr, nullptr, true},  // another address has a share of its own
        {"127.0.0.2", "100000002", "demo-password-2", true},
    };
    std::vector<std::unique_ptr<ServiceClient>> clients;
    size_t connections = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        auto& client =
            clients.emplace_back(std::make_unique<ServiceClient>(service.sipc_port, 0, step.from));
        ASSERT_TRUE(client->connected()) << i;
        if (step.uid != nullptr) {
            EXPECT_EQ(client->register_as(step.uid, step.password), step.let_in) << i;
        }
        if (!step.let_in) {
            client->send("R pellio.test SIP-C/2.0\r\nF: 1000"); // half a REGISTER
            EXPECT_TRUE(closed_within(*client, 3000ms)) << i;
            EXPECT_TRUE(service.wait_for_log("connection from 127.0.0.1 refused")) << i;
        }
        connections += step.let_in ? 1 : 0;
        const std::string status = status_with(service, connections);
        EXPECT_EQ(status.rfind("ok connections " + std::to_string(connections) + " ", 0), 0u)
            << i << ": " << status;
    }
    // A stranger that registers leaves the count: its address has room again.
    ASSERT_TRUE(clients[1]->register_as("100000003", "demo-password-3"));
    ServiceClient next(service.sipc_port, 0, "127.0.0.1");
    const std::string status = status_with(service, connections + 1);
    EXPECT_EQ(
        status.rfind("ok connections " + std::to_string(connections + 1) + " registrations 3 ", 0),
        0u)
        << status;
    EXPECT_FALSE(peer_has_closed(next.fd()));
}

TEST(PellioServiceLimits, AReaderThatNeverReadsIsCutOff) {
    ServiceProcess service({"--max-queued", "65536"});
    ASSERT_TRUE(service.ready());
    ServiceClient greedy(service.sipc_port);
    ASSERT_TRUE(greedy.register_as("100000001", "demo-password-1"));
    ServiceClient other(service.sipc_port);
    ASSERT_TRUE(other.register_as("100000002", "demo-password-2"));
    // Thousands of contact lists asked for and none read: the socket buffers
    // fill, then the service's queue for this client, up to its cap.
    std::string requests;
    for (int call = 2; call < 6000; ++call) {
        requests += greedy.request("S", call, "GetContactList");
    }
    greedy.send(requests);
    EXPECT_EQ(status_with(service, 1).rfind("ok connections 1 registrations 1 ", 0), 0u);
    // Everyone else is still served.
    other.send(other.request("S", 2, "GetPersonalInfo"));
    Message answer = other.answer_to(2);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->status, 200);
}

// Navigation is the first step of every login: slow clients of the HTTP
// servers do not stop it, and no body is read past what a request needs.
TEST(PellioServiceLimits, NavigationAnswersWhileSlowClientsHoldConnections) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    std::vector<std::unique_ptr<ServiceClient>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<ServiceClient>(service.nav_port));
        slow.back()->send("P"); // and nothing more
    }
    std::vector<std::unique_ptr<ServiceClient>> silent_tls; // never start their handshakes
    for (int i = 0; i < 64; ++i) {
        silent_tls.push_back(std::make_unique<ServiceClient>(service.https_port));
    }
    core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
    int network_failed = 0;
    EXPECT_TRUE(get_sipc_proxy("100000001", &network_failed));
    pl_set_unknow_serve_address();
    const SignInResult signed_in =
        sign_in_over_https(service.sign_in_host(), "13900000001", "demo-password-1",
                           service.certificate, "pellio.test");
    EXPECT_EQ(signed_in.service_number, "100000001");

    for (const char* framing :
         {"Content-Length: 100000000\r\n\r\n", "Transfer-Encoding: chunked\r\n\r\n5F5E100\r\n"}) {
        ServiceClient oversized(service.nav_port);
        oversized.send("POST /nav/getsystemconfig.aspx HTTP/1.1\r\nHost: x\r\n" +
                       std::string(framing) + std::string(65536, 'x'));
        // Refused (413, or 400 for a chunk past the limit) without reading it all.
        EXPECT_EQ(read_bytes(oversized.fd(), 10), "HTTP/1.1 4") << framing;
    }
}

// A document built to make the XML parser slow is not parsed; texts with
// "=" in their values are still fine; a list naming one person many times
// is answered as if it named them once.
TEST(PellioServiceLimits, HostileDocumentsCostLittle) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    ServiceClient han(service.sipc_port);
    ASSERT_TRUE(han.register_as("100000002", "demo-password-2"));

    std::string attributes;
    for (int i = 0; i < 80000; ++i) {
        attributes += " a" + std::to_string(i) + "=\"\"";
    }
    li.send(li.request("S", 2, "SetPersonalInfo", "<args><personal" + attributes + " /></args>"));
    han.send(han.request("S", 2, "GetPersonalInfo"));
    Message served = han.answer_to(2); // not stuck behind the parser
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->status, 200);
    ASSERT_NE(li.answer_to(2), nullptr);

    li.send(li.request("S", 3, "SetPersonalInfo",
                       "<args><personal nickname=\"a=b\" impresa='x=\"y\"' /></args>"));
    Message set = li.answer_to(3);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(std::string(set->body).find("nickname=\"a=b\""), std::string::npos) << set->body;

    std::string contacts;
    for (int i = 0; i < 1000; ++i) {
        contacts += "<contact uri=\"sip:100000002@pellio.test\" />";
    }
    li.send(li.request("SUB", 4, "presence",
                       "<args><subscription><contacts>" + contacts +
                           "</contacts></subscription></args>"));
    ASSERT_NE(li.answer_to(4), nullptr);
    size_t mentions = 0;
    while (Message notification = li.next(300ms)) {
        for (const char* at = notification->body; at != nullptr && (at = strstr(at, "100000002"));
             ++at) {
            ++mentions;
        }
    }
    EXPECT_GT(mentions, 0u);
    EXPECT_LE(mentions, 4u); // once in the presence, once in the profile, not a thousand times
}

// A user's presence and profile go only to the user's own contacts: a
// stranger who subscribes learns nothing, and a contact the user blocks
// learns nothing more.
TEST(PellioServiceLimits, PresenceAndProfilesGoOnlyToContacts) {
    const std::string path = testing::TempDir() + "pellio-privacy.json";
    {
        std::ofstream file(path);
        file << R"({"people":[
            {"uid":"300000001","password":"pw-1"},
            {"uid":"300000002","password":"pw-2","mobile-no":"13600000002","name":"Secret Name",
             "nickname":"Nick","buddies":[{"uid":"300000003"}]},
            {"uid":"300000003","password":"pw-3"}]})";
    }
    ServiceProcess service({"--data", path});
    ASSERT_TRUE(service.ready());
    ServiceClient owner(service.sipc_port);
    ASSERT_TRUE(owner.register_as("300000002", "pw-2"));
    ServiceClient stranger(service.sipc_port);
    ASSERT_TRUE(stranger.register_as("300000001", "pw-1"));
    ServiceClient contact(service.sipc_port);
    ASSERT_TRUE(contact.register_as("300000003", "pw-3"));
    const std::string subscribe =
        "<args><subscription><contacts><contact uri=\"sip:300000002@pellio.test\" />"
        "</contacts></subscription></args>";
    // Everything each watcher is told about the owner in a moment.
    const auto told = [](ServiceClient& client) {
        std::string all;
        while (Message message = client.next(300ms)) {
            all += message->body != nullptr ? message->body : "";
        }
        return all;
    };
    for (ServiceClient* watcher : {&stranger, &contact}) {
        watcher->send(watcher->request("SUB", 5, "presence", subscribe));
    }
    const std::string to_stranger = told(stranger);
    const std::string to_contact = told(contact);
    EXPECT_EQ(to_stranger.find("300000002"), std::string::npos) << to_stranger;
    EXPECT_NE(to_contact.find("<basic value=\"400\""), std::string::npos) << to_contact;
    for (const char* secret : {"13600000002", "Secret Name", "Nick"}) {
        EXPECT_EQ(to_stranger.find(secret), std::string::npos) << secret;
        EXPECT_NE(to_contact.find(secret), std::string::npos) << secret;
    }
    owner.send(owner.request("S", 6, "SetPersonalInfo",
                             "<args><personal impresa=\"my new status\" /></args>"));
    EXPECT_EQ(told(stranger).find("300000002"), std::string::npos);
    EXPECT_NE(told(contact).find("my new status"), std::string::npos);

    owner.send(owner.request("S", 7, "AddToBlacklist",
                             "<args><contacts><blacklist><blocked "
                             "uri=\"sip:300000003@pellio.test\" /></blacklist></contacts></args>"));
    ASSERT_EQ(owner.status_of(7), 200);
    owner.send(owner.request("S", 8, "SetPresence",
                             "<args><presence><basic value=\"100\" /></presence></args>"));
    ASSERT_EQ(owner.status_of(8), 200);
    EXPECT_EQ(told(contact).find("300000002"), std::string::npos);
    contact.send(contact.request("SUB", 9, "presence", subscribe));
    EXPECT_EQ(told(contact).find("300000002"), std::string::npos);
    std::remove(path.c_str());
}

// Profile texts reach every watcher's screen: control characters (a
// terminal's escape sequences among them) are refused, other text is kept.
TEST(PellioServiceLimits, ProfileTextsWithControlCharactersAreRefused) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    struct Case {
        std::string impresa;
        int status;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b[31mred", 400}, // ESC: clear the screen, red
        {"two\nlines", 400},         // C0
        {"bell\x7f", 400},           // DEL
        {"csi \xc2\x9b"
         "31m",
         400},                                      // C1 CSI in UTF-8
        {"\xe4\xbd\xa0\xe5\xa5\xbd \xc2\xa9", 200}, // Chinese and a copyright sign
    };
    int call = 2;
    for (const Case& c : cases) {
        li.send(li.request("S", call, "SetPersonalInfo",
                           "<args><personal impresa=\"" + c.impresa + "\" /></args>"));
        Message answer = li.answer_to(call++);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->status, c.status) << c.impresa;
    }
    li.send(li.request("S", call, "GetPersonalInfo"));
    Message info = li.answer_to(call);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(std::string(info->body).find("impresa=\"\xe4\xbd\xa0\xe5\xa5\xbd \xc2\xa9\""),
              std::string::npos)
        << info->body;
}

// The `round`th wrong digest answer on this connection (challenge first);
// true when it was refused.
bool guess(ServiceClient& client, int round) {
    client.send(client.request("R", 1, "", "<args />", "", 2 * round - 1));
    Message challenge = client.answer_to(1);
    if (challenge == nullptr || challenge->status != 401) {
        return false;
    }
    client.send(client.request("R", 1, "", "<args />",
                               "A: Digest response=\"00\",cnonce=\"11\"\r\n", 2 * round));
    Message refused = client.answer_to(1);
    return refused != nullptr && refused->status == 401;
}

// Guessing passwords gets slower with every wrong answer, a connection that
// keeps guessing is closed, and a user guessed at too often is refused for a
// short while, after which the right password works again.
TEST(PellioServiceLimits, WrongPasswordsSlowDownThenLockBriefly) {
    ServiceProcess service({"--login-delay", "5", "--lockout", "3"});
    ASSERT_TRUE(service.ready());
    using Clock = std::chrono::steady_clock;
    ServiceClient first(service.sipc_port);
    first.set_uid("100000001");
    for (int round = 1; round <= 4; ++round) {
        ASSERT_TRUE(guess(first, round)) << round;
    }
    const auto fifth = Clock::now();
    ASSERT_TRUE(guess(first, 5));
    EXPECT_GE(Clock::now() - fifth, 70ms); // 5, 10, 20, 40, then 80 ms
    EXPECT_TRUE(closed_within(first, 1000ms));

    ServiceClient second(service.sipc_port);
    second.set_uid("100000001");
    for (int round = 1; round <= 5; ++round) { // the user's 6th to 10th
        ASSERT_TRUE(guess(second, round)) << round;
    }
    const auto locked_at = Clock::now();
    ServiceClient owner(service.sipc_port);
    EXPECT_FALSE(owner.register_as("100000001", "demo-password-1")); // locked out
    // Ten more guesses while locked out do not make the lock-out longer.
    for (int connection = 0; connection < 2; ++connection) {
        ServiceClient more(service.sipc_port);
        more.set_uid("100000001");
        for (int round = 1; round <= 5; ++round) {
            ASSERT_TRUE(guess(more, round)) << round;
        }
    }
    std::this_thread::sleep_until(locked_at + 3200ms);
    ServiceClient later(service.sipc_port);
    EXPECT_TRUE(later.register_as("100000001", "demo-password-1"));
}

// The HTTPS sign-in and registration share one count of wrong passwords:
// guesses at either door lock the user out of both, even with the right
// password; fewer than the limit, and the right one still works.
TEST(PellioServiceLimits, OneLockOutForTheSignInAndRegistration) {
    ServiceProcess service({"--login-delay", "1", "--lockout", "600"});
    ASSERT_TRUE(service.ready());
    struct Case {
        const char* uid;
        const char* mobile;
        const char* password;
        int wrong_at_sign_in;
        int wrong_at_registration; // on one connection, which is then closed
        bool locked;
    };
    const Case cases[] = {
        {"100000001", "13900000001", "demo-password-1", 10, 0, true},
        {"100000002", "13900000002", "demo-password-2", 5, 5, true},
        {"100000003", "13900000003", "demo-password-3", 9, 0, false},
    };
    for (const Case& c : cases) {
        const auto sign_in = [&](const char* password) {
            return sign_in_over_https(service.sign_in_host(), c.mobile, password,
                                      service.certificate, "pellio.test")
                .code;
        };
        for (int i = 0; i < c.wrong_at_sign_in; ++i) {
            ASSERT_EQ(sign_in("not-the-password"), 401) << c.uid;
        }
        ServiceClient guesser(service.sipc_port);
        guesser.set_uid(c.uid);
        for (int round = 1; round <= c.wrong_at_registration; ++round) {
            ASSERT_TRUE(guess(guesser, round)) << c.uid;
        }
        EXPECT_EQ(sign_in(c.password), c.locked ? 401 : 0) << c.uid;
        ServiceClient owner(service.sipc_port);
        EXPECT_EQ(owner.register_as(c.uid, c.password), !c.locked) << c.uid;
    }
}

// The data folder holds the sign-in's private key: a folder that others can
// write to, or a link, is refused; a link planted where the key is first
// written is not followed.
TEST(PellioServiceLimits, TheDataFolderMustBeTheUsersOwn) {
    const std::string base = testing::TempDir() + "pellio-data-" + std::to_string(getpid());
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/open");
    std::filesystem::permissions(base + "/open", std::filesystem::perms::all);
    std::filesystem::create_directories(base + "/good");
    std::filesystem::permissions(base + "/good", std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(base + "/good", base + "/link");
    for (const char* refused : {"/open", "/link"}) {
        ChildProcess service({PELLIO_SERVICE_BINARY, "--sipc-port", "0", "--nav-port", "off",
                              "--https-port", "0", "--data-dir", base + refused});
        EXPECT_TRUE(service.wait_for_line("refusing the data folder")) << refused;
        EXPECT_EQ(service.wait_exit(), 1) << refused;
    }
    std::filesystem::create_directories(base + "/elsewhere");
    std::filesystem::create_symlink(base + "/elsewhere/stolen-key",
                                    base + "/good/service-key.pem.tmp");
    ServiceProcess service({"--data-dir", base + "/good"});
    EXPECT_TRUE(service.ready());
    EXPECT_FALSE(std::filesystem::exists(base + "/elsewhere/stolen-key"));
    EXPECT_TRUE(std::filesystem::exists(base + "/good/service-key.pem"));
    std::filesystem::remove_all(base);
}

// Out of descriptors, the service waits for some to come free instead of
// trying to accept in a tight loop, and serves again once they do.
TEST(PellioServiceLimits, OutOfDescriptorsItPausesInsteadOfSpinning) {
    ASSERT_TRUE(program_available("prlimit"));
    ServiceProcess service({}, {"prlimit", "--nofile=40:40"});
    ASSERT_TRUE(service.ready());
    std::vector<std::unique_ptr<ServiceClient>> flood;
    for (int i = 0; i < 60; ++i) {
        flood.push_back(std::make_unique<ServiceClient>(service.sipc_port));
    }
    // Refusals are logged at most five a second, with the count of the others:
    // a spinning accept refuses thousands a second, a pausing one about ten.
    // A loaded machine may log only the first few of a second; any will do.
    long refusals_seen = 0;
    long most_in_a_second = 0;
    const auto until = std::chrono::steady_clock::now() + 4000ms;
    while (std::chrono::steady_clock::now() < until) {
        const auto line = service.log_line(200ms);
        if (!line || line->find("accept failed") == std::string::npos) {
            continue;
        }
        ++refusals_seen;
        const size_t at = line->find(" more accept refusals");
        if (at != std::string::npos) {
            const size_t open = line->rfind('(', at);
            most_in_a_second = std::max(most_in_a_second, atol(line->c_str() + open + 1) + 5);
        }
    }
    EXPECT_GT(refusals_seen, 0) << "no accept was refused";
    EXPECT_LT(most_in_a_second, 50) << "accept attempts in one second";
    flood.clear();
    // Descriptors free again: a client gets in (after the pause, and after
    // the closed flood still waiting in the backlog has been taken).
    bool registered = false;
    for (int attempt = 0; attempt < 10 && !registered; ++attempt) {
        ServiceClient later(service.sipc_port);
        registered = later.register_as("100000001", "demo-password-1");
    }
    EXPECT_TRUE(registered);
}

} // namespace
