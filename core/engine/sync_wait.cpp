/*
 * Blocks a thread until one of its chosen codes reaches an asynchronous callback. Constructing a
 * wait files a record under a fresh id; the callback looks the id up and stores the code, which
 * wakes the waiting thread. All waits share one mutex and one condition variable, so a wake-up
 * goes to everyone and each thread rechecks its own record.
 */
#include "engine/sync_wait.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace pellio {

namespace {

struct Waiting {
    std::vector<int> finals;
    int code; // 0 until a final code arrived
    bool aborted;
};

std::mutex lock;
std::condition_variable arrived;
unsigned long last_id = 0;

std::map<unsigned long, Waiting>& waits() {
    static std::map<unsigned long, Waiting> table;
    return table;
}

} // namespace

SyncWait::SyncWait(std::initializer_list<int> finals) {
    std::lock_guard guard(lock);
    id_ = ++last_id;
    waits()[id_] = Waiting{finals, 0, false};
}

SyncWait::~SyncWait() {
    std::lock_guard guard(lock);
    waits().erase(id_);
}

void* SyncWait::token() const {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id_));
}

int SyncWait::wait(int polls) {
    std::unique_lock guard(lock);
    // Map references survive inserts and erases of other entries, so this one holds while the
    // sleep gives up the lock.
    const Waiting& waiting = waits()[id_];
    // The condition is tested before sleeping, so a code that came early returns at once; 1500
    // polls make 15 s.
    arrived.wait_for(guard, std::chrono::milliseconds(polls) * kSyncPollMs,
                     [&] { return waiting.code != 0 || waiting.aborted; });
    // An abort wins even over a stored code.
    return waiting.aborted ? 0 : waiting.code;
}

void sync_wait_abort_all() {
    {
        std::lock_guard guard(lock);
        for (auto& [id, waiting] : waits()) {
            waiting.aborted = true;
        }
    }
    arrived.notify_all();
}

void sync_wait_callback(int code, intptr_t, intptr_t, void* token) {
    const auto id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(token));
    {
        std::lock_guard guard(lock);
        const auto found = waits().find(id);
        if (found == waits().end() || found->second.code != 0) {
            return; // the wait is over
        }
        bool final_code = false;
        for (const int final : found->second.finals) {
            final_code = final_code || final == code;
        }
        if (!final_code) {
            return;
        }
        found->second.code = code;
    }
    arrived.notify_all();
}

} // namespace pellio
