/*
 * Formats a message into a fixed buffer and passes it to the installed sink, or to standard error
 * when none is set; one mutex guards the sink.
 */
#include "util/client_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex sink_lock;
ClientLogSink& sink() {
    static ClientLogSink installed;
    return installed;
}

} // namespace

void client_log(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    ClientLogSink copy;
    {
        std::lock_guard guard(sink_lock);
        // The copy lets the sink run unlocked, so it may replace itself without deadlock.
        copy = sink();
    }
    if (copy) {
        copy(line);
    } else {
        fprintf(stderr, "pellio: %s\n", line);
    }
}

ClientLogSink client_log_set_sink(ClientLogSink replacement) {
    std::lock_guard guard(sink_lock);
    ClientLogSink old = std::move(sink());
    sink() = std::move(replacement);
    return old;
}
