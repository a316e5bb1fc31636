// Test helpers for the core's malloc-ed results.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

// The text of a core-owned heap string, or "<null>"; frees it.
inline std::string take_text(char* text) {
    HeapText owned(text);
    return owned ? std::string(owned.get()) : std::string("<null>");
}
