// Records and texts that readers on other threads may still hold are not
// freed when the model replaces them: they are retired, and freed once they
// have been retired for the grace period. The event that reports a
// replacement is raised right after it, so a pointer the application took
// stays valid for at least that long after the event arrived; that is
// plenty for an event loop, and memory stays bounded however long a
// session runs and however many notifications arrive. Logout retires the
// whole account; pl_terminate frees everything at once.
#pragma once

#include <chrono>
#include <cstddef>

namespace pellio {

using RetiredRelease = void (*)(void* object);

constexpr std::chrono::milliseconds kRetiredGrace{3000};

// Callers usually hold the model lock; the retired list has a lock of its own.
void retire(void* object, RetiredRelease release);
void retire_text(char* text);
// Frees what has been retired for the grace period. Runs after every pass
// of the network thread, and from retire() itself during a storm.
void retire_sweep();
// Milliseconds until the oldest retired object may be freed; -1 for none.
int retire_next_sweep_ms();
// Frees everything retired (logout, pl_terminate).
void retire_release_all();
// Bytes held by retired objects (their own allocations, not what they point to).
size_t retired_bytes();
// Tests: the grace period in force (kRetiredGrace unless changed).
void retire_set_grace(std::chrono::milliseconds grace);

} // namespace pellio
