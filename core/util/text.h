// Text utilities: heap strings, formatting, splitting, escaping and decimal
// reading. Every returned string is malloc-ed and owned by the caller.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellio {

// Longest text the formatting helpers produce; longer output is refused.
constexpr size_t kTextFormatLimit = 102399;

// A NULL-terminated heap array of heap strings.
using StrList = char**;

char* text_dup(const char* text);
// Copy of the first `length` bytes of `text`, NUL-terminated.
char* text_dup_n(const char* text, size_t length);
// Frees a secret (a password) after overwriting it, so no copy stays in
// freed memory. NULL is fine.
void text_free_secret(void* secret);

// Formatted heap string, or NULL when the output would be longer than
// kTextFormatLimit characters (never truncated) or memory is exhausted.
char* text_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* text_vprintf(const char* format, va_list args);

// 0 when equal ignoring the case of A-Z, non-zero otherwise, -1 with a NULL side.
int text_casecmp(const char* a, const char* b);
// The same over explicit lengths (no NUL needed); true when equal.
bool text_equal_nocase(const char* a, size_t a_length, const char* b);

// Cuts `text` at each `separator`, at most limit-1 cuts (no limit when
// limit <= 0). NULL for a NULL text or an empty/NULL separator.
StrList text_split(const char* text, const char* separator, int limit);
void strlist_free(StrList list);
size_t strlist_count(const StrList list);

// & < > " become entities; NULL for NULL.
char* xml_escape(const char* text);
// The same for an attribute or text being built: "" for NULL.
std::string xml_escaped(const char* text);

// Two upper-case hex digits per byte, no NUL; characters written or -1 when
// the buffer holds fewer than 2 * count characters.
int hex_encode_upper(char* out, size_t out_size, const unsigned char* bytes, size_t count);

// Decimal reading in the manner of atoi: optional blanks, an optional sign,
// then digits up to the first non-digit. Never overflows.
struct DecimalValue {
    int64_t value; // saturated at +-INT64_MAX / INT64_MIN
    bool has_digits;
    bool overflowed; // the digits do not fit into 64 bits
};
DecimalValue read_decimal(const char* text, size_t length);
// The value clamped into int32 (0 when there are no digits).
int32_t read_decimal_int32(const char* text, size_t length);

} // namespace pellio
