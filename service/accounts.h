// The accounts pellio-service knows: built-in demo people for now.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ServiceAccount {
    std::string uid;       // nine-digit service number
    std::string mobile_no; // eleven digits
    std::string password;
    std::string nickname;
};

class AccountStore {
public:
    // The built-in demo accounts.
    static AccountStore demo();
    const ServiceAccount* find_by_uid(const std::string& uid) const;

private:
    std::vector<ServiceAccount> accounts_;
};
