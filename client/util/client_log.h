// The client layer's log: one line per call, to standard error unless a
// sink is installed (tests capture it). Never given a secret.
#pragma once

#include <functional>
#include <string>

void client_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty function restores standard error. Returns the old one.
using ClientLogSink = std::function<void(const std::string& line)>;
ClientLogSink client_log_set_sink(ClientLogSink sink);
