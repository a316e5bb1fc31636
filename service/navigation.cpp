#include "navigation.h"

std::string navigation_config(int sipc_port, int https_port, int http_port) {
    const std::string sign_in = "https://127.0.0.1:" + std::to_string(https_port) + "/ssiportal/";
    return "<config><servers version=\"1\"><sipc-proxy>127.0.0.1:" + std::to_string(sipc_port) +
           "</sipc-proxy><http-tunnel>http://127.0.0.1:" + std::to_string(http_port) +
           "/ht/sd.aspx</http-tunnel><ssi-app-sign-in>" + sign_in +
           "SSIAppSignIn.aspx</ssi-app-sign-in><ssi-app-sign-in-v2>" + sign_in +
           "SSIAppSignInV2.aspx</ssi-app-sign-in-v2></servers></config>";
}

std::unique_ptr<httplib::Server> navigation_server() {
    auto server = std::make_unique<httplib::Server>();
    // One request per connection: the client reads the answer until we close.
    server->set_keep_alive_max_count(1);
    return server;
}

// The handler keeps its own string, so the answer is fixed at registration and does not depend on
// the caller's variable.
void add_navigation_route(httplib::Server& server, std::string config) {
    server.Post("/nav/getsystemconfig.aspx",
                [config = std::move(config)](const httplib::Request&, httplib::Response& response) {
                    response.set_content(config, "text/xml");
                });
}
