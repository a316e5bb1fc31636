// Whole logins of the core against a real pellio-service over TCP, and two
// pellio-cli processes watching each other.
#include "support/event_recorder.h"
#include "support/service_process.h"
#include "util/settings.h"

#include "pellio/pellio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// Logs in through the library's C interface inside the test process, then through client binaries
// run as child processes, each test against a pellio-service it starts itself. In the fixture
// tests a recorder passed as callback data collects the event codes, and progress() reduces them
// to the login steps so that whole sequences can be compared. The client tests read printed lines
// instead and pass hosts and passwords through environment variables, which have to be set before
// the child starts. Control commands to the service break connections, delay answers and report
// what the service holds.
constexpr char kUser[] = "100000001";
constexpr char kPassword[] = "demo-password-1";
constexpr int32_t kBot = 100000010;
constexpr int kLoginWait = 10000;

// The progress events of a login, in the order they arrived.
std::vector<int> progress(const EventRecorder& recorder) {
    // Repeats are kept, so a login that restarts shows PL_LOGIN_CONNECTING once per try. Other
    // events, such as presence, are dropped because they may fall between two steps and would
    // upset an exact comparison.
    std::vector<int> codes;
    for (const RecordedEvent& event : recorder.events()) {
        switch (event.code) {
        case PL_LOGIN_CONNECTING:
        case PL_LOGIN_AUTHENTICATING:
        case PL_LOGIN_LOADING_CONTACTS:
        case PL_LOGIN_LOADING_CONTACT_INFO:
        case PL_LOGIN_DONE:
        case PL_LOGIN_NETWORK_ERROR:
            codes.push_back(event.code);
            break;
        default:
            break;
        }
    }
    return codes;
}

// Compared as a whole, so a missing, repeated or reordered step fails the test. A relogin that
// keeps the model lacks PL_LOGIN_LOADING_CONTACT_INFO, which is how the tests tell the two chains
// apart.
const std::vector<int> kFullChain{PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING,
                                  PL_LOGIN_LOADING_CONTACTS, PL_LOGIN_LOADING_CONTACT_INFO,
                                  PL_LOGIN_DONE};

// The core's functions take no handle: its state belongs to the process and would pass from one
// test to the next. Each test therefore gets its own service, and the core is initialised before
// its body and terminated after it.
class LoginEndToEnd : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(service.ready()) << "pellio-service did not start";
        // The address is different for each started service, so it is put in place before pl_init
        // and before any login looks for a server.
        core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
        pl_set_unknow_serve_address();
        ASSERT_EQ(pl_init(), 1);
    }
    void TearDown() override {
        // The callback data may be a recorder local to the test body, which is gone by now.
        // Clearing it first keeps events raised during pl_terminate from reaching it.
        pl_set_system_msg_cb(nullptr, nullptr);
        pl_terminate();
    }

    // pl_login reports through the callback, so the result comes from waiting up to kLoginWait (10
    // s) for PL_LOGIN_DONE; a login that ends in any other way gives false. The recorder has to
    // outlive the login, as the core holds its address.
    bool log_in(EventRecorder& recorder) {
        pl_login(kUser, kPassword, EventRecorder::callback, &recorder);
        return recorder.wait_for(PL_LOGIN_DONE, std::chrono::milliseconds(kLoginWait)).has_value();
    }

    ServiceProcess service;
    EventRecorder app;
};

TEST_F(LoginEndToEnd, FullLoginOfADemoUserFillsTheModel) {
    ASSERT_TRUE(log_in(app));
    EXPECT_EQ(progress(app), kFullChain);
    EXPECT_NE(pl_get_account_by_id(100000002), nullptr);
    EXPECT_NE(pl_get_account_by_id(100000003), nullptr);
    ASSERT_NE(pl_get_qun_by_id(4001), nullptr);
    EXPECT_STREQ(pl_get_usr_mobilenum(), "13900000001");
    // The bot is always online; its presence may come just after the login.
    for (int i = 0; i < 200 && pl_get_online_status_by_id(kBot) != PL_STATE_ONLINE; ++i) {
        // 200 polls of 10 ms give the presence about 2 s; the check after the loop decides.
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(pl_get_online_status_by_id(kBot), PL_STATE_ONLINE);
    EXPECT_EQ(pl_get_online_status_by_id(100000002), PL_STATE_OFFLINE);
    EXPECT_EQ(service.control("registered 100000001"), "ok yes");
    // The one watcher is this login itself, which subscribed to its contact's presence.
    EXPECT_EQ(service.control("watchers 100000002"), "ok 1");
}

TEST_F(LoginEndToEnd, SynchronousLoginReportsTheOutcome) {
    // The rejected login comes first to show that it leaves the core able to log in afterwards
    // without a new pl_init.
    EXPECT_EQ(ps_login(kUser, "wrong-password"), 0);
    EXPECT_EQ(ps_login(kUser, kPassword), 1);
}

TEST_F(LoginEndToEnd, ADroppedConnectionAfterLoginIsMendedByTheShortChain) {
    ASSERT_TRUE(log_in(app));
    EventRecorder system;
    // A loss after the login is reported to the system callback, not to the recorder given to
    // pl_login, so a second recorder listens there.
    pl_set_system_msg_cb(EventRecorder::callback, &system);
    EXPECT_EQ(service.control("drop 100000001"), "ok");
    // The relogin waits until the core itself has noticed the loss; the service's "ok" says just
    // that it dropped the connection.
    ASSERT_TRUE(system.wait_for(PL_CONNECTION_LOST).has_value());
    EventRecorder again;
    // No user or password is passed: the core goes on with the account of the earlier login.
    pl_relogin(EventRecorder::callback, &again, nullptr, nullptr);
    ASSERT_TRUE(again.wait_for(PL_LOGIN_DONE, std::chrono::milliseconds(kLoginWait)).has_value());
    EXPECT_EQ(progress(again), (std::vector<int>{PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING,
                                                 PL_LOGIN_LOADING_CONTACTS, PL_LOGIN_DONE}));
    EXPECT_NE(pl_get_account_by_id(100000002), nullptr); // the model stayed
}

// After a relogin on the short chain and a logout, the next user's login
// is a whole one: his own contact list, nothing of the last user's.
TEST_F(LoginEndToEnd, NothingOfOneAccountReachesTheNext) {
    ASSERT_TRUE(log_in(app));
    EventRecorder again;
    pl_relogin(EventRecorder::callback, &again, nullptr, nullptr);
    ASSERT_TRUE(again.wait_for(PL_LOGIN_DONE, std::chrono::milliseconds(kLoginWait)).has_value());
    pl_loginout();
    // Checked without waiting: the model has to be empty by the time pl_loginout returns.
    EXPECT_EQ(pl_get_account_by_id(100000002), nullptr);

    EventRecorder jim;
    pl_login("100000003", "demo-password-3", EventRecorder::callback, &jim);
    ASSERT_TRUE(jim.wait_for(PL_LOGIN_DONE, std::chrono::milliseconds(kLoginWait)).has_value());
    EXPECT_EQ(progress(jim), kFullChain); // his contact list loaded, not the short chain
    EXPECT_NE(pl_get_account_by_id(100000001), nullptr);
    EXPECT_EQ(pl_get_account_by_id(100000002), nullptr); // Li's contact, not Jim's
}

TEST_F(LoginEndToEnd, TwoDropsDuringALoginRestartItAThirdEndsIt) {
    // The next two registrations are reset. The first try and two restarts make three
    // PL_LOGIN_CONNECTING events, and the third try gets through.
    EXPECT_EQ(service.control("fault R reset 2"), "ok");
    ASSERT_TRUE(log_in(app));
    EXPECT_EQ(app.count(PL_LOGIN_CONNECTING), 3);

    pl_loginout();
    EventRecorder failing;
    // One reset more uses up all three tries, so the same count of three now ends in
    // PL_LOGIN_NETWORK_ERROR without a PL_LOGIN_DONE.
    EXPECT_EQ(service.control("fault R reset 3"), "ok");
    pl_login(kUser, kPassword, EventRecorder::callback, &failing);
    ASSERT_TRUE(failing.wait_for(PL_LOGIN_NETWORK_ERROR, std::chrono::milliseconds(kLoginWait))
                    .has_value());
    EXPECT_EQ(failing.count(PL_LOGIN_CONNECTING), 3);
    EXPECT_EQ(failing.count(PL_LOGIN_DONE), 0);
}

TEST_F(LoginEndToEnd, CancelDuringRegistrationEndsSilently) {
    // Holding the answer for 2000 ms leaves a gap after PL_LOGIN_CONNECTING in which the cancel
    // surely falls before the registration is answered.
    EXPECT_EQ(service.control("fault R delay:2000 1"), "ok");
    pl_login(kUser, kPassword, EventRecorder::callback, &app);
    ASSERT_TRUE(app.wait_for(PL_LOGIN_CONNECTING).has_value());
    pl_cancel_login();
    // Once the service has seen the connection end, the delayed answer has
    // nowhere to go; a retry would show as a new connection.
    const std::string closed =
        "ok connections 0 registrations 0 watched 0 queued 0 buffered 0 dialogs 0";
    const auto counts = [this] { // the longest hold after them varies
        const std::string status = service.control("status");
        // Everything from " longest-hold-us" on is cut off, since that figure differs from run to
        // run and would spoil the comparison.
        return status.substr(0, status.find(" longest-hold-us"));
    };
    std::string status;
    // 500 polls of 10 ms allow about 5 s, well past the 2 s delay. The status is stored before it
    // is compared, so a failure below prints the last one seen.
    for (int poll = 0; poll < 500 && (status = counts()) != closed; ++poll) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, closed);
    EXPECT_EQ(progress(app), std::vector<int>{PL_LOGIN_CONNECTING});
    // Counts events of every kind, where progress() would hide some: a cancel must not be reported
    // at all.
    EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(LoginEndToEnd, LogoutUnsubscribesAndDeregisters) {
    ASSERT_TRUE(log_in(app));
    ASSERT_EQ(service.control("watchers 100000002"), "ok 1");
    pl_loginout();
    // Read straight after the call, with no polling, so pl_loginout may return only once the
    // service has handled both steps.
    EXPECT_EQ(service.control("watchers 100000002"), "ok 0");
    EXPECT_EQ(service.control("registered 100000001"), "ok no");
}

TEST(CliEndToEnd, TwoClientsSeeEachOthersPresence) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("PELLIO_PASSWORD", "demo-password-1", 1);
    ChildProcess li({PELLIO_CLI_BINARY, "login", "100000001", "--json"}, true);
    ASSERT_TRUE(li.wait_for_line("\"code\":14"));
    // A child gets a copy of the environment when it starts, so changing the variable now does not
    // touch the client already running.
    setenv("PELLIO_PASSWORD", "demo-password-2", 1);
    ChildProcess han({PELLIO_CLI_BINARY, "login", "100000002", "--json"}, true);
    ASSERT_TRUE(han.wait_for_line("\"code\":14"));
    unsetenv("PELLIO_PASSWORD");
    EXPECT_TRUE(li.wait_for_line(R"("id":100000002,"name":"Meimei","state":"online")"));
    han.write_input("state busy\n");
    EXPECT_TRUE(li.wait_for_line(R"("id":100000002,"name":"Meimei","state":"busy")"));
    han.write_input("quit\n");
    EXPECT_EQ(han.wait_exit(), 0);
    EXPECT_TRUE(li.wait_for_line(R"("id":100000002,"name":"Meimei","state":"offline")"));
    li.write_input("quit\n");
    EXPECT_EQ(li.wait_exit(), 0);
}

TEST(CliEndToEnd, AMobileNumberSignsInOverHttpsFirst) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("PELLIO_SIGNIN_HOST", service.sign_in_host().c_str(), 1);
    // The service's own certificate is given as the authority, so that the client can verify the
    // HTTPS sign-in.
    setenv("PELLIO_CA_FILE", service.certificate.c_str(), 1);
    setenv("PELLIO_PASSWORD", "demo-password-3", 1);
    const std::string first_home = testing::TempDir() + "pellio-cli-signin-1";
    const std::string second_home = testing::TempDir() + "pellio-cli-signin-2";
    // Folders left by an earlier run could already know this user and spare the client the sign-in
    // under test.
    std::filesystem::remove_all(first_home);
    std::filesystem::remove_all(second_home);
    ChildProcess jim(
        {PELLIO_CLI_BINARY, "login", "13900000003", "--json", "--data-dir", first_home}, true);
    // The sign-in turns the mobile number into the service number, which the login then uses.
    EXPECT_TRUE(jim.wait_for_line("service number 100000003"));
    EXPECT_TRUE(jim.wait_for_line("\"code\":14"));
    jim.write_input("quit\n");
    EXPECT_EQ(jim.wait_exit(), 0);

    setenv("PELLIO_PASSWORD", "not-jims", 1);
    // A user this data folder has never seen: the sign-in is asked again.
    ChildProcess wrong({PELLIO_CLI_BINARY, "login", "13900000003", "--data-dir", second_home});
    EXPECT_TRUE(wrong.wait_for_line("sign-in failed: wrong mobile number or password"));
    // No quit is written: a refused sign-in ends the client by itself, with status 1.
    EXPECT_EQ(wrong.wait_exit(), 1);
    unsetenv("PELLIO_PASSWORD");
}

// What a person reads in text mode: each contact under its own list, a
// mobile buddy with its number, a name's escape sequences shown and not
// obeyed, events in words; the password gone from the environment once
// read; --help on standard output.
TEST(CliEndToEnd, TextModeIsReadableSafeAndForgetsThePassword) {
    const std::string path = testing::TempDir() + "pellio-cli-text.json";
    {
        // The inner scope closes the stream, so the whole file is written before the service opens
        // it.
        std::ofstream file(path);
        file << R"({"people":[
            {"uid":"300000001","password":"pw-1-secret-marker",
             "buddy-lists":[{"id":1,"name":"Friends"},{"id":2,"name":"Work"}],
             "buddies":[{"uid":"300000002","local-name":"\u001b]0;owned\u0007Boss",
                         "buddy-lists":"2"},
                        {"uid":"300000003","local-name":"Pal","buddy-lists":"1"}],
             "mobile-buddies":[{"mobile-no":"13900000099","local-name":"Mum","buddy-lists":"1"}]},
            {"uid":"300000002","password":"pw-2"},{"uid":"300000003","password":"pw-3"}]})";
    }
    ServiceProcess service({"--data", path});
    ASSERT_TRUE(service.ready());
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("PELLIO_PASSWORD", "pw-1-secret-marker", 1);
    ChildProcess cli({PELLIO_CLI_BINARY, "login", "300000001"}, true);
    unsetenv("PELLIO_PASSWORD");
    std::vector<std::string> lines;
    // Ends at "logged in" or when no further line comes; earlier lines are kept because they are
    // searched too.
    for (auto line = cli.read_line(); line && *line != "logged in"; line = cli.read_line()) {
        lines.push_back(*line);
    }
    cli.write_input("list\n");
    // The list ends at a "[no list]" header, at a line naming a group, or after 1 s without
    // output.
    for (auto line = cli.read_line();
         line && line->rfind("[no list]", 0) != 0 && line->find("group") == std::string::npos;
         line = cli.read_line(1000ms)) {
        lines.push_back(*line);
    }
    // Gives the index of the first line equal to the whole text, or lines.size() when there is
    // none. That is why [Work] is asserted to lie below the size before other positions are
    // compared with it.
    const auto at = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    const auto friends = at("[Friends]");
    const auto work = at("[Work]");
    ASSERT_LT(work, static_cast<long>(lines.size())) << "no [Work] header";
    EXPECT_LT(friends, at("  Pal (300000003) offline"));
    EXPECT_LT(at("  Mum (13900000099) mobile"), work);
    // The doubled backslash stands for a visible one: the escape byte is expected as the four
    // characters \x1b.
    EXPECT_LT(work, at("  \\x1b]0;owned\\x07Boss (300000002) offline"));
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    // Linux shows here the memory block the process was started with. Removing a variable from the
    // environment leaves its bytes in that block, so the client has to overwrite them to pass.
    std::ifstream environment("/proc/" + std::to_string(cli.pid()) + "/environ");
    const std::string environ_text((std::istreambuf_iterator<char>(environment)),
                                   std::istreambuf_iterator<char>());
    EXPECT_EQ(environ_text.find("pw-1-secret-marker"), std::string::npos);
    // Every event is said in words, with the contact it was about.
    cli.write_input("move 300000003 2\nstate busy\n");
    for (const char* said : {"contact moved: Pal (300000003)", "state set"}) {
        std::optional<std::string> line;
        // Reads up to the exact sentence, or until no line comes. Lines passed on the way may not
        // begin with "event ", as rfind from position 0 tests for a prefix.
        while ((line = cli.read_line()) && *line != said) {
            EXPECT_NE(line->rfind("event ", 0), 0u) << *line;
        }
        EXPECT_TRUE(line.has_value()) << said;
    }
    cli.write_input("quit\n");
    EXPECT_EQ(cli.wait_exit(), 0);

    ChildProcess help({PELLIO_CLI_BINARY, "--help"});
    EXPECT_TRUE(help.wait_for_line("usage:"));
    EXPECT_EQ(help.wait_exit(), 0);
    std::remove(path.c_str());
}

// Once logged in, the client does not give up when logging in again fails
// (six reset registrations in a row): once at once, then at its interval.
TEST(CliEndToEnd, KeepsLoggingInAgainAfterFailures) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("PELLIO_PASSWORD", "demo-password-1", 1);
    ChildProcess li({PELLIO_CLI_BINARY, "login", "100000001", "--relogin-seconds", "1"}, true);
    unsetenv("PELLIO_PASSWORD");
    ASSERT_TRUE(li.wait_for_line("logged in"));
    // Each attempt meets three resets (the core tries three times): two attempts fail.
    EXPECT_EQ(service.control("fault R reset 6"), "ok");
    EXPECT_EQ(service.control("drop 100000001"), "ok");
    EXPECT_TRUE(li.wait_for_line("login failed; trying again at once"));
    EXPECT_TRUE(li.wait_for_line("login failed; trying again in 1 s"));
    // The six resets are spent after two failed attempts, so the third one succeeds.
    EXPECT_TRUE(li.wait_for_line("logged in"));
    EXPECT_EQ(service.control("registered 100000001"), "ok yes");
    li.write_input("quit\n");
    EXPECT_EQ(li.wait_exit(), 0);
}

} // namespace
