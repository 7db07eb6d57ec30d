#pragma once

// The encoder of one recording, Ogg/Opus or MP3, fed with the mono stream.
// With two target channels the mono signal goes into both.

#include "audio/audio_error.h"
#include "audio/audio_format.h"
#include "audio/mp3_encoder.h"
#include "audio/ogg_opus_writer.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace murmaline::audio {

class StreamEncoder {
public:
    // `channels` is the target channel count, 1 or 2.
    static std::expected<StreamEncoder, AudioError> create(AudioFormat format, uint32_t rate, uint16_t channels);

    std::expected<void, AudioError> push_mono(std::span<int16_t const> samples);
    std::expected<EncodedStream, AudioError> finish();

    AudioFormat format() const { return m_format; }

private:
    StreamEncoder(AudioFormat format, uint16_t channels, std::unique_ptr<OggOpusWriter> ogg, std::unique_ptr<Mp3Encoder> mp3);

    AudioFormat m_format;
    uint16_t m_channels;
    std::unique_ptr<OggOpusWriter> m_ogg;
    std::unique_ptr<Mp3Encoder> m_mp3;
    std::vector<int16_t> m_interleaved;
};

}
