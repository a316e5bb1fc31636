// Any bytes as a sound file: the reader never reads outside them, and what
// it returns is whole frames.
#include "platform/wave_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto wave = read_wave(std::string_view(reinterpret_cast<const char*>(data), size));
    if (wave) {
        const size_t frame = static_cast<size_t>(wave->channels * wave->bits_per_sample / 8);
        if (frame == 0 || wave->samples.size() % frame != 0 || wave->samples.size() > size) {
            abort();
        }
    }
    return 0;
}
