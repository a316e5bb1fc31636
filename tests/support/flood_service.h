// pellio-service for a stranger's flood: Li Lei, who has nobody on his
// list, and a stranger who may send as much as the service can take, so
// that only the receiver's pace holds the flood back. The stranger is the
// flood_sender program (PELLIO_FLOOD_SENDER).
#pragma once

#include "support/local_servers.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace flood_service {

inline constexpr int32_t kStranger = 100000077;
inline constexpr int32_t kLiLei = 100000001;
inline constexpr size_t kTextBytes = 64 * 1024;

// The two people, in a file in `folder`; its path.
inline std::string write_data(const std::string& folder) {
    const std::string path = folder + "/flood-people.json";
    std::ofstream(path) << R"({"people":[
        {"uid":"100000001","mobile-no":"13900000001","password":"demo-password-1",
         "nickname":"Li Lei"},
        {"uid":"100000077","mobile-no":"13900000077","password":"flood-password",
         "nickname":"Stranger"}]})";
    return path;
}

inline std::vector<std::string> service_arguments(const std::string& data) {
    constexpr const char* kPlenty = "1099511627776";
    return {"--data",
            data,
            "--sender-messages-per-minute",
            "100000000",
            "--sender-bytes-per-minute",
            kPlenty,
            "--max-kept",
            "10000000",
            "--max-kept-bytes",
            kPlenty,
            "--max-kept-per-sender",
            "10000000",
            "--max-kept-bytes-per-sender",
            kPlenty,
            "--max-store-bytes",
            kPlenty,
            "--keep-alive",
            "0"};
}

// The stranger sending `count` texts of kTextBytes to Li Lei; it prints
// "accepted N" now and then and "done N" (or "failed N") at the end.
inline std::vector<std::string> sender_command(const char* binary, int sipc_port, int count) {
    return {binary,
            std::to_string(kStranger),
            "flood-password",
            std::to_string(sipc_port),
            std::to_string(kLiLei),
            std::to_string(count),
            std::to_string(kTextBytes)};
}

} // namespace flood_service
