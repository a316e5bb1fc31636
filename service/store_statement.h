// One prepared statement of pellio-service's store; every step's failure is
// logged once and reported, and a damaged file is said loudly.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text);
    Statement& bind(int index, int64_t value);
    // True while rows come; check done() afterwards.
    bool row();
    // Runs a statement without rows; true when it succeeded.
    bool run() {
        while (row()) {
        }
        return done();
    }
    // Ready to run again with new values, as when just prepared.
    void reset();
    bool done() const { return ok_ && finished_ && statement_ != nullptr; }
    std::string text(int column) const;
    int64_t number(int column) const;

private:
    void complain();

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    bool ok_ = true;
    bool finished_ = false;
};
