// Records and texts that readers on other threads may still hold are not
// freed when the model replaces them: they are retired, and freed only once
// the contact list has been replaced twice more (by then the application
// has handled the events that reported the replacement), or at logout and
// pl_terminate. Callers hold the model lock.
#pragma once

using RetiredRelease = void (*)(void* object);

void retire(void* object, RetiredRelease release);
void retire_text(char* text);
// A new contact list is being installed: frees what was retired two
// installations ago.
void retire_next_generation();
// Frees everything retired (logout, pl_terminate).
void retire_release_all();
