// pellio-cli as the end-to-end tests drive it: a demo user logged in with
// --json, and the JSON lines it prints.
#pragma once

#include "support/service_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A logged-in pellio-cli in JSON mode for demo user 1, 2 or 3.
inline std::unique_ptr<ChildProcess> log_in(ServiceProcess& service, int user,
                                            const std::vector<std::string>& extra = {}) {
    static const char* const kPasswords[] = {"demo-password-1", "demo-password-2",
                                             "demo-password-3"};
    setenv("PELLIO_NAV_HOST", service.nav_host().c_str(), 1);
    setenv("PELLIO_PASSWORD", kPasswords[user - 1], 1);
    std::vector<std::string> argv{PELLIO_CLI_BINARY, "login", "10000000" + std::to_string(user),
                                  "--json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto cli = std::make_unique<ChildProcess>(argv, true);
    unsetenv("PELLIO_PASSWORD");
    EXPECT_TRUE(cli->wait_for_line("\"code\":14"));
    return cli;
}

// The first JSON line holding all the given fields; the lines before it go
// to `skipped` when given.
inline std::optional<nlohmann::json>
wait_for_object(ChildProcess& cli, const nlohmann::json& wanted,
                std::chrono::milliseconds wait = std::chrono::seconds(10),
                std::vector<nlohmann::json>* skipped = nullptr) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        const auto line = cli.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now()));
        if (!line) {
            break;
        }
        const auto object = nlohmann::json::parse(*line, nullptr, false);
        if (object.is_discarded()) {
            continue;
        }
        bool all = true;
        for (const auto& [key, value] : wanted.items()) {
            all = all && object.contains(key) && object[key] == value;
        }
        if (all) {
            return object;
        }
        if (skipped != nullptr) {
            skipped->push_back(object);
        }
    }
    return std::nullopt;
}

inline void quit(ChildProcess& cli) {
    cli.write_input("quit\n");
    EXPECT_EQ(cli.wait_exit(), 0);
}
