// What a desktop client under test needs of the pellio-service it runs
// against: the real login services with the sign-in trusting that
// service's own certificate, and users in pellio-cli to talk to.
#pragma once

#include "shell/login_dialog.h"
#include "support/local_servers.h"
#include "support/service_process.h"

#include <cstdlib>
#include <string>
#include <vector>

inline LoginServices services_of(ServiceProcess& service) {
    LoginServices real = LoginServices::real();
    real.sign_in = [&service](const std::string& mobile, const std::string& password,
                              const std::atomic<bool>& cancel) {
        return sign_in_over_https(service.sign_in_host(), mobile, password, service.certificate,
                                  service_domain(), &cancel);
    };
    return real;
}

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
