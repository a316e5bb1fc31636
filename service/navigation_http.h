// The navigation server: answers the client's configuration request with
// the addresses of this service. cpp-httplib, on a thread of its own.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

class NavigationServer {
public:
    // `config` is the XML every request is answered with.
    explicit NavigationServer(std::string config);
    ~NavigationServer();
    // Binds to 127.0.0.1:port (0 picks one); 0 when binding failed.
    int listen(int port);

private:
    httplib::Server server_;
    std::string config_;
    std::thread thread_;
};

// The configuration document naming this service's addresses.
std::string navigation_config(int sipc_port, int http_port, int https_port);
