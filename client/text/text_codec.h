// Text conversions of the application layer: its texts are UTF-16; files
// are written as UTF-8 and read as UTF-8, or as GB18030 when the bytes are
// not valid UTF-8 (files written on the handset in its Chinese code page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name or mood the service lets a user set, in UTF-8 bytes:
// what the client keeps of a name from outside is cut to it.
inline constexpr size_t kKeptNameBytes = 1024;

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence at `at`, its code point in
// *code; 0 when the bytes there are malformed (overlong, surrogate, cut).
size_t utf8_sequence(std::string_view bytes, size_t at, char32_t* code);
// Decodes file bytes: UTF-8 when valid, GB18030 otherwise.
std::u16string decode_file_text(std::string_view bytes);
// The text cut to at most `max_bytes` of UTF-8, between characters.
std::u16string cut_to_utf8_bytes(std::u16string_view text, size_t max_bytes);
