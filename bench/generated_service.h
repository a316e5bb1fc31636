// pellio-service serving a generated large account (the first demo user
// with that many more contacts, group chats and buddy lists), from a data
// file in a folder of its own that goes with it.
#pragma once

#include "support/service_process.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

struct GeneratedService {
    // Null, with the reason on stderr, when the data or the service failed.
    static std::unique_ptr<GeneratedService> start(int contacts, int groups, int lists = 2) {
        auto generated = std::make_unique<GeneratedService>();
        const std::string data = (generated->folder.path() / "data.json").string();
        const std::string command = std::string(PELLIO_SERVICE_BINARY) + " --generate " +
                                    std::to_string(contacts) + " " + std::to_string(groups) + " " +
                                    std::to_string(lists) + " > " + data;
        if (system(command.c_str()) != 0) {
            fprintf(stderr, "generating the data failed\n");
            return nullptr;
        }
        generated->service = std::make_unique<ServiceProcess>(
            std::vector<std::string>{"--data", data, "--keep-alive", "0"});
        if (!generated->service->ready()) {
            fprintf(stderr, "pellio-service did not start\n");
            return nullptr;
        }
        return generated;
    }

    TempDir folder;
    std::unique_ptr<ServiceProcess> service;
};
