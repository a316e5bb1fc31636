/*
 * Encodes bytes as Base64 into a malloc'd, NUL-terminated string that the caller frees, turning up
 * to three bytes into four characters per round.
 */
#include "util/base64.h"

#include <cstdlib>
#include <cstring>

namespace pellio {

char* base64_encode(const unsigned char* bytes, size_t count, size_t* length) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (bytes == nullptr) {
        return nullptr;
    }
    // A zero count means "measure the text", so the bytes must then end in a NUL.
    if (count == 0) {
        count = strlen(reinterpret_cast<const char*>(bytes));
    }
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, the last two of them
    // fill.
    const size_t out_length = (count + 2) / 3 * 4;
    char* out = static_cast<char*>(malloc(out_length + 1));
    if (out == nullptr) {
        return nullptr;
    }
    char* at = out;
    for (size_t i = 0; i < count; i += 3) {
        const size_t left = count - i;
        const unsigned group = (unsigned{bytes[i]} << 16) |
                               (left > 1 ? unsigned{bytes[i + 1]} << 8 : 0u) |
                               (left > 2 ? unsigned{bytes[i + 2]} : 0u);
        *at++ = alphabet[(group >> 18) & 63];
        *at++ = alphabet[(group >> 12) & 63];
        *at++ = left > 1 ? alphabet[(group >> 6) & 63] : '=';
        *at++ = left > 2 ? alphabet[group & 63] : '=';
    }
    *at = '\0';
    if (length != nullptr) {
        *length = out_length;
    }
    return out;
}

} // namespace pellio
