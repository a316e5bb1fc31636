// pellio-service: a local stand-in for the Pellio service, so that the
// client can be run and tested on one machine. Serves on loopback only.
//   pellio-service [--sipc-port N] [--domain NAME]
// Prints "sipc <port>" once it listens (port 0 picks a free one).
#include "accounts.h"
#include "sipc_server.h"

#include <asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    unsigned short sipc_port = 8080;
    std::string domain = "pellio.test";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--sipc-port") == 0) {
            sipc_port = static_cast<unsigned short>(atoi(argv[i + 1]));
        } else if (strcmp(argv[i], "--domain") == 0) {
            domain = argv[i + 1];
        } else {
            fprintf(stderr, "usage: %s [--sipc-port N] [--domain NAME]\n", argv[0]);
            return 2;
        }
    }
    try {
        asio::io_context io;
        SipcServer sipc(io, sipc_port, AccountStore::demo(), domain);
        asio::signal_set stop(io, SIGINT, SIGTERM);
        stop.async_wait([&io](std::error_code, int) { io.stop(); });
        printf("sipc %u\n", static_cast<unsigned>(sipc.port()));
        fflush(stdout);
        io.run();
    } catch (const std::exception& error) {
        fprintf(stderr, "pellio-service: %s\n", error.what());
        return 1;
    }
    return 0;
}
