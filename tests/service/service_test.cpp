// pellio-service on its own, driven by raw SIP-C clients and its control
// interface.
#include "login/navigation.h"
#include "signin/sign_in.h"
#include "support/service_client.h"
#include "support/service_process.h"
#include "util/settings.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace pellio;

namespace {

using namespace std::chrono_literals;

// True for a BN request on the given call. A request has status 0, and method is tested before the
// std::string is built from it, since building one from a null pointer is undefined. The call
// tells the streams apart: presence changes come on the call of the SUB that asked for them, 3 in
// the presence test, while what the control interface injects comes on call 1.
bool is_notification(const SipcMessage& m, int call) {
    return m.status == 0 && m.method != nullptr && std::string(m.method) == "BN" &&
           m.call_id == call;
}

// Maps a missing message and a missing body both to "", so a test can search the result directly
// and a lost answer shows up as a failed expectation, not as a null dereference. A check that
// something is absent passes on "" too, so it needs a positive check on the same body beside it.
std::string body_of(const Message& m) {
    return m != nullptr && m->body != nullptr ? m->body : "";
}

// The HTTP status and the body of a sign-in GET with that query, as sent.
std::pair<long, std::string> raw_sign_in(const ServiceProcess& service, const std::string& query) {
    // The query goes into the URL as it stands, so callers escape it themselves, for example "&"
    // within a password as %26. Status stays 0 unless the transfer succeeds, so a failed
    // connection can't compare equal to an expected pair with 200.
    std::string body;
    long status = 0;
    CURL* curl = curl_easy_init();
    const std::string url =
        "https://" + service.sign_in_host() + "/ssiportal/SSIAppSignIn.aspx?" + query;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, service.certificate.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The unary plus turns the lambda into a plain function pointer. curl_easy_setopt takes
    // variadic arguments, so no conversion would happen by itself and the closure object would be
    // passed instead.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* target) {
            static_cast<std::string*>(target)->append(data, size * count);
            // libcurl may deliver the body in several pieces, hence the append, and it takes a
            // returned count other than the one it offered as an error and aborts the transfer.
            return size * count;
        });
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_cleanup(curl);
    return {status, body};
}

// Names Han as the only contact. The presence test sends it twice on the same call, first to
// subscribe and then to end the subscription.
const char kSubscribeHan[] =
    "<args><subscription><contacts><contact uri=\"sip:100000002@pellio.test\" /></contacts>"
    "<presence><basic attributes=\"all\" /></presence></subscription></args>";

TEST(PellioService, NavigationNamesThisServicesAddresses) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    // Must come before get_sipc_proxy, which would otherwise not ask the service started here.
    core_setting_override(CoreSetting::NavigationHost, service.nav_host().c_str());
    int network_failed = 0;
    ASSERT_TRUE(get_sipc_proxy("100000001", &network_failed));
    char* address = pl_get_serve_address();
    // Stops short of the suffix because both sign-in addresses are built from it: the expected
    // string is host, port, the V2.aspx address and the .aspx address, joined by "@".
    const std::string sign_in =
        "https://127.0.0.1:" + std::to_string(service.https_port) + "/ssiportal/SSIAppSignIn";
    EXPECT_EQ(std::string(address != nullptr ? address : ""),
              "127.0.0.1@" + std::to_string(service.sipc_port) + "@" + sign_in + "V2.aspx@" +
                  sign_in + ".aspx");
    // The returned string belongs to the caller; free accepts null, so a missing address needs no
    // branch here.
    free(address);
    pl_set_unknow_serve_address();
}

TEST(PellioService, ALargeContactListComesIn188PartsThatJoinIntoOneDocument) {
    // A part size this small splits even the demo user's list, so no large data set is needed.
    ServiceProcess service({"--list-part-size", "64"});
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    li.send(li.request("S", 2, "GetContactList"));
    std::string joined;
    int partial = 0;
    // Every part answers the same call, so answer_to(2) is asked again until a status other than
    // 188 marks the last part. If an answer fails to come, the null ends the loop and the checks
    // below see a cut document.
    for (Message part = li.answer_to(2); part != nullptr; part = li.answer_to(2)) {
        joined += body_of(part);
        if (part->status != 188) {
            EXPECT_EQ(part->status, 200);
            EXPECT_LE(body_of(part).size(), 64u);
            break;
        }
        EXPECT_EQ(body_of(part).size(), 64u);
        ++partial;
    }
    // Counts the full parts before the last one, which holds 1 to 64 bytes. For 200 bytes, 199 /
    // 64 gives 3 partial parts and a last one of 8; for exactly 128, 127 / 64 gives 1, as the
    // second full part is already the final 200.
    EXPECT_EQ(partial, static_cast<int>((joined.size() - 1) / 64));
    // rfind with position 0 can match only at the start, so this is a prefix test. The closing
    // tags checked at the end are 21 characters long.
    EXPECT_EQ(joined.rfind("<results><contacts", 0), 0u);
    EXPECT_NE(joined.find("uri=\"sip:100000010@pellio.test;p=5000\""), std::string::npos);
    EXPECT_NE(joined.find("uri=\"tel:13900000099\""), std::string::npos);
    EXPECT_EQ(joined.substr(joined.size() - 21), "</contacts></results>");
}

TEST(PellioService, PresenceAndProfileChangesReachEveryWatcher) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    li.send(li.request("SUB", 3, "presence", kSubscribeHan));
    Message subscribed = li.answer_to(3);
    ASSERT_NE(subscribed, nullptr);
    EXPECT_EQ(subscribed->status, 200);
    // Han has not registered yet: the count is of those watching him, whether he is online or not.
    EXPECT_EQ(service.control("watchers 100000002"), "ok 1");
    // Each call waits for a further PresenceChanged notification on the subscription's call, so
    // the expectations below must stay in the order in which the changes are made.
    const auto han_presence = [&li] {
        return body_of(li.next_where([](const SipcMessage& m) {
            return is_notification(m, 3) && m.body != nullptr &&
                   strstr(m.body, "PresenceChanged") != nullptr;
        }));
    };

    // Reported at once, offline too: a client back after a lost connection
    // learns who left meanwhile.
    EXPECT_NE(han_presence().find("<presence uri=\"sip:100000002@pellio.test;p=5000\"><basic "
                                  "value=\"0\""),
              std::string::npos);
    // Held by pointer so that the connection can be closed in the middle of the test, while Li's
    // stays open.
    auto han = std::make_unique<ServiceClient>(service.sipc_port);
    ASSERT_TRUE(han->register_as("100000002", "demo-password-2"));
    EXPECT_NE(han_presence().find("<presence uri=\"sip:100000002@pellio.test;p=5000\"><basic "
                                  "value=\"400\""),
              std::string::npos);
    han->send(han->request("S", 4, "SetPresence",
                           "<args><presence><basic value=\"600\" /></presence></args>"));
    EXPECT_NE(han_presence().find("value=\"600\""), std::string::npos);
    han->send(han->request("S", 5, "SetPersonalInfo",
                           "<args><personal impresa=\"At lunch &amp; back soon\" /></args>"));
    Message set = han->answer_to(5);
    ASSERT_NE(set, nullptr);
    // The text is sent escaped and has to come back escaped, both in Han's own answer and in what
    // Li is told; a bare "&" would break the XML.
    EXPECT_NE(body_of(set).find("impresa=\"At lunch &amp; back soon\""), std::string::npos);
    EXPECT_NE(han_presence().find("impresa=\"At lunch &amp; back soon\""), std::string::npos);
    han.reset(); // the connection closes: offline for the watchers
    EXPECT_NE(han_presence().find("value=\"0\""), std::string::npos);

    // Same call as the subscription with the next sequence number, 2; "X: 0" makes it expire at
    // once.
    li.send(li.request("SUB", 3, "presence", kSubscribeHan, "X: 0 \r\n", 2));
    // The control interface is separate from this connection, so the answer is awaited to be sure
    // the SUB was handled before the watchers are counted. The count is the actual check.
    li.answer_to(3);
    EXPECT_EQ(service.control("watchers 100000002"), "ok 0");
}

TEST(PellioService, OnlyRegistrationBeforeItAndClearRefusalsAfter) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient client(service.sipc_port);
    // Sent before any registration on this connection, so even a known command gets 401.
    client.send(client.request("S", 2, "GetContactList"));
    Message early = client.answer_to(2);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->status, 401);
    ASSERT_TRUE(client.register_as("100000001", "demo-password-1"));
    const struct {
        const char* method;
        const char* command;
        int status;
    } refusals[] = {{"S", "NoSuchCommand", 501}, {"SUB", "weather", 400}, {"Q", "", 501}};
    // Incremented before use, so the refusals run on calls 11 to 13, apart from call 2 above and
    // 18 to 20 below.
    int call = 10;
    for (const auto& refusal : refusals) {
        client.send(client.request(refusal.method, ++call, refusal.command));
        Message answer = client.answer_to(call);
        ASSERT_NE(answer, nullptr) << refusal.method;
        EXPECT_EQ(answer->status, refusal.status) << refusal.method << " " << refusal.command;
    }
    // Registering another user on the same connection ends the first one's registration.
    ASSERT_TRUE(client.register_as("100000002", "demo-password-2"));
    EXPECT_EQ(service.control("registered 100000001"), "ok no");
    EXPECT_EQ(service.control("registered 100000002"), "ok yes");
    // A profile text every watcher would get a copy of is bounded.
    client.send(
        client.request("S", 19, "SetPersonalInfo",
                       "<args><personal impresa=\"" + std::string(2000, 'x') + "\" /></args>"));
    Message too_long = client.answer_to(19);
    ASSERT_NE(too_long, nullptr);
    EXPECT_EQ(too_long->status, 400);
    // Subscribing people the service does not know watches nobody.
    client.send(
        client.request("SUB", 18, "presence",
                       "<args><subscription><contacts><contact "
                       "uri=\"sip:999999999@pellio.test\" /></contacts></subscription></args>"));
    ASSERT_NE(client.answer_to(18), nullptr);
    // The longest time one request held the service comes last; a reset starts it again.
    const std::string status = service.control("status");
    const size_t hold = status.find(" longest-hold-us ");
    // Compares only what stands before the hold time, which varies from run to run. One
    // registration remains although two users registered, and "watched 0" confirms that the
    // unknown contact left no watch behind.
    EXPECT_EQ(status.substr(0, hold),
              "ok connections 1 registrations 1 watched 0 queued 0 buffered 0 dialogs 0");
    ASSERT_NE(hold, std::string::npos);
    // 17 is the length of " longest-hold-us " with both its blanks, so stol starts at the number.
    EXPECT_GT(std::stol(status.substr(hold + 17)), 0); // a registration is never free
    EXPECT_EQ(service.control("reset-hold"), "ok");
    // After the reset the whole line can be compared. The 0 also requires that control commands do
    // not count as requests holding the service.
    EXPECT_EQ(service.control("status"), "ok connections 1 registrations 1 watched 0 queued 0 "
                                         "buffered 0 dialogs 0 longest-hold-us 0");
    // An invitation to a group the user is not in, or to nobody, is refused.
    client.send(client.request("I", 20, "", "v=0").replace(2, 11, "sip:PG9999@pellio.test"));
    Message invite = client.answer_to(20);
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->status, 404);
}

TEST(PellioService, ControlInjectsFaultsAndContactRequests) {
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    ServiceClient li(service.sipc_port);
    ASSERT_TRUE(li.register_as("100000001", "demo-password-1"));
    // The last number is how many uses the fault has: the first GetScore below gets 486 and the
    // second a normal answer.
    EXPECT_EQ(service.control("fault GetScore 486 1"), "ok");
    EXPECT_EQ(service.control("fault GetScore sometimes"), "error bad action");
    EXPECT_EQ(service.control("drop 100000002"), "error not registered");
    EXPECT_EQ(service.control("online 999"), "error unknown user");
    li.send(li.request("S", 2, "GetScore"));
    Message refused = li.answer_to(2);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, 486);
    li.send(li.request("S", 3, "GetScore"));
    Message score = li.answer_to(3);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->status, 200); // the fault was for one use
    EXPECT_EQ(body_of(score), "<results><score value=\"120\" /></results>");

    // Everything after the two user numbers is the text, blanks and comma included. It arrives
    // with "<" escaped as "&lt;", while the apostrophe stays as it is.
    EXPECT_EQ(service.control("request 100000003 100000001 Hi, it's Jim <3"), "ok");
    Message request = li.next_where([](const SipcMessage& m) { return is_notification(m, 1); });
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(sipc_get_header(request.get(), "N"), "contact");
    EXPECT_EQ(body_of(request),
              "<events><event type=\"AddBuddyApplication\"><application "
              "uri=\"sip:100000003@pellio.test;p=5000\" desc=\"Hi, it's Jim &lt;3\" "
              "type=\"1\" /></event></events>");

    EXPECT_EQ(service.control("relation 100000001 100000002 0"), "ok");
    Message update = li.next_where([](const SipcMessage& m) { return is_notification(m, 1); });
    EXPECT_NE(body_of(update).find("<event type=\"UpdateBuddy\"><contacts><buddies><buddy "
                                   "uri=\"sip:100000002@pellio.test;p=5000\" "
                                   "relation-status=\"0\" />"),
              std::string::npos);

    // Any message: two pass, the third resets the connection.
    EXPECT_EQ(service.control("fault * reset 1 2"), "ok");
    for (int call = 20; call < 22; ++call) {
        li.send(li.request("S", call, "GetScore"));
        EXPECT_NE(li.answer_to(call), nullptr) << call;
    }
    li.send(li.request("S", 22, "GetScore"));
    EXPECT_EQ(li.answer_to(22), nullptr);
    // A null answer alone could also mean a silent service; this tells a closed connection from
    // one that merely did not reply.
    EXPECT_TRUE(peer_has_closed(li.fd()));
}

TEST(PellioService, HttpsSignInGivesTheServiceNumberOverAVerifiedConnection) {
    const std::string path = testing::TempDir() + "pellio-sign-in-data.json";
    {
        // The inner block closes the file, so its content is written out before the service starts
        // and reads it.
        std::ofstream file(path);
        file << R"({"people":[{"uid":"300000001","mobile-no":"13600000001",)"
                R"("password":"a&b=c d%e"}]})";
    }
    ServiceProcess service({"--data", path});
    ASSERT_TRUE(service.ready());
    const auto sign_in = [&service](const char* mobile, const char* password,
                                    const std::string& ca_file) {
        return sign_in_over_https(service.sign_in_host(), mobile, password, ca_file, "pellio.test");
    };
    // A password with "&", "=", "%" and a blank stays one value.
    const SignInResult right = sign_in("13600000001", "a&b=c d%e", service.certificate);
    EXPECT_EQ(right.code, 0);
    EXPECT_EQ(right.service_number, "300000001");
    // An unknown number reads exactly as a wrong password: numbers cannot be tried.
    const std::pair<long, std::string> refused{200, "<results status-code=\"401\" />"};
    EXPECT_EQ(raw_sign_in(service, "mobileno=13600000001&pwd=a"), refused);
    EXPECT_EQ(raw_sign_in(service, "mobileno=13600000009&pwd=a%26b%3Dc%20d%25e"), refused);
    EXPECT_EQ(raw_sign_in(service, "pwd=a"), refused);
    EXPECT_EQ(sign_in("13600000001", "a", service.certificate).code, 401);
    // Without trusting the service's own certificate nothing is sent.
    EXPECT_EQ(sign_in("13600000001", "a&b=c d%e", "").code, 404);
    std::remove(path.c_str());
}

// A request with a NUL byte cannot be taken; when its I and Q can be read it
// is answered 400, so that its sender is not left waiting, and the
// connection goes on either way.
TEST(PellioService, ARequestWithANulByteIsAnswered400) {
    using namespace std::string_literals;
    // The s suffix on the literals below keeps their full length; a string built from a plain
    // literal would end at the first NUL. No octal digit may directly follow \0, or it would
    // become part of the escape.
    ServiceProcess service;
    ASSERT_TRUE(service.ready());
    struct Case {
        std::string request;
        std::string answer; // empty: it cannot be named, so nothing
    };
    const Case cases[] = {
        {"S pellio.test SIP-C/2.0\r\nF: 0\r\nI: 5\r\nQ: 2 S\r\nN: Get\0Score\r\n\r\n"s,
         "SIP-C/2.0 400 Bad Request\r\nI: 5\r\nQ: 2 S\r\n\r\n"},
        {"S pellio.test SIP-C/2.0\r\nF: 0\r\nI: 6\r\nQ: 3 S\r\nL: 3\r\n\r\na\0b"s,
         "SIP-C/2.0 400 Bad Request\r\nI: 6\r\nQ: 3 S\r\n\r\n"},
        {"S pellio.test SIP-C/2.0\r\nF: 0\r\nI: 7\0\r\nQ: 4 S\r\n\r\n"s, ""},
    };
    const std::string next_answer = "SIP-C/2.0 401 Unauthoried\r\nI: 99\r\nQ: 1 S\r\n\r\n";
    for (const Case& c : cases) {
        ServiceClient client(service.sipc_port);
        // Both requests go out in one write, so the service must find where the bad one ends to
        // read the next. That one is on an unregistered connection and gets 401, which proves the
        // connection still works.
        client.send(c.request + client.request("S", 99));
        const std::string expected = c.answer + next_answer;
        // Reads as many bytes as expected and compares them exactly. In the last case an unwanted
        // 400 would come ahead of the 401 and show up here.
        EXPECT_EQ(read_bytes(client.fd(), expected.size()), expected) << c.request;
    }
}

TEST(PellioService, DataFilesAreReadAndBrokenOnesRefused) {
    const std::string path = testing::TempDir() + "pellio-service-data.json";
    {
        std::ofstream file(path);
        // User 300000001 has details but no group, and 300000002 is the only member of group 77,
        // which gives the outsider and the member used below. In the raw string \" is a JSON
        // escape, so the province is a"b and appears in XML as a&quot;b.
        file << R"({"people":[{"uid":"300000001","password":"pw-1","buddies":[],
                               "details":{"birth-date":"1999-09-09","province":"a\"b"}},
                              {"uid":"300000002","password":"pw-2","groups":[77]}],
                    "groups":[{"id":77,"name":"Seven","members":[{"uid":"300000002"}]}]})";
    }
    {
        ServiceProcess service({"--data", path});
        ASSERT_TRUE(service.ready());
        ServiceClient outsider(service.sipc_port);
        ASSERT_TRUE(outsider.register_as("300000001", "pw-1"));
        // Profile details as given, escaped; the ones not given as a profile without them.
        outsider.send(outsider.request("S", 3, "GetPersonalInfo", ""));
        const std::string own = body_of(outsider.answer_to(3));
        // Gender and city are not in the data file and come back as "0". These checks also ensure
        // the body is not empty, without which the absence of a horoscope would prove nothing.
        for (const char* attribute : {" gender=\"0\"", " province=\"a&quot;b\"", " city=\"0\"",
                                      " birth-date=\"1999-09-09\""}) {
            EXPECT_NE(own.find(attribute), std::string::npos) << attribute;
        }
        EXPECT_EQ(own.find("horoscope"), std::string::npos);
        // Members of a group are shown to its members only.
        outsider.send(outsider.request(
            "S", 2, "PGGetGroupMembers",
            "<args><groups><group uri=\"sip:PG77@pellio.test\" /></groups></args>"));
        // The outsider gets a success with an empty list, not an error.
        EXPECT_EQ(body_of(outsider.answer_to(2)), "<results><groups></groups></results>");
        ServiceClient member(service.sipc_port);
        ASSERT_TRUE(member.register_as("300000002", "pw-2"));
        member.send(
            member.request("S", 2, "PGGetGroupMembers",
                           "<args><groups><group uri=\"sip:PG77@pellio.test\" /></groups></args>"));
        EXPECT_NE(body_of(member.answer_to(2)).find("<member uri=\"sip:300000002@pellio.test"),
                  std::string::npos);
    }
    // One person lacks a uid, the other has a detail named "onload"; either is enough to refuse
    // the whole file.
    for (const char* content : {R"({"people":[{"password":"no uid"}]})",
                                R"({"people":[{"uid":"300000001","details":{"onload":"x"}}]})"}) {
        {
            std::ofstream file(path);
            file << content;
        }
        // Started as a bare child process because this run is meant to end by itself: it has to
        // name the data file in its message and exit with 1, never becoming ready.
        ChildProcess broken({PELLIO_SERVICE_BINARY, "--sipc-port", "0", "--nav-port", "off",
                             "--https-port", "off", "--data", path});
        EXPECT_TRUE(broken.wait_for_line("pellio-service: " + path)) << content;
        EXPECT_EQ(broken.wait_exit(), 1);
    }
    std::remove(path.c_str());
}

} // namespace
