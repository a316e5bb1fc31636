// A user in pellio-cli for the desktop client's tests to talk to.
#pragma once

#include "support/local_servers.h"

#include <cstdlib>
#include <string>
#include <vector>

// A user in pellio-cli, logged in, answering commands on its input.
struct CliUser {
    CliUser(const char* number, const char* password)
        : process(
              [&] {
                  setenv("PELLIO_PASSWORD", password, 1);
                  return std::vector<std::string>{PELLIO_CLI_BINARY, "login", number, "--json"};
              }(),
              true) {
        unsetenv("PELLIO_PASSWORD");
    }
    ~CliUser() {
        process.write_input("quit\n");
        process.wait_exit();
    }
    ChildProcess process;
};
