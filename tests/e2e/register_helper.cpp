// A second client process for the end-to-end tests: registers one user
// with pellio-service, prints the events it receives, and stays until killed.
//   register_helper UID PASSWORD SIPC_PORT
#include "login/registration.h"
#include "pellio/pellio.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace pellio;

namespace {

void print_event(int code, intptr_t, intptr_t, void*) {
    printf("event %d\n", code);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s UID PASSWORD SIPC_PORT\n", argv[0]);
        return 2;
    }
    const std::string address =
        std::string("127.0.0.1@") + argv[3] + "@https://127.0.0.1/v2@https://127.0.0.1/v1";
    if (pl_set_serve_address(address.c_str()) != 1 || pl_init() != 1) {
        return 1;
    }
    pl_set_system_msg_cb(print_event, nullptr);
    start_registration(argv[1], argv[2], print_event, nullptr);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
