// Reading a RIFF wave file (plain PCM, 8 or 16 bits) into its samples. Any
// other or damaged file reads as nothing: a sound file is outside input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct WaveData {
    int channels = 0;
    int sample_rate = 0;
    int bits_per_sample = 0;
    std::string samples; // interleaved, little-endian as stored
};

std::optional<WaveData> read_wave(std::string_view bytes);
