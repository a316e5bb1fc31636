/*
 * Plays the service's side of a login and checks what the core writes, stores and reports. The
 * path is the same in most tests: start_registration writes a first R, a 401 with a W challenge
 * brings a second R with an A header, and the status of the next answer decides between acceptance
 * and a refusal. Events of the login itself go to the recorder passed to start_registration, while
 * a later logout by the service goes to the system callback. After an event that reports success,
 * tests call sync_with_network before they read stored state, so that the network thread has
 * finished with the answer.
 */
#include "contacts/model.h"
#include "login/registration.h"
#include "sipc/sipc_codec.h"
#include "support/core_fixture.h"
#include "support/heap.h"
#include "support/log_capture.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <deque>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// The value of a W header that the core can answer. The tests put the header name and line end
// around it.
constexpr char kChallenge[] = "Digest algorithm=\"MD5-sess;SHA1-sess\",nonce=\"4A1B2C3D\"";
// Worked out independently (Python's hashlib) for uid 123456789, domain
// pellio.test, password "secret", nonce 4A1B2C3D and seed "libpellio-cnonce".
constexpr char kAuthorization[] =
    "Digest "
    "response=\"DB6638295ECD207411BDC5CF2D3ABA0B\",cnonce=\"F56C6BE0354F380774ABA4D28584ED6E\"";

// Adds the steps of the login exchange to the common core fixture, which brings the peer, the two
// recorders and the network sync.
class RegistrationTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // With -1 no login presence is chosen and the body asks for 400. A value left over from
        // another test would change the bytes compared below.
        pl_set_login_status(-1);
    }

    // Built by the core's own function, so comparisons that use it check the headers and the
    // length around the body. What the body says needs a check of its own.
    std::string body() { return take_text(registration_body()); }

    // Waits (bounded) until the core has closed the connection.
    bool disconnected() {
        // Polls up to 300 times at 10 ms, about three seconds in all. The state is read once more
        // on return, so a close during the last sleep still counts.
        for (int i = 0; i < 300 && peer.connected(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return !peer.connected();
    }

    // Starts a registration and returns the first REGISTER the core wrote.
    Message start() {
        // Returns a null message when the core wrote nothing in time, so callers test it before
        // they use it.
        EXPECT_TRUE(start_registration("123456789", "secret", EventRecorder::callback, &command));
        return peer.next_message();
    }

    // The service's answer to `request`, with extra header lines.
    static std::string answer(const SipcMessage& request, int status, const std::string& headers,
                              const std::string& content = "") {
        std::string text = ScriptedPeer::response_to(request, status, content);
        // The extra lines go in front of the other headers. If the status line has 16 characters,
        // find returns 16 and the headers are inserted at 18. Each extra header must bring its own
        // line end, and an empty string leaves the answer as it was.
        const size_t at = text.find("\r\n") + 2; // after the status line
        return text.insert(at, headers);
    }
};

TEST_F(RegistrationTest, FirstAndAuthenticatedRegisterByteForByte) {
    Message first = start();
    ASSERT_NE(first, nullptr);
    // Both requests use call 1. The first has CSeq 1 and no A header; the answer to the challenge
    // counts on to CSeq 2 and repeats the same body.
    EXPECT_EQ(take_text(sipc_serialize(first.get())), request_text("R", 1, 1, "", body()));
    EXPECT_NE(body().find("<basic value=\"400\" desc=\"\" />"), std::string::npos);
    peer.inject(answer(*first, 401, std::string("W: ") + kChallenge + "\r\n"));
    EXPECT_EQ(peer.next_write(),
              "R pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 1 \r\nQ: 2 R\r\nA: " +
                  std::string(kAuthorization) + "\r\nL: " + std::to_string(body().size()) +
                  "\r\n\r\n" + body());
    // Read as soon as the second R is out, so the authenticating event has to be raised before
    // that request is written.
    EXPECT_EQ(command.events().size(), 2u);
    EXPECT_EQ(command.events()[0].code, PL_LOGIN_CONNECTING);
    EXPECT_EQ(command.events()[1].code, PL_LOGIN_AUTHENTICATING);
}

TEST_F(RegistrationTest, AcceptanceStoresExpiresStateAndTheOwnUser) {
    Message first = start();
    peer.inject(answer(*first, 401, std::string("W: ") + kChallenge + "\r\n"));
    Message second = peer.next_message();
    ASSERT_NE(second, nullptr);
    // X sets the lifetime of the registration, and the user element supplies the URI and mobile
    // number that the getters return below.
    peer.inject(
        answer(*second, 200, "X: 1200\r\n",
               "<results><user uri=\"sip:123456789@pellio.test;p=5012\" mobile-no=\"13912345678\" "
               "user-status=\"101\" /></results>"));
    ASSERT_TRUE(command.wait_for(PL_REGISTERED).has_value());
    sync_with_network();
    EXPECT_EQ(pl_get_expirestime(), 1200);
    EXPECT_EQ(pl_get_user_state(), PL_STATE_ONLINE);
    EXPECT_EQ(user_record()->registered, 1);
    EXPECT_STREQ(pl_get_usr_uri(), "sip:123456789@pellio.test;p=5012");
    EXPECT_STREQ(pl_get_usr_mobilenum(), "13912345678");
    // Two R requests have gone out, so a count that simply went on would give 3. The call only
    // looks at the number without using it up: the keep-alive below is still sent with CSeq 2.
    EXPECT_EQ(next_cseq(1), 2); // the dialog's CSeq starts again

    // Keep-alives count on; their answers only refresh expires; X 0 ends it all.
    send_keep_alive();
    EXPECT_EQ(peer.next_write(),
              "R pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 1 \r\nQ: 2 R\r\n\r\n");
    // The first keep-alive stays unanswered, and that must not hold back the second, which takes
    // CSeq 3.
    send_keep_alive();
    Message keep = peer.next_message();
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->cseq, 3);
    peer.inject(answer(*keep, 200, "X: 600\r\n"));
    sync_with_network();
    EXPECT_EQ(pl_get_expirestime(), 600);
    EXPECT_TRUE(peer.connected());
    // Both recorders are added up because a repeated report could reach either one. The answer to
    // a keep-alive is also a 200 on call 1 but must not count as a new login.
    EXPECT_EQ(command.count(PL_REGISTERED) + events.count(PL_REGISTERED), 1);
    // Logging out is one more R in the same call, with X 0. The connection stays open until the
    // service has confirmed it.
    send_deregister();
    Message bye = peer.next_message();
    ASSERT_NE(bye, nullptr);
    EXPECT_STREQ(sipc_get_header(bye.get(), "X"), "0");
    EXPECT_EQ(bye->cseq, 4);
    peer.inject(answer(*bye, 200, "X: 0\r\n"));
    EXPECT_TRUE(disconnected());
}

TEST_F(RegistrationTest, TheLoginPresenceIsRegisteredWith) {
    // The chosen presence goes into the body as value 0, and after acceptance it becomes the
    // user's state in place of online.
    pl_set_login_status(PL_STATE_OFFLINE);
    Message first = start();
    EXPECT_NE(std::string(first->body).find("<basic value=\"0\" desc=\"\" />"), std::string::npos);
    peer.inject(answer(*first, 401, std::string("W: ") + kChallenge + "\r\n"));
    Message second = peer.next_message();
    peer.inject(answer(*second, 200, ""));
    ASSERT_TRUE(command.wait_for(PL_REGISTERED).has_value());
    sync_with_network();
    EXPECT_EQ(pl_get_user_state(), PL_STATE_OFFLINE);
}

TEST_F(RegistrationTest, RepeatedChallengesEndAfterTheThirdAnswer) {
    Message request = start();
    // Challenges are answered by the requests with CSeq 2, 3 and 4. The fourth 401, sent after the
    // loop, finds the three attempts used up and ends the login.
    for (int cseq = 2; cseq <= 4; ++cseq) {
        peer.inject(answer(*request, 401, std::string("W: ") + kChallenge + "\r\n"));
        request = peer.next_message();
        ASSERT_NE(request, nullptr) << cseq;
        EXPECT_EQ(request->cseq, cseq);
        EXPECT_NE(sipc_get_header(request.get(), "A"), nullptr);
    }
    peer.inject(answer(*request, 401, std::string("W: ") + kChallenge + "\r\n"));
    ASSERT_TRUE(command.wait_for(PL_LOGIN_AUTH_FAILED).has_value());
    EXPECT_FALSE(peer.connected());
    // No fifth request may follow.
    EXPECT_EQ(peer.next_write(100ms), std::nullopt);
}

TEST_F(RegistrationTest, RefusalsCloseAndReportByStatus) {
    // One refusal: the status, whether a valid challenge comes before it, and the event it must
    // lead to.
    struct Case {
        int status;
        bool challenged_first;
        int event;
    };
    // The 401 rows send no W header, so there is nothing to answer and the login fails at once,
    // with or without an earlier challenge. 404 gives the same event at either stage.
    const Case cases[] = {
        {401, false, PL_LOGIN_AUTH_FAILED},  {400, true, PL_LOGIN_UNKNOWN_ERROR},
        {401, true, PL_LOGIN_AUTH_FAILED},   {406, true, PL_LOGIN_AUTH_FAILED},
        {404, true, PL_LOGIN_BAD_ID},        {410, true, PL_REREGISTER_REQUIRED},
        {503, true, PL_LOGIN_NETWORK_ERROR}, {404, false, PL_LOGIN_BAD_ID},
    };
    // Recorders outlive the loop: the network thread may still be returning from one.
    std::deque<EventRecorder> recorders;
    for (const Case& c : cases) {
        // A deque does not move its elements when it grows at the end, so the address given to the
        // core stays valid for earlier rounds too.
        EventRecorder& outcome = recorders.emplace_back();
        // Each round logs in again right after the last refusal closed the connection, so a
        // refusal must leave nothing that blocks a new attempt.
        ASSERT_TRUE(start_registration("123456789", "secret", EventRecorder::callback, &outcome));
        Message request = peer.next_message();
        ASSERT_NE(request, nullptr);
        if (c.challenged_first) {
            peer.inject(answer(*request, 401, std::string("W: ") + kChallenge + "\r\n"));
            request = peer.next_message();
            ASSERT_NE(request, nullptr);
        }
        peer.inject(answer(*request, c.status, ""));
        EXPECT_TRUE(outcome.wait_for(c.event).has_value()) << c.status;
        EXPECT_FALSE(peer.connected()) << c.status; // closed before the event
        EXPECT_EQ(outcome.count(PL_REGISTERED), 0) << c.status;
    }
}

TEST_F(RegistrationTest, AChallengeWithoutNonceIsAnUnknownError) {
    Message first = start();
    // A W header is present but has no nonce to compute with. This is told apart from a 401
    // without W, which counts as failed authentication.
    peer.inject(answer(*first, 401, "W: Digest algorithm=\"MD5-sess\"\r\n"));
    ASSERT_TRUE(command.wait_for(PL_LOGIN_UNKNOWN_ERROR).has_value());
    // The connection stays open here, although a 400 raises the same event and closes it. The
    // event code alone does not tell which happened.
    EXPECT_TRUE(peer.connected());
    // A missing number or password is refused by the return value, before any login begins.
    EXPECT_FALSE(start_registration(nullptr, "x", nullptr, nullptr));
    EXPECT_FALSE(start_registration("123456789", nullptr, nullptr, nullptr));
}

TEST_F(RegistrationTest, NotificationsOnTheRegistration) {
    Message first = start();
    peer.inject(answer(*first, 401, std::string("W: ") + kChallenge + "\r\n"));
    Message second = peer.next_message();
    peer.inject(answer(*second, 200, "X: 1200\r\n"));
    ASSERT_TRUE(command.wait_for(PL_REGISTERED).has_value());
    // Builds a notice on call 1, the registration's own call, with L counted from the body.
    const auto bn = [](const std::string& body) {
        return "BN 123456789 SIP-C/2.0\r\nI: 1\r\nQ: 9 BN\r\nN: registration\r\nL: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    peer.inject(bn("<events>other</events>"));
    // Makes sure the notice has been handled. Otherwise the connection could look open merely
    // because nobody had read it yet.
    sync_with_network();
    EXPECT_TRUE(peer.connected());
    peer.inject(bn("<events>deregistered now</events>"));
    ASSERT_TRUE(events.wait_for(PL_LOGGED_IN_ELSEWHERE).has_value());
    EXPECT_FALSE(peer.connected());
    // Reported once and to the system callback only: the login's own callback has done its work by
    // now.
    EXPECT_EQ(events.count(PL_LOGGED_IN_ELSEWHERE), 1);
    EXPECT_EQ(command.count(PL_LOGGED_IN_ELSEWHERE), 0);
}

TEST_F(RegistrationTest, OfflineMessagesRequestAndSecretsStayOutOfTheLog) {
    // Capturing starts before the login, so lines logged while the password is in use are
    // included.
    LogCapture log;
    Message first = start();
    peer.inject(answer(*first, 401, std::string("W: ") + kChallenge + "\r\n"));
    Message second = peer.next_message();
    peer.inject(answer(*second, 200, "X: 1200\r\n"));
    ASSERT_TRUE(command.wait_for(PL_REGISTERED).has_value());
    // Starts the ids again so that the request below gets call 2, as its literal text expects.
    reset_call_id();
    next_call_id(); // the registration holds call id 1
    request_offline_messages();
    EXPECT_EQ(peer.next_write(), "S pellio.test SIP-C/2.0\r\nF: 123456789\r\nI: 2 \r\nQ: 1 S\r\nN: "
                                 "GetOfflineMessages\r\n\r\n");
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        // These are the first twelve characters of the expected response, so a logged A header
        // would be found as well as the plain password.
        EXPECT_EQ(line.find("DB6638295ECD"), std::string::npos) << line;
    }
}

} // namespace
