#include "contacts/retired.h"

#include "engine/network_thread.h"
#include "engine/network_wake.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <malloc.h>
#include <mutex>

namespace pellio {

namespace {

using Clock = std::chrono::steady_clock;

struct Retired {
    Clock::time_point since;
    void* object;
    RetiredRelease release;
    size_t bytes;
};

// Whatever is still retired when the process ends is released then.
struct RetiredList {
    std::mutex lock; // after the model lock, never before it
    std::deque<Retired> items;
    size_t bytes = 0;
    std::atomic<int64_t> grace_ms{kRetiredGrace.count()};
    ~RetiredList() {
        for (const Retired& item : items) {
            item.release(item.object);
        }
    }
};

RetiredList& retired() {
    static RetiredList list;
    return list;
}

// Takes the items retired before `limit` out of the list (oldest first).
std::deque<Retired> take_older_than(Clock::time_point limit) {
    RetiredList& list = retired();
    std::deque<Retired> expired;
    std::lock_guard guard(list.lock);
    while (!list.items.empty() && list.items.front().since < limit) {
        list.bytes -= list.items.front().bytes;
        expired.push_back(list.items.front());
        list.items.pop_front();
    }
    return expired;
}

// Past this much freed at once, the heap gives the pages back to the system:
// a storm's worth of replaced texts would otherwise stay resident for good.
constexpr size_t kTrimAfterBytes = 1024 * 1024;

// Frees what was retired before `limit`, outside the list's lock.
void release_older_than(Clock::time_point limit) {
    size_t bytes = 0;
    {
        std::deque<Retired> expired = take_older_than(limit);
        for (const Retired& item : expired) {
            bytes += item.bytes;
            item.release(item.object);
        }
    } // the bookkeeping goes too before the heap is trimmed
    if (bytes >= kTrimAfterBytes) {
        malloc_trim(0);
    }
}

Clock::time_point grace_limit(Clock::time_point now) {
    return now - std::chrono::milliseconds(retired().grace_ms.load(std::memory_order_relaxed));
}

} // namespace

void retire(void* object, RetiredRelease release_object) {
    if (object == nullptr) {
        return;
    }
    // The network thread sweeps after every pass; once is enough to ask.
    static const bool swept = [] {
        network_thread_set_idle_limit(retire_next_sweep_ms); // a quiet thread still sweeps
        return network_thread_add_pass_hook(retire_sweep);
    }();
    (void)swept;
    RetiredList& list = retired();
    const Clock::time_point now = Clock::now();
    bool old_waiting = false;
    bool first = false;
    {
        std::lock_guard guard(list.lock);
        first = list.items.empty();
        const size_t bytes = malloc_usable_size(object);
        list.items.push_back({now, object, release_object, bytes});
        list.bytes += bytes;
        old_waiting = list.items.front().since < grace_limit(now);
    }
    if (old_waiting) {
        // A storm of changes frees as it goes.
        release_older_than(grace_limit(now));
    }
    if (first) {
        network_wake(); // a sleeping network thread learns when to sweep
    }
}

void retire_text(char* text) {
    retire(text, free);
}

int retire_next_sweep_ms() {
    RetiredList& list = retired();
    std::lock_guard guard(list.lock);
    if (list.items.empty()) {
        return -1;
    }
    const auto due = list.items.front().since + std::chrono::milliseconds(list.grace_ms.load());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left + 1, 1, INT32_MAX));
}

void retire_sweep() {
    release_older_than(grace_limit(Clock::now()));
}

void retire_release_all() {
    release_older_than(Clock::time_point::max());
}

size_t retired_bytes() {
    RetiredList& list = retired();
    std::lock_guard guard(list.lock);
    return list.bytes;
}

void retire_set_grace(std::chrono::milliseconds grace) {
    retired().grace_ms.store(grace.count(), std::memory_order_relaxed);
}

} // namespace pellio
