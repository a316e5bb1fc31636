// Arbitrary bytes as an INI file: lookups, then a rewrite and a lookup of
// what was written, which must read back.
#include "settings/ini_wr.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path scratch_file() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("pellio-ini-fuzz-" + std::to_string(getpid()) + ".ini");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::filesystem::path file = scratch_file();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    IniWR ini;
    std::u16string value;
    static const char16_t* const sections[] = {u"OPTION", u"13912345678", u"A"};
    static const char16_t* const keys[] = {u"Sound", u"Network", u"PellioID", u"X"};
    const char16_t* section = sections[data[0] % 3];
    const char16_t* key = keys[(data[0] >> 2) % 4];
    ini.GetString(section, key, &value, IniWR::kValueBuffer, file);
    ini.GetInt(section, key, 5, file);
    const std::u16string written =
        u"v" + std::u16string(1, static_cast<char16_t>(u'a' + data[0] % 26));
    if (ini.WriteString(section, key, written, file) == 1) {
        ini.GetString(section, key, &value, IniWR::kValueBuffer, file);
        if (value != written) {
            abort(); // a value just written must read back
        }
    }
    return 0;
}
