#include "accounts.h"

AccountStore AccountStore::demo() {
    AccountStore store;
    // Demo data for trying the client on one machine; these are not secrets.
    store.accounts_ = {
        {"100000001", "13900000001", "demo-password-1", "Li Lei"},
        {"100000002", "13900000002", "demo-password-2", "Han Meimei"},
        {"100000003", "13900000003", "demo-password-3", "Jim Green"},
    };
    return store;
}

const ServiceAccount* AccountStore::find_by_uid(const std::string& uid) const {
    for (const ServiceAccount& account : accounts_) {
        if (account.uid == uid) {
            return &account;
        }
    }
    return nullptr;
}
