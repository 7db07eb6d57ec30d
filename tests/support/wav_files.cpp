/*
 * Builds audio fixtures on disk: WAV files assembled from a 44-byte header, and MP3 files made by
 * running samples through the encoder. Both WAV writers take their header from wav_header and
 * differ in how the samples follow it: one extends the file, the other appends each sample.
 */
#include "support/wav_files.h"

#include "audio/mp3_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace murmaline::testing {

namespace {

// Low byte first, as RIFF requires on any host: 0x1234 is stored as 34 12. Bits above the low 16
// are dropped.
void put_16(std::string& bytes, uint32_t value)
{
    bytes.push_back(static_cast<char>(value & 0xff));
    bytes.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put_32(std::string& bytes, uint32_t value)
{
    put_16(bytes, value & 0xffff);
    put_16(bytes, value >> 16);
}

std::string wav_header(uint32_t sample_rate, uint16_t channels, uint32_t data_bytes)
{
    uint32_t frame_bytes = 2u * channels;
    std::string header = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put_32(header, 36 + data_bytes);
    header += "WAVEfmt ";
    put_32(header, 16);
    put_16(header, 1);
    put_16(header, channels);
    put_32(header, sample_rate);
    put_32(header, sample_rate * frame_bytes);
    put_16(header, frame_bytes);
    put_16(header, 16);
    header += "data";
    put_32(header, data_bytes);
    return header;
}

}

void write_silent_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, double seconds)
{
    // Rounds to whole frames before scaling: 1.5 s at 44100 Hz mono is 66150 frames, or 132300
    // bytes.
    auto data_bytes = static_cast<uint32_t>(std::llround(seconds * sample_rate)) * 2u * channels;
    std::string header = wav_header(sample_rate, channels, data_bytes);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    // The stream must be closed by now, so that the header is on file before the size changes. The
    // added bytes read as zero.
    std::filesystem::resize_file(path, header.size() + data_bytes);
}

void write_quiet_mp3(std::filesystem::path const& path, double seconds)
{
    auto encoder = audio::Mp3Encoder::create(16000, 1);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(encoder);
    std::vector<int16_t> samples(static_cast<size_t>(16000 * seconds), 1000);
    ASSERT_TRUE((*encoder)->encode(samples));
    auto stream = (*encoder)->finish();
    ASSERT_TRUE(stream);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(stream->bytes.data()), static_cast<std::streamsize>(stream->bytes.size()));
}

void write_pcm16_wav(std::filesystem::path const& path, uint32_t sample_rate, uint16_t channels, std::span<int16_t const> samples)
{
    std::string bytes = wav_header(sample_rate, channels, static_cast<uint32_t>(samples.size() * 2));
    for (int16_t sample : samples)
        put_16(bytes, static_cast<uint16_t>(sample));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}
