// The login chain against the scripted peer: the requests in their order,
// the progress events the application sees, retries, cancel and logout.
#include "login/login.h"
#include "support/core_fixture.h"
#include "support/heap.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// A whole header line with its line end, because with_headers inserts the text as it is.
constexpr char kChallenge[] = "W: Digest algorithm=\"MD5-sess;SHA1-sess\",nonce=\"4A1B2C3D\"\r\n";
// The digits after "PG" are the group's id: the full chain later looks it up as 4567.
constexpr char kGroupUri[] = "sip:PG4567@pellio.test";

// A null message and a missing header both give an empty string, so comparing with "" checks that
// a header is absent.
std::string header_of(const Message& message, const char* name) {
    const char* value = message != nullptr ? sipc_get_header(message.get(), name) : nullptr;
    return value != nullptr ? value : "";
}

class LoginTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // pl_login returns 0 while a login is running or done, so the status is put back before
        // each test.
        pl_set_login_status(-1);
        ASSERT_EQ(pl_set_serve_address("127.0.0.1@8080@https://127.0.0.1/v2@https://127.0.0.1/v1"),
                  1);
    }

    // Lets the login timer fire until the core has connected `count` times in all.
    bool run_until_connected(int count) {
        // The count is a total, not a number of new connections, so callers add to the
        // connect_calls() they read beforehand. Each round runs one tick and then sleeps, since
        // ticks move only the manual clock and other threads need real time. It gives up after 300
        // rounds.
        for (int i = 0; i < 300 && peer.connect_calls() < count; ++i) {
            timer_run_ticks(1);
            std::this_thread::sleep_for(5ms);
        }
        return peer.connect_calls() >= count;
    }

    // Answers the REGISTER pair: a challenge, then acceptance.
    void register_through() {
        // The first R is refused with 401, and the second must carry an A header in reply to the
        // challenge. A failed ASSERT leaves only this helper; the calling test goes on.
        Message first = peer.next_message();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(std::string(first->method), "R");
        peer.inject(with_headers(ScriptedPeer::response_to(*first, 401), kChallenge));
        Message second = peer.next_message();
        ASSERT_NE(second, nullptr);
        ASSERT_FALSE(header_of(second, "A").empty());
        peer.inject(with_headers(
            ScriptedPeer::response_to(*second, 200,
                                      "<results><user uri=\"sip:123456789@pellio.test;p=5012\" "
                                      "mobile-no=\"13912345678\" /></results>"),
            "X: 1200\r\n"));
    }

    // The next request the core wrote; checks its method and N header.
    Message expect_request(const char* method, const char* command) {
        // Takes the oldest unread write, so a series of these calls also checks the order of the
        // requests. An empty command means that no N header is expected. After a failure the
        // result may be null, so callers test it before they use it.
        Message request = peer.next_message();
        EXPECT_NE(request, nullptr) << command;
        if (request != nullptr) {
            EXPECT_EQ(std::string(request->method), method);
            EXPECT_EQ(header_of(request, "N"), command);
        }
        return request;
    }

    void answer(const Message& request, const std::string& body = "") {
        ASSERT_NE(request, nullptr);
        peer.inject(ScriptedPeer::response_to(*request, 200, body));
    }

    // Registration, profile and contact list, presence, groups.
    void full_chain() {
        // The target is worked out on entry, so pl_login must have been called but its timer not
        // yet have run; otherwise the connection would already be counted and this would wait for
        // one more.
        ASSERT_TRUE(run_until_connected(peer.connect_calls() + 1));
        register_through();
        // Each answer lets the chain go on to its next request, so the order here is fixed. The
        // bodies supply the contact and the group that later checks look up.
        answer(expect_request("S", "GetPersonalInfo"),
               "<results><personal nickname=\"Me\" /></results>");
        answer(expect_request("S", "GetContactList"),
               "<results><contacts><buddy-lists><buddy-list id=\"1\" name=\"Friends\" />"
               "</buddy-lists><buddies><b uri=\"sip:222222222@pellio.test\" buddy-lists=\"1\" "
               "relation-status=\"1\" /></buddies></contacts></results>");
        answer(expect_request("SUB", "presence"));
        answer(expect_request("S", "PGGetGroupList"),
               std::string("<results><group-list><group uri=\"") + kGroupUri +
                   "\" identity=\"1\" /></group-list></results>");
        answer(expect_request("SUB", "PGPresence"));
        // Neither the member request nor the group invitation is answered, and the login still
        // reports that it is done.
        expect_request("S", "PGGetGroupMembers");
        Message invite = peer.next_message();
        ASSERT_NE(invite, nullptr);
        EXPECT_EQ(std::string(invite->method), "I");
        ASSERT_TRUE(app.wait_for(PL_LOGIN_DONE).has_value());
        sync_with_network(); // the login timers start right after event 14
    }

    static std::string with_headers(std::string response, const std::string& headers) {
        // Inserts right behind the status line, 2 characters after the start of the first line
        // end. The headers must bring their own line ends, or they would run into the next header.
        return response.insert(response.find("\r\n") + 2, headers);
    }

    // Nothing more is written within a short while.
    void expect_silence() { EXPECT_EQ(peer.next_write(200ms), std::nullopt); }

    // Receives the login's own progress; the fixture's other recorder, events, stands for the
    // application's system callback.
    EventRecorder app;
};

TEST_F(LoginTest, UnusableCredentialsEndBeforeAnyConnection) {
    // 8 or 10 digits or no number at all give a bad id; the 11-digit number passes that check and
    // fails as an authentication error, as a missing password does.
    const struct {
        const char* uid;
        int event;
        const char* password;
    } cases[] = {{"12345678", PL_LOGIN_BAD_ID, "secret"},
                 {"1234567890", PL_LOGIN_BAD_ID, "secret"},
                 {nullptr, PL_LOGIN_BAD_ID, "secret"},
                 {"13912345678", PL_LOGIN_AUTH_FAILED, "secret"},
                 {"123456789", PL_LOGIN_AUTH_FAILED, nullptr}};
    for (const auto& c : cases) {
        EventRecorder recorder;
        const int connects = peer.connect_calls();
        // Even a login that cannot work returns 1; the failure comes as an event once the ticks
        // have run the login task. The next round also gets 1, so the failed login no longer
        // counts as running.
        EXPECT_EQ(pl_login(c.uid, c.password, EventRecorder::callback, &recorder), 1);
        timer_run_ticks(4);
        const std::string name = c.uid != nullptr ? c.uid : "(none)";
        EXPECT_EQ(recorder.codes(), std::vector<int>{c.event}) << name;
        EXPECT_EQ(peer.connect_calls(), connects) << name;
    }
    expect_silence();
}

TEST_F(LoginTest, FullChainReportsProgressAndStartsTheLoginTimers) {
    pl_login("123456789", "secret", EventRecorder::callback, &app);
    full_chain();
    EXPECT_EQ(app.codes(), (std::vector<int>{PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING,
                                             PL_LOGIN_LOADING_CONTACTS,
                                             PL_LOGIN_LOADING_CONTACT_INFO, PL_LOGIN_DONE}));
    EXPECT_NE(pl_get_qun_by_id(4567), nullptr);
    EXPECT_NE(pl_get_account_by_id(222222222), nullptr);
    // The application's own callback saw none of the login's steps.
    for (const int code : events.codes()) {
        EXPECT_FALSE(code >= PL_LOGIN_CONNECTING && code <= PL_LOGIN_DONE) << code;
    }
    pl_set_system_msg_cb(nullptr, nullptr);

    // One-shot timers at 50, 200 and 300 ticks, each on its tick.
    timer_run_ticks(50);
    expect_request("S", "GetScore");
    // Brings the clock to tick 199, one short of the second timer, so a timer that is early by one
    // tick would show.
    timer_run_ticks(149);
    expect_silence();
    timer_run_ticks(1);
    Message schedule = expect_request("S", "SSGetScheduleSmsList");
    ASSERT_NE(schedule, nullptr);
    EXPECT_STREQ(schedule->body, "<args><schedule-sms-list version=\"\"/></args>");
    timer_run_ticks(100);
    expect_request("S", "GetOfflineMessages");
    // 300 ticks have passed, so this stops at 19999; the single tick below reaches 20000, where
    // the keep-alive is due.
    timer_run_ticks(20000 - 300 - 1);
    expect_silence();
    timer_run_ticks(1);
    Message keep_alive = expect_request("R", "");
    ASSERT_NE(keep_alive, nullptr);
    EXPECT_EQ(keep_alive->call_id, 1);
    // The first keep-alive was never answered, and the next one still comes a full period later.
    timer_run_ticks(20000);
    expect_request("R", ""); // periodic
}

TEST_F(LoginTest, ASecondLoginIsRefusedAndReloginTakesTheShortChain) {
    ASSERT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &app), 1);
    EventRecorder again;
    EXPECT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &again), 0); // running
    full_chain();
    EXPECT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &again), 0); // done
    timer_run_ticks(4);
    expect_silence();
    EXPECT_TRUE(again.events().empty());

    EventRecorder relogin;
    const int connects = peer.connect_calls();
    // Unlike pl_login, a relogin is accepted while the login counts as done.
    EXPECT_EQ(pl_relogin(EventRecorder::callback, &relogin, nullptr, nullptr), 1);
    ASSERT_TRUE(run_until_connected(connects + 1));
    register_through();
    answer(expect_request("SUB", "presence")); // the model stays: no contact list
    answer(expect_request("SUB", "PGPresence"));
    expect_request("S", "PGGetGroupMembers");
    // Read only to empty the peer's list of writes, so that the next expect_request does not find
    // it.
    peer.next_message(); // the group dialog
    ASSERT_TRUE(relogin.wait_for(PL_LOGIN_DONE).has_value());
    sync_with_network();
    // One event fewer than in the full chain: PL_LOGIN_LOADING_CONTACT_INFO is missing, as the
    // profile and contact list are not fetched.
    EXPECT_EQ(relogin.codes(), (std::vector<int>{PL_LOGIN_CONNECTING, PL_LOGIN_AUTHENTICATING,
                                                 PL_LOGIN_LOADING_CONTACTS, PL_LOGIN_DONE}));
    EXPECT_NE(pl_get_account_by_id(222222222), nullptr);
    // Passes ticks 50, 200 and 300 at once. After a full login three requests would follow; here
    // only the last of them does.
    timer_run_ticks(300);
    // What was kept for the user while the connection was down; no score or
    // schedule list on the short chain.
    answer(expect_request("S", "GetOfflineMessages"));
    expect_silence();
    timer_run_ticks(20000);
    expect_request("R", "");
}

// A message that comes while the login runs reaches the application's own
// callback (installed before pl_login), never the login's progress callback.
TEST_F(LoginTest, TheApplicationsCallbackKeepsItsMessagesDuringTheLogin) {
    ASSERT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &app), 1);
    ASSERT_TRUE(run_until_connected(peer.connect_calls() + 1));
    register_through();
    expect_request("S", "GetPersonalInfo");
    peer.inject("M 123456789 SIP-C/2.0\r\nF: sip:222222222@pellio.test\r\nI: 7\r\nQ: 1 M\r\n"
                "L: 2\r\n\r\nhi");
    // Waiting for the event first makes sure the message has been stored before pl_get_msg asks
    // for it.
    ASSERT_TRUE(events.wait_for(PL_MESSAGE_ARRIVED).has_value());
    EXPECT_EQ(app.count(PL_MESSAGE_ARRIVED), 0);
    EXPECT_EQ(events.count(PL_REGISTERED), 0);
    EXPECT_EQ(events.count(PL_LOGIN_LOADING_CONTACTS), 0);
    Msg* message = pl_get_msg(222222222);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->text, "hi");
    // The message from pl_get_msg belongs to the caller, who has to destroy it.
    pl_destroy_msg(message);
}

// A REGISTER that is never answered ends the login after 30 s with its
// failure; the next login may start.
TEST_F(LoginTest, AnUnansweredRegisterEndsTheLogin) {
    // The first round loses the answer to the first R, the second round the answer to the R that
    // follows the challenge. That the second pl_login returns 1 shows that the timeout ended the
    // first login.
    for (const bool second : {false, true}) {
        EventRecorder recorder;
        ASSERT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &recorder), 1);
        ASSERT_TRUE(run_until_connected(peer.connect_calls() + 1));
        Message first = expect_request("R", "");
        ASSERT_NE(first, nullptr);
        if (second) { // the challenge is answered, the answer to that is lost
            peer.inject(with_headers(ScriptedPeer::response_to(*first, 401), kChallenge));
            ASSERT_NE(expect_request("R", ""), nullptr);
        }
        // 3000 ticks make up the 30 s, 10 ms each. The error must be absent after 2990 and come
        // with the last 10; the manual clock makes this quick.
        timer_run_ticks(2990);
        EXPECT_EQ(recorder.count(PL_LOGIN_NETWORK_ERROR), 0);
        timer_run_ticks(10);
        ASSERT_TRUE(recorder.wait_for(PL_LOGIN_NETWORK_ERROR).has_value()) << second;
        EXPECT_FALSE(peer.connected());
        peer.connect();
    }
}

TEST_F(LoginTest, TwoConnectionLossesRestartTheLoginAThirdEndsIt) {
    pl_login("123456789", "secret", EventRecorder::callback, &app);
    // The connection total that the first attempt will reach. Attempts 0, 1 and 2 reach first,
    // first + 1 and first + 2.
    const int first = peer.connect_calls() + 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(run_until_connected(first + attempt)) << attempt;
        ASSERT_NE(expect_request("R", ""), nullptr);
        peer.drop();
    }
    ASSERT_TRUE(app.wait_for(PL_LOGIN_NETWORK_ERROR).has_value());
    // Gives a fourth attempt 100 ticks in which to show itself; the total must stay at first + 2.
    timer_run_ticks(100);
    EXPECT_EQ(peer.connect_calls(), first + 2);
    EXPECT_EQ(app.count(PL_LOGIN_CONNECTING), 3);
    EXPECT_EQ(app.count(PL_CONNECTION_LOST), 0); // the relay keeps them
}

// A logout or a cancel before the login task ran stops it: no connection,
// no event; the next login starts afresh.
TEST_F(LoginTest, ALogoutOrCancelBeforeTheTaskRanStopsIt) {
    for (const bool logout : {true, false}) {
        const int connects = peer.connect_calls();
        EventRecorder recorder;
        ASSERT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &recorder), 1);
        if (logout) {
            pl_loginout();
        } else {
            pl_cancel_login();
        }
        // Far more ticks than a login needs to start, so a task that was still pending would have
        // connected by now.
        timer_run_ticks(100);
        EXPECT_EQ(peer.connect_calls(), connects) << logout;
        EXPECT_TRUE(recorder.events().empty()) << logout;
    }
    ASSERT_EQ(pl_login("123456789", "secret", EventRecorder::callback, &app), 1);
    EXPECT_TRUE(run_until_connected(peer.connect_calls() + 1));
}

TEST_F(LoginTest, CancelDuringRegistrationClosesAndStaysSilent) {
    pl_login("123456789", "secret", EventRecorder::callback, &app);
    ASSERT_TRUE(run_until_connected(peer.connect_calls() + 1));
    Message first = expect_request("R", "");
    const int connects = peer.connect_calls();
    EXPECT_EQ(pl_cancel_login(), 1);
    // The cancel itself closed the connection. The drop after it must not count as a loss, which
    // would restart the login.
    EXPECT_FALSE(peer.connected());
    peer.drop();
    timer_run_ticks(100);
    // The ticks cover the timers; this real pause lets the other threads finish whatever they
    // might still do.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(peer.connect_calls(), connects);
    EXPECT_EQ(app.codes(), std::vector<int>{PL_LOGIN_CONNECTING});
}

TEST_F(LoginTest, LogoutUnsubscribesDeregistersAndStopsTheTimers) {
    pl_login("123456789", "secret", EventRecorder::callback, &app);
    full_chain();
    // The logout waits for an answer that this test has yet to inject, so it runs on its own
    // thread while this one plays the peer.
    std::thread logout([] { pl_loginout(); });
    Message unsubscribe = expect_request("SUB", "presence");
    // Compared exactly: the SUB request has a space after the 0, the R request below has none.
    EXPECT_EQ(header_of(unsubscribe, "X"), "0 ");
    Message deregister = expect_request("R", "");
    EXPECT_EQ(header_of(deregister, "X"), "0");
    // Only the R gets an answer; the logout must finish although the SUB before it got none.
    peer.inject(with_headers(ScriptedPeer::response_to(*deregister, 200), "X: 0\r\n"));
    logout.join();
    // Passes two keep-alive periods and all three one-shot timers, so any timer that survived the
    // logout would write something.
    timer_run_ticks(40000);
    expect_silence();
}

} // namespace
