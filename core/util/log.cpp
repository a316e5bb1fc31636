/*
 * Formats diagnostic lines and passes them, under one lock, to the installed sink or else to
 * stderr. The threshold from the environment filters the stderr path only; a sink gets every
 * level.
 */
#include "util/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pellio {

namespace {

constexpr int kLevelOff = 4;

int threshold_from_environment() {
    const char* setting = getenv("PELLIO_LOG");
    if (setting == nullptr) {
        return static_cast<int>(LogLevel::Warn);
    }
    // The index of a name is its LogLevel value, and "off" at 4 lies above Error, so no level
    // reaches it.
    static const char* const names[] = {"debug", "info", "warn", "error", "off"};
    for (int level = 0; level <= kLevelOff; ++level) {
        if (strcmp(setting, names[level]) == 0) {
            return level;
        }
    }
    return static_cast<int>(LogLevel::Warn);
}

const char* level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warn:
        return "warn";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

std::mutex sink_lock;
LogSink current_sink = nullptr;
void* current_user = nullptr;

} // namespace

// The previous user pointer is not returned; a caller that wants to restore the old sink must have
// kept it.
LogSink core_log_set_sink(LogSink sink, void* user) {
    std::lock_guard guard(sink_lock);
    LogSink previous = current_sink;
    current_sink = sink;
    current_user = user;
    return previous;
}

void core_log(LogLevel level, const char* format, ...) {
    // Read once, at the first call; later changes to the variable have no effect.
    static const int threshold = threshold_from_environment();
    // Held while the sink runs, so a sink must not call back into core_log or core_log_set_sink.
    std::lock_guard guard(sink_lock);
    if (current_sink == nullptr && static_cast<int>(level) < threshold) {
        return;
    }
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (current_sink != nullptr) {
        current_sink(level, line, current_user);
    } else {
        fprintf(stderr, "libpellio %s: %s\n", level_name(level), line);
    }
}

} // namespace pellio
