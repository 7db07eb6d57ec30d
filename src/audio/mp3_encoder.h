#pragma once

// Encodes 16-bit samples as MP3 through LAME: 24 kbit/s, quality 5.

#include "audio/audio_error.h"
#include "audio/ogg_opus_writer.h"

#include <lame/lame.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace murmaline::audio {

class Mp3Encoder {
public:
    static constexpr int bitrate_kbps = 24;
    static constexpr int quality = 5;

    // `channels` is clamped to 1..2 (0 counting as 1).
    static std::expected<std::unique_ptr<Mp3Encoder>, AudioError> create(uint32_t rate, uint16_t channels);

    // One channel: the samples as they are. Two: interleaved left/right.
    std::expected<void, AudioError> encode(std::span<int16_t const> samples);
    std::expected<EncodedStream, AudioError> finish();

    uint16_t channels() const { return m_channels; }

private:
    struct LameDeleter {
        void operator()(lame_global_flags* flags) const { lame_close(flags); }
    };
    using LameHandle = std::unique_ptr<lame_global_flags, LameDeleter>;

    Mp3Encoder(LameHandle lame, uint16_t channels);

    LameHandle m_lame;
    uint16_t m_channels;
    std::vector<uint8_t> m_output;
    uint64_t m_sample_count = 0;
};

// The texts of LAME's failure codes.
std::string lame_init_error_text(int code);
std::string lame_encode_error_text(int code);

}
