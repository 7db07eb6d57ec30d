#pragma once

// Independent readers of the encoded recordings: libogg for the Ogg pages
// and packets, libopusfile for the Opus stream, libmpg123 for MP3.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace murmaline::testing {

struct OggPage {
    bool continued = false;
    bool beginning = false;
    bool end = false;
    int64_t granule = 0;
    uint32_t serial = 0;
    long sequence = 0;
    int packets_ending = 0;
};

struct OggInspection {
    // Every byte belonged to a page with a valid checksum.
    bool valid = false;
    std::string error;
    std::vector<OggPage> pages;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int64_t> packet_granules;
};

OggInspection inspect_ogg(std::span<uint8_t const> bytes);

struct OpusDecoding {
    bool opened = false;
    int error = 0;
    int channels = 0;
    uint32_t input_rate = 0;
    uint32_t pre_skip = 0;
    // Samples per channel at 48 kHz after pre-skip and end trimming.
    int64_t pcm_total = 0;
    // Decoded samples (interleaved, 48 kHz).
    std::vector<float> pcm;
};

OpusDecoding decode_ogg_opus(std::span<uint8_t const> bytes);

struct Mp3Decoding {
    bool ok = false;
    std::string error;
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> pcm;
};

Mp3Decoding decode_mp3(std::span<uint8_t const> bytes);

}
