/*
 * Walks the bytes one UTF-8 sequence at a time and copies each through, except those that are
 * malformed or that a terminal would act on, which are written as visible escapes.
 */
#include "text/terminal_text.h"

#include "text/text_codec.h"

#include <cstdio>

namespace {

// Code points a terminal would obey or that turn the text around.
bool must_escape(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

} // namespace

std::string terminal_safe(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const size_t length = utf8_sequence(text, at, &code);
        char escaped[16];
        if (length == 0) {
            snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[at]));
            shown += escaped;
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // recognised.
            ++at;
            continue;
        }
        if (must_escape(code)) {
            snprintf(escaped, sizeof escaped, code < 0x100 ? "\\x%02x" : "\\u%04x",
                     static_cast<unsigned>(code));
            shown += escaped;
        } else {
            shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}
