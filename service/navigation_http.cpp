/*
 * Serves one fixed configuration text from an HTTP server on a background thread. The constructor
 * registers the route, listen binds the port and starts the thread, and the destructor ends both.
 */
#include "navigation_http.h"

NavigationServer::NavigationServer(std::string config) : config_(std::move(config)) {
    // One request per connection: the client reads the answer until we close.
    server_.set_keep_alive_max_count(1);
    server_.Post("/nav/getsystemconfig.aspx",
                 [this](const httplib::Request&, httplib::Response& response) {
                     response.set_content(config_, "text/xml");
                 });
}

NavigationServer::~NavigationServer() {
    // Stop first: listen_after_bind returns only once the server stops, so joining earlier would
    // wait forever. The thread is not joinable if listen never succeeded.
    server_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

int NavigationServer::listen(int port) {
    // Binding happens on the caller's thread, so the real port or the failure is known before the
    // thread starts.
    const int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                                : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        return 0;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return bound;
}

std::string navigation_config(int sipc_port, int http_port, int https_port) {
    const std::string sign_in = "https://127.0.0.1:" + std::to_string(https_port) + "/ssiportal/";
    return "<config><servers version=\"1\"><sipc-proxy>127.0.0.1:" + std::to_string(sipc_port) +
           "</sipc-proxy><http-tunnel>http://127.0.0.1:" + std::to_string(http_port) +
           "/ht/sd.aspx</http-tunnel><ssi-app-sign-in>" + sign_in +
           "SSIAppSignIn.aspx</ssi-app-sign-in><ssi-app-sign-in-v2>" + sign_in +
           "SSIAppSignInV2.aspx</ssi-app-sign-in-v2></servers></config>";
}
