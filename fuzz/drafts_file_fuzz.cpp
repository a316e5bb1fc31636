// Arbitrary bytes as a drafts file: it reads whole or not at all (then it is
// set aside), and a draft written afterwards reads back as it was.
#include "settings/drafts.h"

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
        ("pellio-drafts-fuzz-" + std::to_string(getpid()) + ".drafts");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = scratch_file();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::u16string written(reinterpret_cast<const char16_t*>(data), size / 2);
    {
        client::Drafts drafts(file);
        drafts.set(42, client::DraftMode::Sms, written);
    }
    const client::Drafts again(file);
    if (again.get(42, client::DraftMode::Sms) != written) {
        abort(); // a draft just written must read back, byte for byte
    }
    return 0;
}
