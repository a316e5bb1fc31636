// Reader and writer of the INI settings files. Every lookup reads the file
// again and every update rewrites it whole, through a temporary file beside
// it that is flushed and renamed over it: a crash or a full disk never
// leaves a half-written file. Files are written as UTF-8 with CR LF; on
// reading, text that is not UTF-8 is taken as GB18030 and a leading FF FE
// is skipped. Used from one thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One value to write: section, key, value.
struct IniUpdate {
    std::u16string section;
    std::u16string key;
    std::u16string value;
};

class IniWR {
public:
    // Characters read into the shared text, 0 on any failure.
    int ReadIniFile(const std::filesystem::path& file);
    // Characters copied into *out (at most buffer_size - 1); 0 when the file,
    // section or key is missing or the value is empty.
    int GetString(std::u16string_view section, std::u16string_view key, std::u16string* out,
                  size_t buffer_size, const std::filesystem::path& file);
    // The value read as a decimal integer, or `fallback` when there is none.
    int GetInt(std::u16string_view section, std::u16string_view key, int fallback,
               const std::filesystem::path& file);
    // 1 when written; 0 when the file could not be rewritten (it is then
    // unchanged) or when a text would not stay one line (CR, LF, NUL; "=" in
    // a key) or exceed 255 characters.
    int WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                    const std::filesystem::path& file);
    int WriteInt(std::u16string_view section, std::u16string_view key, int value,
                 const std::filesystem::path& file);
    // Several values in one rewrite, in order; 1 when written, 0 (file
    // unchanged) when any of them could not be written.
    int WriteValues(const std::vector<IniUpdate>& updates, const std::filesystem::path& file);

    // The buffer size every lookup of this application uses.
    static constexpr size_t kValueBuffer = 260;

private:
    std::u16string text_;
};

// One value with the application's buffer size; empty when absent.
std::u16string ini_value(std::u16string_view section, std::u16string_view key,
                         const std::filesystem::path& file);
