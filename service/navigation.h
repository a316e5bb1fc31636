// The navigation server: answers the client's configuration request with
// the addresses of this service.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

// The configuration document naming this service's addresses.
std::string navigation_config(int sipc_port, int https_port, int http_port);
// A plain HTTP server for the navigation request; its route comes with add_navigation_route.
std::unique_ptr<httplib::Server> navigation_server();
void add_navigation_route(httplib::Server& server, std::string config);
