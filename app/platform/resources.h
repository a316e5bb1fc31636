// The program's embedded files (":/icons/…", ":/sounds/…").
#pragma once

// Registers them once; every user of a resource calls it first, because the
// resources live in a static library whose unused parts the linker drops.
void register_resources();
