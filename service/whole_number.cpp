#include "whole_number.h"

#include <cstdlib>

bool whole_number(const std::string& text, long low, long high, long* value) {
    // Fifteen digits at most: no overflow, and more than any value we take.
    if (text.empty() || text.size() > 15 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long number = strtol(text.c_str(), nullptr, 10);
    if (number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}
