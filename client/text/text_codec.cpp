/*
 * Converts between UTF-8 and UTF-16 and reads file bytes that may be GB18030. utf8_sequence is the
 * one strict UTF-8 reader: both the validity check and the UTF-8 to UTF-16 conversion step through
 * it, so they agree on what is malformed. Damaged input never fails a conversion; it leaves U+FFFD
 * in the text. No state is shared between calls.
 */
#include "text/text_codec.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

// Reads only the one sequence at `at`, which must be below bytes.size(). For E4 B8 AD the lead
// gives 4 and length 3, then 0x138, then 0x4E2D. *code is written only on success, so after a 0 it
// still holds an earlier value.
size_t utf8_sequence(std::string_view bytes, size_t at, char32_t* code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (0x80-0xBF) in lead position, or 0xF8-0xFF, begins no sequence.
        return 0;
    }
    if (at + length > bytes.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The bit pattern alone admits too much: C0 AF would yield 0x2F, which is below the two-byte
    // minimum 0x80, and an F4-F7 lead can pass 0x10FFFF.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

namespace {

// U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
void append_utf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

std::u16string gb18030_to_utf16(std::string_view bytes) {
    iconv_t converter = iconv_open("UTF-16LE", "GB18030");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return utf8_to_utf16(bytes); // best effort: malformed bytes become U+FFFD
    }
    // Four bytes of output for each input byte is more than enough: one byte yields at most one
    // UTF-16 unit, and a four-byte character at most two.
    std::vector<char> out(bytes.size() * 4 + 4);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* at = out.data();
    size_t out_left = out.size();
    while (in_left > 0) {
        // On an error iconv leaves `in` at the sequence it could not read, so the loop steps over
        // one byte and resumes there, keeping what was already converted.
        if (iconv(converter, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                break;
            }
            // A byte that is not GB18030 either: replace it and go on.
            ++in;
            --in_left;
            if (out_left >= 2) {
                *at++ = static_cast<char>(0xFD);
                *at++ = static_cast<char>(0xFF);
                out_left -= 2;
            }
        }
    }
    iconv_close(converter);
    std::u16string text;
    for (char* c = out.data(); c + 1 < at; c += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c[0]) |
                                             (static_cast<unsigned char>(c[1]) << 8)));
    }
    return text;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    char32_t code = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8_sequence(bytes, at, &code);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    char32_t code = 0;
    for (size_t at = 0; at < utf8.size();) {
        const size_t length = utf8_sequence(utf8, at, &code);
        if (length == 0) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so a cut E4 B8 at the end becomes two U+FFFD, and a good
            // character right after a bad byte is still read.
            ++at;
            continue;
        }
        append_utf16(out, code);
        at += length;
    }
    return out;
}

std::u16string cut_to_utf8_bytes(std::u16string_view text, size_t max_bytes) {
    size_t bytes = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        // These lengths must match what utf16_to_utf8 writes: a lone surrogate counts 3 because it
        // goes out as U+FFFD. With a limit of 4, a two-byte character followed by a three-byte one
        // keeps just the first.
        const size_t length = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + length > max_bytes) {
            break;
        }
        bytes += length;
        i += pair ? 2 : 1;
    }
    return std::u16string(text.substr(0, i));
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i consumes the
            // second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD; // a lone surrogate
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::u16string decode_file_text(std::string_view bytes) {
    // The choice is made for the whole file: a single malformed byte sends all of it through
    // GB18030.
    return is_valid_utf8(bytes) ? utf8_to_utf16(bytes) : gb18030_to_utf16(bytes);
}
