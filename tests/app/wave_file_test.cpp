/*
 * Builds small wave files in memory and checks what read_wave makes of them. Little-endian numbers
 * go into chunks, and chunks into a RIFF container, so a test can bend one field at a time. A good
 * file must give back its format and samples, a damaged one no value at all.
 */
#include "platform/wave_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Puts the lowest byte first: le(16, 4) gives the bytes 10 00 00 00 in hex.
std::string le(uint32_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
}

// A frame holds one sample per channel: 1 channel of 16 bits makes 2 bytes, so 22050 frames a
// second need 44100 bytes.
std::string format_chunk(int format, int channels, int rate, int bits) {
    const int frame = channels * bits / 8;
    return "fmt " + le(16, 4) + le(format, 2) + le(channels, 2) + le(rate, 4) +
           le(rate * frame, 4) + le(frame, 2) + le(bits, 2);
}

// The size counts the WAVE tag and the chunks, but not the 8 bytes up to its own end.
std::string riff(const std::string& chunks) {
    return "RIFF" + le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

} // namespace

TEST(WaveFile, ReadsPcmSkippingOtherChunks) {
    const std::string samples = "\x01\x02\x03\x04";
    // A chunk of 3 bytes needs a pad byte to end on an even offset. It is built by count because
    // appending the literal "\0" would add nothing.
    const std::string file = riff("LIST" + le(3, 4) + "abc" + std::string(1, '\0') +
                                  format_chunk(1, 1, 22050, 16) + "data" + le(4, 4) + samples);
    const auto wave = read_wave(file);
    ASSERT_TRUE(wave.has_value());
    EXPECT_EQ(wave->channels, 1);
    EXPECT_EQ(wave->sample_rate, 22050);
    EXPECT_EQ(wave->bits_per_sample, 16);
    EXPECT_EQ(wave->samples, samples);
}

TEST(WaveFile, ADataSizeBeyondTheFileIsCutToWholeFrames) {
    // Of the 9 bytes that follow the data header, two frames fit and the ninth byte is dropped.
    const auto wave =
        read_wave(riff(format_chunk(1, 2, 8000, 16) + "data" + le(0xffffffff, 4) + "123456789"));
    ASSERT_TRUE(wave.has_value());
    EXPECT_EQ(wave->samples, "12345678"); // whole 4-byte frames only
}

TEST(WaveFile, DamagedOrUnsupportedFilesReadAsNothing) {
    const std::string data = "data" + le(2, 4) + "ab";
    const std::string cases[] = {
        "",
        "RIFF",
        riff(""),
        "RIFX" + riff(format_chunk(1, 1, 8000, 8) + data).substr(4),
        riff(data),                                  // samples before any format
        riff(format_chunk(3, 1, 8000, 32) + data),   // floating point
        riff(format_chunk(1, 1, 8000, 24) + data),   // 24 bits
        riff(format_chunk(1, 0, 8000, 16) + data),   // no channels
        riff(format_chunk(1, 1, 0, 16) + data),      // no rate
        riff("fmt " + le(8, 4) + "12345678" + data), // format cut short
        riff("junk" + le(0xfffffff0, 4) + "x"),      // a chunk past the end
        riff("junk" + le(1, 4) + "x"),               // an odd chunk whose pad byte is missing
        riff(format_chunk(1, 1, 8000, 16)),          // no data chunk
    };
    // PrintToString escapes unprintable bytes, so the failing case can be recognised in the
    // output.
    for (const std::string& file : cases) {
        EXPECT_FALSE(read_wave(file).has_value()) << testing::PrintToString(file);
    }
}

TEST(WaveFile, TheEmbeddedChimesAreReadable) {
    for (const char* name : {"168.wav", "176.wav"}) {
        std::ifstream in(std::string(PELLIO_SOURCE_DIR "/app/resources/sounds/") + name,
                         std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const auto wave = read_wave(bytes.str());
        ASSERT_TRUE(wave.has_value()) << name;
        EXPECT_GT(wave->samples.size(), 10000u) << name;
    }
}
