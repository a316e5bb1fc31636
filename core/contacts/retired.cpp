#include "contacts/retired.h"

#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

struct Retired {
    uint64_t generation;
    void* object;
    RetiredRelease release;
};

// Whatever is still retired when the process ends is released then.
struct RetiredList {
    std::deque<Retired> items;
    ~RetiredList() {
        for (const Retired& item : items) {
            item.release(item.object);
        }
    }
};

uint64_t generation = 0;
std::deque<Retired>& retired() {
    static RetiredList list;
    return list.items;
}

void release_older_than(uint64_t limit) {
    auto& list = retired();
    while (!list.empty() && list.front().generation < limit) {
        Retired item = list.front();
        list.pop_front();
        item.release(item.object);
    }
}

} // namespace

void retire(void* object, RetiredRelease release) {
    if (object != nullptr) {
        retired().push_back({generation, object, release});
    }
}

void retire_text(char* text) {
    retire(text, free);
}

void retire_next_generation() {
    ++generation;
    if (generation >= 2) {
        release_older_than(generation - 1);
    }
}

void retire_release_all() {
    release_older_than(UINT64_MAX);
}
