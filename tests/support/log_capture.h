// Collects the core's log lines for the lifetime of the object.
#pragma once

#include "util/log.h"

#include <string>
#include <vector>

using namespace pellio;

class LogCapture {
public:
    // The object itself is the sink's user pointer, which is how the static collect finds its
    // lines_; a copy would not be the registered one.
    LogCapture() { previous_ = core_log_set_sink(&LogCapture::collect, this); }
    ~LogCapture() { core_log_set_sink(previous_, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(const std::string& piece) const {
        for (const auto& line : lines_) {
            if (line.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // Stores a copy of the text whatever its level, so captured lines do not depend on the
    // logger's buffer.
    static void collect(LogLevel, const char* line, void* user) {
        static_cast<LogCapture*>(user)->lines_.emplace_back(line);
    }
    LogSink previous_;
    std::vector<std::string> lines_;
};
