#pragma once

// Encodes 16-bit samples as Opus (RFC 6716) in an Ogg stream (RFC 7845):
// identification and comment headers, then 20 ms packets, the newest one
// held back so that the last packet can carry the end-of-stream flag and the
// granule position that trims the padding.

#include "audio/audio_error.h"
#include "audio/ogg_page_writer.h"

#include <opus/opus.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace murmaline::audio {

struct EncodedStream {
    std::vector<uint8_t> bytes;
    // Samples per channel that were pushed, padding excluded.
    uint64_t sample_count = 0;
};

// samples × 48000 / rate, the granule unit of Ogg Opus.
uint64_t granule_position(uint32_t rate, uint64_t samples);

class OggOpusWriter {
public:
    static constexpr int application_audio = OPUS_APPLICATION_AUDIO;
    static constexpr int bitrate = 24000;
    static constexpr size_t max_packet_bytes = 4000;

    // Rates 8000, 12000, 16000, 24000 or 48000; one channel when `channels`
    // is below 2, else two.
    static std::expected<std::unique_ptr<OggOpusWriter>, AudioError> create(uint32_t rate, uint16_t channels);

    // Interleaved samples of the writer's channel count.
    std::expected<void, AudioError> push(std::span<int16_t const> samples);
    std::expected<EncodedStream, AudioError> finish();

    uint32_t lookahead() const { return m_lookahead; }
    uint16_t pre_skip() const;
    size_t frame_size() const { return m_frame_size; }

private:
    struct EncoderDeleter {
        void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
    };
    using EncoderHandle = std::unique_ptr<OpusEncoder, EncoderDeleter>;

    OggOpusWriter(EncoderHandle encoder, uint32_t rate, uint16_t channels, uint32_t lookahead, uint32_t serial);

    void write_headers();
    std::expected<void, AudioError> encode_frames();

    EncoderHandle m_encoder;
    OggPageWriter m_pages;
    uint32_t m_rate;
    uint16_t m_channels;
    uint32_t m_lookahead;
    size_t m_frame_size;
    std::vector<int16_t> m_pending;
    size_t m_pending_start = 0;
    std::vector<uint8_t> m_held_packet;
    std::optional<uint64_t> m_held_granule;
    uint64_t m_encoded = 0;
    uint64_t m_pushed = 0;
    std::vector<uint8_t> m_packet_space;
};

}
