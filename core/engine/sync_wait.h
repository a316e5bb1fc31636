// The waits of the synchronous commands: a command starts its asynchronous
// twin with sync_wait_callback and a wait's token as user data, then waits
// for one of its final codes. The record lives in a table, not in the
// token, so a result that arrives after the wait gave up finds nothing and
// writes nowhere.
#pragma once

#include "pellio/pellio.h"

#include <initializer_list>

namespace pellio {

// The time of one poll of the synchronous commands.
constexpr int kSyncPollMs = 10;

class SyncWait {
public:
    explicit SyncWait(std::initializer_list<int> finals);
    ~SyncWait(); // the token is forgotten: later results go nowhere
    SyncWait(const SyncWait&) = delete;
    SyncWait& operator=(const SyncWait&) = delete;

    void* token() const;
    // The first final code that arrived within `polls` polls, else 0.
    int wait(int polls);

private:
    unsigned long id_;
};

// pl_terminate: every wait ends at once with 0; no result can come any more.
void sync_wait_abort_all();

// The private callback: notes a final code for the wait the token names.
void sync_wait_callback(int code, intptr_t wparam, intptr_t lparam, void* token);

} // namespace pellio
