// Diagnostic log of the core. Lines go to stderr from the level named by
// PELLIO_LOG (debug, info, warn, error, off; default warn) or to a sink that
// the embedding program installs. Never log passwords, digests or keys.
#pragma once

namespace pellio {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

using LogSink = void (*)(LogLevel level, const char* line, void* user);

void core_log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces the sink (NULL restores stderr); returns the previous one.
LogSink core_log_set_sink(LogSink sink, void* user);

} // namespace pellio
