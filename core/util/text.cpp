/*
 * Turns C strings into new heap strings, arrays and numbers. Output is measured before it is
 * allocated: formatting uses the length vsnprintf reports, while splitting and escaping run a
 * counting pass and then a writing pass, and both passes must follow the same rules. Functions
 * returning heap memory give NULL when an allocation fails, after releasing what they had built.
 * No mutable state is shared between calls.
 */
#include "util/text.h"

#include <openssl/crypto.h>

#include "util/log.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pellio {

namespace {

// Most formatted texts are short header lines: try a stack buffer first and
// fall back to an exact heap allocation only for long output.
constexpr size_t kStackFormatSize = 512;

// Separator count limit when the caller passes no limit.
constexpr int kMaxSplitParts = 102400;

// Ignores the C locale, so results are the same everywhere and the bytes of UTF-8 sequences pass
// through unchanged.
char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

} // namespace

char* text_dup(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    return text_dup_n(text, strlen(text));
}

char* text_dup_n(const char* text, size_t length) {
    if (text == nullptr) {
        return nullptr;
    }
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    // The copy does not stop at a NUL, so the caller must guarantee `length` readable bytes.
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* text_vprintf(const char* format, va_list args) {
    if (format == nullptr) {
        return nullptr;
    }
    char stack[kStackFormatSize];
    va_list again;
    // The first vsnprintf uses up `args`, so a second pass needs a copy taken beforehand.
    va_copy(again, args);
    const int needed = vsnprintf(stack, sizeof stack, format, args);
    if (needed < 0 || static_cast<size_t>(needed) > kTextFormatLimit) {
        va_end(again);
        core_log(LogLevel::Warn, "formatted text longer than %zu characters refused",
                 kTextFormatLimit);
        return nullptr;
    }
    char* result = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
    if (result != nullptr) {
        // `needed` leaves out the terminator: 511 characters fit the 512-byte stack buffer whole,
        // while 512 were cut short there and must be formatted again.
        if (static_cast<size_t>(needed) < sizeof stack) {
            memcpy(result, stack, static_cast<size_t>(needed) + 1);
        } else {
            vsnprintf(result, static_cast<size_t>(needed) + 1, format, again);
        }
    }
    va_end(again);
    return result;
}

char* text_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* result = text_vprintf(format, args);
    va_end(args);
    return result;
}

int text_casecmp(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return -1;
    }
    for (;; ++a, ++b) {
        const char ca = lower_ascii(*a);
        const char cb = lower_ascii(*b);
        if (ca != cb) {
            // Compared as unsigned, so bytes above 0x7F sort after ASCII whether or not plain char
            // is signed.
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        }
        if (ca == '\0') {
            return 0;
        }
    }
}

bool text_equal_nocase(const char* a, size_t a_length, const char* b) {
    for (size_t i = 0; i < a_length; ++i) {
        // The test for the end of `b` comes first: without it, a NUL inside `a` would match the
        // terminator and the loop would read past `b`.
        if (b[i] == '\0' || lower_ascii(a[i]) != lower_ascii(b[i])) {
            return false;
        }
    }
    // Rejects a longer `b`: "ab" with length 2 matches "abc" up to here and fails on the 'c'.
    return b[a_length] == '\0';
}

StrList text_split(const char* text, const char* separator, int limit) {
    if (text == nullptr || separator == nullptr || separator[0] == '\0') {
        return nullptr;
    }
    const int max_parts = limit <= 0 ? kMaxSplitParts : limit;
    const size_t separator_length = strlen(separator);

    // First pass counts the parts so that the array is allocated once.
    size_t parts = 0;
    // An empty text gives an empty array, not NULL. A trailing separator does count: "a," has two
    // parts, the second empty.
    if (text[0] != '\0') {
        parts = 1;
        for (const char* at = text; static_cast<int>(parts) < max_parts;) {
            const char* found = strstr(at, separator);
            if (found == nullptr) {
                break;
            }
            ++parts;
            at = found + separator_length;
        }
    }

    // Zero-filled with one extra slot, so the array is NULL-terminated at every moment and
    // strlist_free can release a half-filled one.
    StrList list = static_cast<StrList>(calloc(parts + 1, sizeof(char*)));
    if (list == nullptr) {
        return nullptr;
    }
    const char* at = text;
    for (size_t i = 0; i < parts; ++i) {
        // The last part takes the rest, separators included: "a,b,c" with limit 2 gives "a" and
        // "b,c".
        const char* found = (i + 1 < parts) ? strstr(at, separator) : nullptr;
        const size_t length = found != nullptr ? static_cast<size_t>(found - at) : strlen(at);
        list[i] = text_dup_n(at, length);
        if (list[i] == nullptr) {
            strlist_free(list);
            return nullptr;
        }
        at += length + separator_length;
    }
    return list;
}

void strlist_free(StrList list) {
    if (list == nullptr) {
        return;
    }
    for (char** entry = list; *entry != nullptr; ++entry) {
        free(*entry);
    }
    free(list);
}

size_t strlist_count(const StrList list) {
    size_t count = 0;
    while (list != nullptr && list[count] != nullptr) {
        ++count;
    }
    return count;
}

char* xml_escape(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    // These lengths must match the entities written below, or the second pass overruns the block.
    // For a<b the count is 1 + 4 + 1 = 6, plus the terminator.
    size_t length = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '&':
            length += 5;
            break;
        case '<':
        case '>':
            length += 4;
            break;
        case '"':
            length += 6;
            break;
        default:
            length += 1;
            break;
        }
    }
    char* result = static_cast<char*>(malloc(length + 1));
    if (result == nullptr) {
        return nullptr;
    }
    char* out = result;
    for (const char* c = text; *c != '\0'; ++c) {
        const char* entity = nullptr;
        switch (*c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            *out++ = *c;
            continue;
        }
        const size_t entity_length = strlen(entity);
        memcpy(out, entity, entity_length);
        out += entity_length;
    }
    *out = '\0';
    return result;
}

std::string xml_escaped(const char* text) {
    char* escaped = xml_escape(text != nullptr ? text : "");
    // Exhausted memory also gives "", so callers cannot tell it from an empty text.
    std::string result = escaped != nullptr ? escaped : "";
    free(escaped);
    return result;
}

int hex_encode_upper(char* out, size_t out_size, const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    // Dividing the limits avoids an overflow in 2 * count, and the INT_MAX bound keeps the result
    // within int.
    if (out == nullptr || count > out_size / 2 || count > INT_MAX / 2) {
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return static_cast<int>(2 * count);
}

DecimalValue read_decimal(const char* text, size_t length) {
    DecimalValue result{0, false, false};
    if (text == nullptr) {
        return result;
    }
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tells "0" from "abc", which both give the value 0.
        result.has_digits = true;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Checked before multiplying, so nothing wraps. After 922337203685477580 a 7 still fits
        // and gives INT64_MAX, but for an 8 the bound drops to 922337203685477579 and the value
        // saturates; further digits then keep it there.
        if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
            result.overflowed = true;
            magnitude = static_cast<uint64_t>(INT64_MAX);
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The magnitude never exceeds INT64_MAX, so the negation cannot overflow.
    result.value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return result;
}

int32_t read_decimal_int32(const char* text, size_t length) {
    // The overflow flag can be ignored: a saturated value lies outside int32 and is clamped below
    // with its sign kept.
    const int64_t value = read_decimal(text, length).value;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

void text_free_secret(void* secret) {
    if (secret != nullptr) {
        // A plain memset before free may be optimized away, OPENSSL_cleanse is not. The length
        // comes from strlen, so the secret must be NUL-terminated and is wiped up to its first
        // NUL.
        OPENSSL_cleanse(secret, strlen(static_cast<char*>(secret)));
        free(secret);
    }
}

} // namespace pellio
