// The people of pellio-service's store as rows: a person's own fields in one
// row of `persons`, and each buddy list, contact, mobile contact and
// blacklist entry in a row of its own, so that a change writes the rows it
// touched and a contact list of 20,000 is not written again for one name.
// A part's rows come back in the order of their ids, which is the person's
// order: an entry that moves (given again, it goes last) is written anew.
#pragma once

#include "directory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

class PersonRows {
public:
    explicit PersonRows(sqlite3* db) : db_(db) {}

    // The tables, made when missing; false when the file cannot have them.
    bool create_tables();
    // Every person's lists, contacts and blacklist into the people
    // `directory` holds already (from their own rows); false when the store
    // cannot be read. A row of nobody kept here is left out, with a word.
    bool read_parts(Directory* directory);
    // Removes every person's rows (inside the caller's transaction).
    bool remove_all();
    // Writes the whole person as new rows (inside the caller's transaction).
    bool insert(const Person& person);
    // Writes what differs between the person `before` and `now`, and nothing
    // else (inside the caller's transaction).
    bool write_changes(const Person& now, const Directory::ContactData& before);
    // The caller's transaction ended: what was written is known from now on,
    // or, when it was rolled back, forgotten.
    void settle(bool committed);

private:
    // The ids of a person's rows, in the person's order.
    struct Ids {
        std::vector<int64_t> lists;
        std::vector<int64_t> buddies;
        std::vector<int64_t> mobiles;
        std::vector<int64_t> blocked;
    };
    bool write_own(const Person& person);
    Ids* pending_for(const std::string& uid);

    sqlite3* db_;
    std::map<std::string, Ids> ids_;     // as committed
    std::map<std::string, Ids> pending_; // written in the open transaction
    bool replacing_ = false;             // the open transaction rewrites everyone
};
