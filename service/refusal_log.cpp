/*
 * Limits log lines per kind and reports how many were held back. The counting is done under one
 * lock, while formatting and writing happen after it is released.
 */
#include "refusal_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr int kLinesPerSecond = 5;

struct Window {
    std::chrono::steady_clock::time_point start;
    int lines = 0;
    long suppressed = 0;
};

std::mutex lock;
std::map<std::string, Window> windows;

} // namespace

void log_refusal(const char* kind, const char* format, ...) {
    const auto now = std::chrono::steady_clock::now();
    long suppressed_before = 0;
    {
        std::lock_guard guard(lock);
        Window& window = windows[kind];
        // A window opens with the first call after the old one ran out. With 12 calls in one
        // second, 5 are printed and 7 counted, and the next window's first line reports the 7.
        if (now - window.start >= std::chrono::seconds(1)) {
            suppressed_before = window.suppressed;
            window = Window{now, 0, 0};
        }
        if (window.lines >= kLinesPerSecond) {
            ++window.suppressed;
            return;
        }
        ++window.lines;
    }
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // A longer message is cut to 511 characters.
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (suppressed_before > 0) {
        fprintf(stderr, "pellio-service: %s (%ld more %s refusals in the second before)\n", line,
                suppressed_before, kind);
    } else {
        fprintf(stderr, "pellio-service: %s\n", line);
    }
}
