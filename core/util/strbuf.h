// Growable string builder. The text is always NUL-terminated and the
// capacity is always a power of two larger than the length.
#pragma once

#include <cstddef>

namespace pellio {

struct StrBuf {
    char* text;
    size_t length;
    size_t capacity;
};

// New builder holding a copy of `text` (empty for NULL); NULL when memory is exhausted.
StrBuf* strbuf_new(const char* text);
// Appends formatted text; 1 on success, 0 (builder unchanged) when the output
// would exceed the formatting limit or memory is exhausted.
int strbuf_append_printf(StrBuf* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Appends `length` bytes; 1 on success, 0 when memory is exhausted.
int strbuf_append(StrBuf* buffer, const char* bytes, size_t length);
// Frees the builder; returns its text (now the caller's) unless `discard` is 1.
char* strbuf_finish(StrBuf* buffer, int discard);

} // namespace pellio
