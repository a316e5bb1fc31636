// One log line per refusal (a connection over the limit, a slow reader, a
// wrong password), at most a few per second for each kind: an attacker who
// makes thousands of refusals a second must not also fill the log.
#pragma once

// printf-style; "pellio-service: " goes in front and a newline after.
void log_refusal(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
