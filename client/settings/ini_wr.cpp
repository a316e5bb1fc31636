#include "settings/ini_wr.h"

#include "settings/private_files.h"
#include "text/text_codec.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t kLineLimit = 259;    // characters of a line taken into account
constexpr size_t kWrittenLimit = 255; // characters of a written key line or header
constexpr size_t kIntBuffer = 80;

struct Line {
    std::u16string_view text; // the whole line, without its end
    bool terminated;          // followed by a line end
};

// Splits the text into lines: a line ends at CR, LF, NUL or the end; one CR
// and then one LF after it are taken as the line's end.
std::vector<Line> split_lines(const std::u16string& text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n' &&
               text[end] != u'\0') {
            ++end;
        }
        Line line{std::u16string_view(text).substr(at, end - at), end < text.size()};
        if (end < text.size() && text[end] == u'\0') {
            ++end; // a stray NUL ends the line and is dropped
        } else {
            if (end < text.size() && text[end] == u'\r') {
                ++end;
            }
            if (end < text.size() && text[end] == u'\n') {
                ++end;
            }
        }
        lines.push_back(line);
        at = end;
    }
    return lines;
}

// A final line of one or two characters without a line end is not a line.
bool counts_for_lookup(const Line& line) {
    return line.terminated || line.text.size() > 2;
}

char16_t lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool equal_nocase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::u16string_view limited(std::u16string_view line) {
    return line.substr(0, kLineLimit);
}

bool is_blank_or_comment(std::u16string_view line) {
    return line.empty() || line[0] == u';';
}

bool is_header(std::u16string_view line) {
    return !line.empty() && line[0] == u'[';
}

bool is_section(std::u16string_view line, std::u16string_view section) {
    line = limited(line);
    return line.size() == section.size() + 2 && line.front() == u'[' && line.back() == u']' &&
           equal_nocase(line.substr(1, section.size()), section);
}

bool is_white(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

// A key line for `key`: it has "=" after a non-blank start and begins with the key.
bool is_key_line(std::u16string_view line, std::u16string_view key) {
    line = limited(line);
    const size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos || key.empty()) {
        return false;
    }
    bool has_name = false;
    for (size_t i = 0; i < equals; ++i) {
        has_name = has_name || !is_white(line[i]);
    }
    return has_name && line.size() >= key.size() && equal_nocase(line.substr(0, key.size()), key);
}

std::u16string value_of(std::u16string_view line) {
    line = limited(line);
    std::u16string_view value = line.substr(line.find(u'=') + 1);
    while (!value.empty() && is_white(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && is_white(value.back())) {
        value.remove_suffix(1);
    }
    if (!value.empty() && value.front() == u'"') {
        value.remove_prefix(1);
        if (!value.empty() && value.back() == u'"') {
            value.remove_suffix(1);
        }
    }
    return std::u16string(value);
}

bool stays_one_line(std::u16string_view text) {
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

} // namespace

int IniWR::ReadIniFile(const std::filesystem::path& file) {
    text_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return 0;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.erase(0, 2);
    }
    text_ = decode_file_text(bytes);
    return static_cast<int>(text_.size());
}

int IniWR::GetString(std::u16string_view section, std::u16string_view key, std::u16string* out,
                     size_t buffer_size, const std::filesystem::path& file) {
    out->clear();
    if (ReadIniFile(file) == 0 || buffer_size == 0) {
        return 0;
    }
    bool inside = false;
    for (const Line& line : split_lines(text_)) {
        if (!counts_for_lookup(line)) {
            continue;
        }
        if (!inside) {
            inside = is_section(line.text, section);
            continue;
        }
        if (is_header(line.text)) {
            return 0;
        }
        if (!is_blank_or_comment(line.text) && is_key_line(line.text, key)) {
            *out = value_of(line.text).substr(0, buffer_size - 1);
            return static_cast<int>(out->size());
        }
    }
    return 0;
}

int IniWR::GetInt(std::u16string_view section, std::u16string_view key, int fallback,
                  const std::filesystem::path& file) {
    std::u16string value;
    const int found = GetString(section, key, &value, kIntBuffer, file);
    text_.clear();
    text_.shrink_to_fit();
    if (found == 0) {
        return fallback;
    }
    const std::string digits = utf16_to_utf8(value);
    return static_cast<int>(strtol(digits.c_str(), nullptr, 10));
}

namespace {

bool writable(const IniUpdate& update) {
    return stays_one_line(update.section) && stays_one_line(update.key) &&
           stays_one_line(update.value) && !update.key.empty() &&
           update.key.find(u'=') == std::u16string::npos &&
           update.key.size() + 1 + update.value.size() <= kWrittenLimit &&
           update.section.size() + 2 <= kWrittenLimit;
}

// The text with the key set: replaced where it is, else last in its
// section, else in a new section at the end.
std::u16string with_update(const std::u16string& text, const IniUpdate& update) {
    const std::u16string key_line = update.key + u"=" + update.value;
    std::u16string result;
    const auto emit = [&result](std::u16string_view line) {
        result.append(line);
        result.append(u"\r\n");
    };
    enum class Where { Before, Inside, Done } where = Where::Before;
    for (const Line& line : split_lines(text)) {
        // A short unterminated last line is no line: it is not copied either.
        if (!counts_for_lookup(line)) {
            continue;
        }
        if (where == Where::Inside && is_header(line.text)) {
            emit(key_line); // the section ends without the key: it goes last in it
            where = Where::Done;
        } else if (where == Where::Inside && !is_blank_or_comment(line.text) &&
                   is_key_line(line.text, update.key)) {
            emit(key_line);
            where = Where::Done;
            continue;
        }
        emit(line.text);
        if (where == Where::Before && is_section(line.text, update.section)) {
            where = Where::Inside;
        }
    }
    if (where == Where::Inside) {
        emit(key_line);
    } else if (where == Where::Before) {
        emit(u"[" + update.section + u"]");
        emit(key_line);
    }
    return result;
}

} // namespace

int IniWR::WriteString(std::u16string_view section, std::u16string_view key,
                       std::u16string_view value, const std::filesystem::path& file) {
    return WriteValues(
        {IniUpdate{std::u16string(section), std::u16string(key), std::u16string(value)}}, file);
}

int IniWR::WriteValues(const std::vector<IniUpdate>& updates, const std::filesystem::path& file) {
    for (const IniUpdate& update : updates) {
        if (!writable(update)) {
            return 0;
        }
    }
    // A missing file counts as empty; one that exists but cannot be read is
    // left alone rather than replaced by what little we know.
    std::error_code error;
    if (ReadIniFile(file) == 0 && std::filesystem::exists(file, error) &&
        !std::ifstream(file, std::ios::binary)) {
        return 0;
    }
    std::u16string text = std::move(text_);
    for (const IniUpdate& update : updates) {
        text = with_update(text, update);
    }
    text_.clear();
    return replace_private_file(file, utf16_to_utf8(text)) ? 1 : 0;
}

int IniWR::WriteInt(std::u16string_view section, std::u16string_view key, int value,
                    const std::filesystem::path& file) {
    const std::string text = std::to_string(value);
    return WriteString(section, key, std::u16string(text.begin(), text.end()), file);
}

std::u16string ini_value(std::u16string_view section, std::u16string_view key,
                         const std::filesystem::path& file) {
    std::u16string value;
    IniWR().GetString(section, key, &value, IniWR::kValueBuffer, file);
    return value;
}
