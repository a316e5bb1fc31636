// Numbers typed on the command line or the control interface.
#pragma once

#include <string>

// A decimal number written with digits only, in [low, high]; false otherwise.
bool whole_number(const std::string& text, long low, long high, long* value);
