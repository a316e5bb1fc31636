// pellio-service: a local stand-in for the Pellio service, so that the
// client can be run and tested on one machine. Serves on loopback only.
//   pellio-service [--sipc-port N] [--nav-port N|off] [--control-port N]
//                  [--domain NAME] [--data FILE.json] [--list-part-size BYTES]
//                  [--keep-alive SECONDS]
//   pellio-service --generate CONTACTS GROUPS     (a large data file on stdout)
// Prints "sipc <port>", then "nav <port>" and "control <port>" when those
// serve (port 0 picks a free one).
#include "control.h"
#include "directory.h"
#include "navigation_http.h"
#include "sipc_server.h"

#include <asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int usage(const char* program) {
    fprintf(stderr,
            "usage: %s [--sipc-port N] [--nav-port N|off] [--control-port N] [--domain NAME]\n"
            "          [--data FILE] [--list-part-size BYTES] [--keep-alive SECONDS]\n"
            "       %s --generate CONTACTS GROUPS\n",
            program, program);
    return 2;
}

bool read_number(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long sipc_port = 8080;
    long nav_port = 18080;
    long control_port = -1;
    std::string data_file;
    ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        long number = 0;
        if (flag == "--generate" && i + 2 < argc) {
            long contacts = 0;
            long groups = 0;
            if (!read_number(argv[i + 1], 0, 1000000, &contacts) ||
                !read_number(argv[i + 2], 0, 10000, &groups)) {
                return usage(argv[0]);
            }
            printf("%s\n", Directory::generate(static_cast<int>(contacts), static_cast<int>(groups))
                               .to_json()
                               .c_str());
            return 0;
        }
        if (i + 1 >= argc) {
            return usage(argv[0]);
        }
        const char* value = argv[++i];
        if (flag == "--sipc-port" && read_number(value, 0, 65535, &number)) {
            sipc_port = number;
        } else if (flag == "--nav-port" && strcmp(value, "off") == 0) {
            nav_port = -1;
        } else if (flag == "--nav-port" && read_number(value, 0, 65535, &number)) {
            nav_port = number;
        } else if (flag == "--control-port" && read_number(value, 0, 65535, &number)) {
            control_port = number;
        } else if (flag == "--domain" && value[0] != '\0') {
            options.domain = value;
        } else if (flag == "--data") {
            data_file = value;
        } else if (flag == "--list-part-size" && read_number(value, 1, 1 << 24, &number)) {
            options.list_part_size = static_cast<size_t>(number);
        } else if (flag == "--keep-alive" && read_number(value, 0, 86400, &number)) {
            options.keep_alive_seconds = static_cast<int>(number);
        } else {
            return usage(argv[0]);
        }
    }
    Directory directory = Directory::demo();
    if (!data_file.empty()) {
        std::string error;
        if (!Directory::load_json(data_file, &directory, &error)) {
            fprintf(stderr, "pellio-service: %s\n", error.c_str());
            return 1;
        }
    }
    try {
        asio::io_context io;
        SipcServer sipc(io, static_cast<unsigned short>(sipc_port), std::move(directory), options);
        printf("sipc %u\n", static_cast<unsigned>(sipc.port()));
        std::unique_ptr<NavigationServer> navigation;
        if (nav_port >= 0) {
            navigation = std::make_unique<NavigationServer>(navigation_config(sipc.port(), 0, 0));
            const int bound = navigation->listen(static_cast<int>(nav_port));
            if (bound == 0) {
                fprintf(stderr, "pellio-service: navigation port %ld is taken\n", nav_port);
                return 1;
            }
            printf("nav %d\n", bound);
        }
        std::unique_ptr<ControlServer> control;
        if (control_port >= 0) {
            control = std::make_unique<ControlServer>(io, static_cast<unsigned short>(control_port),
                                                      sipc);
            printf("control %u\n", static_cast<unsigned>(control->port()));
        }
        fflush(stdout);
        asio::signal_set stop(io, SIGINT, SIGTERM);
        stop.async_wait([&io](std::error_code, int) { io.stop(); });
        io.run();
    } catch (const std::exception& error) {
        fprintf(stderr, "pellio-service: %s\n", error.what());
        return 1;
    }
    return 0;
}
