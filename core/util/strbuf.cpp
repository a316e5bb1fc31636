/*
 * Builds a string in a heap block that grows to the next sufficient power of two. Every append
 * reserves room, copies the bytes and writes the terminator again; formatted text is rendered into
 * a temporary string first and then takes the same path. strbuf_finish ends the builder's life, so
 * it must be the last call on it.
 */
#include "util/strbuf.h"

#include "util/text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace pellio {

namespace {

size_t power_of_two_at_least(size_t n) {
    size_t capacity = 1;
    while (capacity < n) {
        capacity <<= 1;
    }
    return capacity;
}

bool reserve(StrBuf* buffer, size_t new_length) {
    // Strictly less keeps a byte for the terminator: with capacity 8, length 7 fits, while length
    // 8 asks for 9 bytes and grows to 16.
    if (new_length < buffer->capacity) {
        return true;
    }
    const size_t capacity = power_of_two_at_least(new_length + 1);
    char* text = static_cast<char*>(realloc(buffer->text, capacity));
    // A failed realloc leaves the old block valid, so the builder's fields change only after this
    // check.
    if (text == nullptr) {
        return false;
    }
    buffer->text = text;
    buffer->capacity = capacity;
    return true;
}

} // namespace

StrBuf* strbuf_new(const char* text) {
    const size_t length = text != nullptr ? strlen(text) : 0;
    auto* buffer = static_cast<StrBuf*>(malloc(sizeof(StrBuf)));
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->capacity = power_of_two_at_least(length + 3);
    buffer->text = static_cast<char*>(malloc(buffer->capacity));
    if (buffer->text == nullptr) {
        free(buffer);
        return nullptr;
    }
    if (length > 0) {
        memcpy(buffer->text, text, length);
    }
    buffer->text[length] = '\0';
    buffer->length = length;
    return buffer;
}

int strbuf_append(StrBuf* buffer, const char* bytes, size_t length) {
    if (buffer == nullptr || (bytes == nullptr && length > 0)) {
        return 0;
    }
    // Growing may move the text, so `bytes` must not point into this builder's own buffer.
    if (!reserve(buffer, buffer->length + length)) {
        return 0;
    }
    if (length > 0) {
        memcpy(buffer->text + buffer->length, bytes, length);
    }
    buffer->length += length;
    buffer->text[buffer->length] = '\0';
    return 1;
}

int strbuf_append_printf(StrBuf* buffer, const char* format, ...) {
    if (buffer == nullptr) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    char* piece = text_vprintf(format, args);
    va_end(args);
    if (piece == nullptr) {
        return 0;
    }
    const int appended = strbuf_append(buffer, piece, strlen(piece));
    free(piece);
    return appended;
}

char* strbuf_finish(StrBuf* buffer, int discard) {
    if (buffer == nullptr) {
        return nullptr;
    }
    char* text = buffer->text;
    free(buffer);
    if (discard == 1) {
        free(text);
        return nullptr;
    }
    return text;
}

} // namespace pellio
