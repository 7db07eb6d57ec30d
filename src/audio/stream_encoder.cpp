/*
 * Feeds one mono stream to either an Ogg/Opus or an MP3 encoder. The create function builds one of
 * the two and leaves the other pointer null; push_mono and finish then choose by testing m_ogg, so
 * one pointer has to be set.
 */
#include "audio/stream_encoder.h"

namespace murmaline::audio {

std::expected<StreamEncoder, AudioError> StreamEncoder::create(AudioFormat format, uint32_t rate, uint16_t channels)
{
    // Counts of 0 and 1 give mono, and anything higher gives stereo.
    uint16_t const used = channels < 2 ? 1 : 2;
    if (format == AudioFormat::OggOpus) {
        auto writer = OggOpusWriter::create(rate, used);
        if (!writer)
            return std::unexpected(writer.error());
        return StreamEncoder(format, used, std::move(*writer), nullptr);
    }
    auto encoder = Mp3Encoder::create(rate, used);
    if (!encoder)
        return std::unexpected(encoder.error());
    return StreamEncoder(format, used, nullptr, std::move(*encoder));
}

StreamEncoder::StreamEncoder(AudioFormat format, uint16_t channels, std::unique_ptr<OggOpusWriter> ogg, std::unique_ptr<Mp3Encoder> mp3)
    : m_format(format)
    , m_channels(channels)
    , m_ogg(std::move(ogg))
    , m_mp3(std::move(mp3))
{
}

std::expected<void, AudioError> StreamEncoder::push_mono(std::span<int16_t const> samples)
{
    std::span<int16_t const> input = samples;
    if (m_channels == 2) {
        // Each sample is written twice, so 5, 7 becomes 5, 5, 7, 7. The buffer is a member so that
        // its storage can be reused by the next call.
        m_interleaved.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            m_interleaved[2 * i] = samples[i];
            m_interleaved[2 * i + 1] = samples[i];
        }
        input = m_interleaved;
    }
    return m_ogg ? m_ogg->push(input) : m_mp3->encode(input);
}

std::expected<EncodedStream, AudioError> StreamEncoder::finish()
{
    return m_ogg ? m_ogg->finish() : m_mp3->finish();
}

}
