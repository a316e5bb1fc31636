// Text from the network as a terminal can show it without obeying it:
// bytes that are not UTF-8, control characters (C0, DEL and C1, which some
// terminals read as CSI or OSC: 0x9B, 0x9D…) and the marks that turn text
// around (U+202A-U+202E, U+2066-U+2069, U+200E/F, U+061C) are written as
// \xHH or \uHHHH escapes.
#pragma once

#include <string>

std::string terminal_safe(const std::string& text);
