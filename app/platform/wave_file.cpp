/*
 * Walks the chunks of a RIFF file from offset 12, takes the format from "fmt " and returns at the
 * first "data" chunk. The format must come before the data, and a file that ends without data
 * gives nothing.
 */
#include "platform/wave_file.h"

#include <cstdint>

namespace {

// Builds the number from its lowest byte up: 44 AC gives 0x44 | 0xAC << 8 = 44100. The caller must
// have checked that at + width lies within the bytes, and width may be 4 at most.
uint32_t little_endian(std::string_view bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

constexpr uint16_t kPcm = 1;
constexpr size_t kChunkHeader = 8;
constexpr size_t kFormatSize = 16;

} // namespace

std::optional<WaveData> read_wave(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        return std::nullopt;
    }
    WaveData wave;
    bool have_format = false;
    size_t at = 12;
    // The padding byte can carry `at` one past the end when an odd chunk closes the file; the
    // first test keeps the subtraction from wrapping round.
    while (at <= bytes.size() && bytes.size() - at >= kChunkHeader) {
        const std::string_view id = bytes.substr(at, 4);
        const size_t size = little_endian(bytes, at + 4, 4);
        const size_t body = at + kChunkHeader;
        // A chunk longer than what is left is cut to the file (many writers
        // leave the data size wrong); only the data chunk may be cut.
        const size_t available = std::min(size, bytes.size() - body);
        if (id == "fmt ") {
            if (available < kFormatSize || little_endian(bytes, body, 2) != kPcm) {
                return std::nullopt;
            }
            wave.channels = static_cast<int>(little_endian(bytes, body + 2, 2));
            wave.sample_rate = static_cast<int>(little_endian(bytes, body + 4, 4));
            wave.bits_per_sample = static_cast<int>(little_endian(bytes, body + 14, 2));
            have_format = true;
        } else if (id == "data") {
            const bool usable = have_format && (wave.channels == 1 || wave.channels == 2) &&
                                wave.sample_rate >= 1000 && wave.sample_rate <= 192000 &&
                                (wave.bits_per_sample == 8 || wave.bits_per_sample == 16);
            if (!usable) {
                return std::nullopt;
            }
            // Bytes of one sample for all channels: 16-bit stereo gives 2 * 16 / 8 = 4. A cut tail
            // is dropped, so 10 available bytes yield 8.
            const size_t frame = static_cast<size_t>(wave.channels * wave.bits_per_sample / 8);
            wave.samples.assign(bytes.substr(body, available - available % frame));
            return wave;
        }
        if (size > bytes.size() - body) {
            return std::nullopt;
        }
        at = body + size + (size % 2); // chunks are padded to even sizes
    }
    return std::nullopt;
}
