/*
 * Checks how the service addresses are stored, written out as one text and looked up, and how the
 * navigation request is built and its reply read. pl_set_serve_address and
 * server_config_store_navigation fill the same process-wide configuration, which server_config,
 * pl_get_serve_address and sipc_proxy_target read back. The navigation request and value tests
 * work on plain text and need no server.
 */
#include "login/navigation.h"
#include "net/server_config.h"
#include "pellio/pellio.h"
#include "support/heap.h"
#include "util/settings.h"

#include <gtest/gtest.h>

#include <string>

using namespace pellio;

namespace {

class ServerConfigTest : public ::testing::Test {
protected:
    // Reset on both sides: addresses left by an earlier test would break the checks for absent
    // values, and those set here must not reach a later one.
    void SetUp() override { server_config_reset(); }
    void TearDown() override { server_config_reset(); }
};

TEST_F(ServerConfigTest, ServeAddressNeedsFourParts) {
    EXPECT_EQ(pl_set_serve_address("10.0.0.1@8080@https://a/v2"), 0);
    EXPECT_EQ(pl_set_serve_address(nullptr), 0);
    // The refused texts above stored nothing, not even the parts that were present.
    EXPECT_FALSE(server_config().proxy_host.has_value());
    EXPECT_EQ(take_text(pl_get_serve_address()), "<null>");

    ASSERT_EQ(pl_set_serve_address("10.0.0.1@8080@https://a/v2@https://a/v1@extra"), 1);
    const ServerConfig config = server_config();
    EXPECT_EQ(config.proxy_host, "10.0.0.1");
    EXPECT_EQ(config.proxy_port, 8080);
    EXPECT_EQ(config.sign_in_url, "https://a/v2");
    EXPECT_EQ(config.plain_sign_in_url, "https://a/v1@extra");
    EXPECT_EQ(take_text(pl_get_serve_address()), "10.0.0.1@8080@https://a/v2@https://a/v1@extra");
    EXPECT_FALSE(server_config_needs_navigation());
}

TEST_F(ServerConfigTest, MissingPlainSignInIsWrittenAsError) {
    server_config_store_navigation(std::nullopt, "https://b/v2", std::nullopt, "10.0.0.2:9000");
    EXPECT_EQ(take_text(pl_get_serve_address()), "10.0.0.2@9000@https://b/v2@error");
}

TEST_F(ServerConfigTest, ForgettingTheAddressesAsksTheNavigationServerAgain) {
    ASSERT_EQ(pl_set_serve_address("10.0.0.1@8080@https://a/v2@https://a/v1"), 1);
    pl_set_login_status(67);
    pl_set_unknow_serve_address();
    EXPECT_TRUE(server_config_needs_navigation());
    EXPECT_EQ(take_text(pl_get_serve_address()), "<null>");
    // Forgetting clears the addresses only; the login status set above survives it.
    EXPECT_EQ(server_config().login_presence, 67);
}

TEST_F(ServerConfigTest, ProxyTargetFallsBackToTheDefaultAddressAndPort8080) {
    std::string host;
    // Starts at 0 so that the 8080 below can only have come from the call.
    int port = 0;
    sipc_proxy_target(&host, &port);
    EXPECT_EQ(host, core_setting(CoreSetting::DefaultSipcProxy));
    EXPECT_EQ(port, 8080);
    // A sipc-proxy value without a port keeps its host and uses 8080.
    server_config_store_navigation(std::nullopt, std::nullopt, std::nullopt, "10.9.8.7");
    sipc_proxy_target(&host, &port);
    EXPECT_EQ(host, "10.9.8.7");
    EXPECT_EQ(port, 8080);
    // An absent sipc-proxy leaves the stored address alone.
    server_config_store_navigation("tunnel", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(server_config().proxy_host, "10.9.8.7");
}

TEST(NavigationRequest, IsWrittenByteForByte) {
    // Fixes the host name that the request repeats in its Host header, which the byte-for-byte
    // comparison depends on.
    core_setting_override(CoreSetting::NavigationHost, "nav.pellio.test");
    const std::string client =
        "<client type=\"PC\" version=\"2.3.0210\" platform=\"W5.1\" /><servers version=\"0\" />"
        "<service-no version=\"0\" /><parameters version=\"0\" /><hints version=\"0\" />"
        "<http-applications version=\"0\" /><client-config version=\"0\" /></config>";
    // Content-Length counts this body alone, without the headers or the empty line.
    const std::string sid_body = "<config><user sid=\"123456789\" />" + client;
    EXPECT_EQ(navigation_request("123456789"),
              "POST /nav/getsystemconfig.aspx HTTP/1.1\r\nUser-Agent: ZID2.0/PC 2.3.0210\r\n"
              "Accept: \r\nConnection: Close\r\nContent-Type: \r\nHost: nav.pellio.test\r\n"
              "Content-Length: " +
                  std::to_string(sid_body.size()) + "\r\n\r\n" + sid_body);
    // An 11-digit number is sent as mobile-no, while the 9-digit one above went out as sid.
    const std::string mobile = navigation_request("13912345678");
    EXPECT_NE(mobile.find("\r\n\r\n<config><user mobile-no=\"13912345678\" />"), std::string::npos);
    // Eight or ten digits, an empty text and null all give no request.
    for (const char* bad : {"12345678", "1234567890", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(navigation_request(bad), "");
        // Starts at -1 to show that the call sets it: 0 tells the caller that the failure was not
        // the network's.
        int network_failed = -1;
        EXPECT_FALSE(get_sipc_proxy(bad, &network_failed));
        EXPECT_EQ(network_failed, 0);
    }
}

TEST(NavigationValue, ReadsTagsAsPlainText) {
    const std::string reply = "<a><sipc-proxy>1.2.3.4:8080</sipc-proxy>"
                              "<ssi-app-sign-in-v2>V2</ssi-app-sign-in-v2>"
                              "<ssi-app-sign-in>V1</ssi-app-sign-in><http-tunnel></http-tunnel>"
                              "<open-only>x";
    EXPECT_EQ(navigation_value(reply, "sipc-proxy"), "1.2.3.4:8080");
    EXPECT_EQ(navigation_value(reply, "ssi-app-sign-in-v2"), "V2");
    // The name is passed with its ">" because the longer ssi-app-sign-in-v2 stands first in the
    // reply and begins with the same letters.
    EXPECT_EQ(navigation_value(reply, "ssi-app-sign-in>"), "V1");
    EXPECT_EQ(navigation_value(reply, "http-tunnel"), std::nullopt); // empty counts as absent
    // A tag that is opened but never closed has no value, even though text follows it.
    EXPECT_EQ(navigation_value(reply, "open-only"), std::nullopt);
    EXPECT_EQ(navigation_value(reply, "missing"), std::nullopt);
    EXPECT_EQ(navigation_value("garbage \x01\x02 <<>>", "sipc-proxy"), std::nullopt);
}

} // namespace
