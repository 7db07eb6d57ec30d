/*
 * Cuts pushed samples into 20 ms frames, encodes each with libopus and passes the packets to the
 * Ogg page writer. Creation writes both header packets at once, so they precede any audio. Samples
 * short of a full frame wait for the next push, and the newest packet waits until another follows
 * or the stream is finished. Finishing pads with silence, writes the held packet as the last one
 * and gives out the bytes; the writer cannot be used afterwards.
 */
#include "audio/ogg_opus_writer.h"

#include <fmt/format.h>

#include <limits>
#include <random>

namespace murmaline::audio {

namespace {

constexpr char vendor[] = "murmaline-opus";

bool is_opus_rate(uint32_t rate)
{
    // The only input rates libopus accepts. Each divides by 50, so a 20 ms frame is a whole number
    // of samples.
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

uint32_t random_serial()
{
    std::random_device device;
    return static_cast<uint32_t>(device());
}

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}

uint64_t granule_position(uint32_t rate, uint64_t samples)
{
    // At 16000 Hz, 320 samples give 960. The rate must not be 0, which the rate check in create
    // ensures for the writer.
    return samples * 48000 / rate;
}

std::expected<std::unique_ptr<OggOpusWriter>, AudioError> OggOpusWriter::create(uint32_t rate, uint16_t channels)
{
    if (!is_opus_rate(rate))
        return std::unexpected(AudioError::opus(fmt::format("Invalid Sample Rate: {}", rate)));
    uint16_t const encoder_channels = channels < 2 ? 1 : 2;
    int error = OPUS_OK;
    EncoderHandle encoder(opus_encoder_create(static_cast<opus_int32>(rate), encoder_channels, application_audio, &error));
    if (error != OPUS_OK || !encoder)
        return std::unexpected(AudioError::opus(opus_strerror(error)));
    if (int result = opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitrate)); result != OPUS_OK)
        return std::unexpected(AudioError::opus(opus_strerror(result)));
    opus_int32 lookahead = 0;
    if (int result = opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead)); result != OPUS_OK)
        return std::unexpected(AudioError::opus(opus_strerror(result)));
    // The lookahead is read before the writer is built because the identification header states it
    // as the pre-skip.
    std::unique_ptr<OggOpusWriter> writer(new OggOpusWriter(std::move(encoder), rate, encoder_channels, static_cast<uint32_t>(std::max(lookahead, 0)), random_serial()));
    writer->write_headers();
    return writer;
}

OggOpusWriter::OggOpusWriter(EncoderHandle encoder, uint32_t rate, uint16_t channels, uint32_t lookahead, uint32_t serial)
    : m_encoder(std::move(encoder))
    , m_pages(serial)
    , m_rate(rate)
    , m_channels(channels)
    , m_lookahead(lookahead)
    , m_frame_size(rate / 50)
    , m_packet_space(max_packet_bytes)
{
}

uint16_t OggOpusWriter::pre_skip() const
{
    // The header field has 16 bits, hence the cap. A lookahead of 104 samples at 16000 Hz would
    // give 312.
    return static_cast<uint16_t>(std::min<uint64_t>(granule_position(m_rate, m_lookahead), 0xFFFF));
}

void OggOpusWriter::write_headers()
{
    std::vector<uint8_t> head { 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(m_channels) };
    put_le(head, pre_skip(), 2);
    put_le(head, m_rate, 4);
    put_le(head, 0, 2); // output gain
    head.push_back(0); // mapping family: mono or stereo, no table
    m_pages.write_header_packet(head);

    std::vector<uint8_t> tags { 'O', 'p', 'u', 's', 'T', 'a', 'g', 's' };
    // The length leaves out the string's terminating zero, which must not appear in the packet: 14
    // bytes for this vendor string.
    put_le(tags, sizeof(vendor) - 1, 4);
    tags.insert(tags.end(), vendor, vendor + sizeof(vendor) - 1);
    put_le(tags, 0, 4); // no user comments
    m_pages.write_header_packet(tags);
}

std::expected<void, AudioError> OggOpusWriter::push(std::span<int16_t const> samples)
{
    // Counted per channel and only here, so the padding added by finish never enters the count
    // that sets the final granule.
    m_pushed = saturating_add(m_pushed, samples.size() / m_channels);
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    return encode_frames();
}

std::expected<void, AudioError> OggOpusWriter::encode_frames()
{
    size_t const frame_values = m_frame_size * m_channels;
    // A frame at 16000 Hz is 320 values for mono and 640 for stereo. The start index moves through
    // the buffer and the used part is erased once after the loop, which avoids shifting the rest
    // for every frame.
    while (m_pending.size() - m_pending_start >= frame_values) {
        opus_int32 length = opus_encode(m_encoder.get(), m_pending.data() + m_pending_start, static_cast<int>(m_frame_size),
            m_packet_space.data(), static_cast<opus_int32>(m_packet_space.size()));
        if (length < 0)
            return std::unexpected(AudioError::opus(opus_strerror(length)));
        m_pending_start += frame_values;
        m_encoded = saturating_add(m_encoded, m_frame_size);
        // The previous packet is now known not to be the last one.
        if (m_held_granule)
            m_pages.write_packet(m_held_packet, static_cast<int64_t>(*m_held_granule));
        // Copied out because the next encode overwrites the packet space.
        m_held_packet.assign(m_packet_space.begin(), m_packet_space.begin() + length);
        // The position at the end of this packet, counting all samples fed to the encoder so far.
        m_held_granule = granule_position(m_rate, m_encoded);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_start));
    m_pending_start = 0;
    return {};
}

std::expected<EncodedStream, AudioError> OggOpusWriter::finish()
{
    // Pad so that the samples still inside the encoder's lookahead come out
    // too; a stream without any sample still gets one packet of silence.
    size_t const frame_values = m_frame_size * m_channels;
    // With 100 samples pending and a lookahead of 104, mono at 16000 Hz needs 204 and is padded to
    // one frame of 320; with 300 pending it needs 404 and takes two frames, 640.
    size_t needed = m_pending.size() + static_cast<size_t>(m_channels) * m_lookahead;
    size_t padded = (needed + frame_values - 1) / frame_values * frame_values;
    // Reached only with nothing pending, no lookahead and no packet held. Without this frame there
    // would be no packet to carry the end flag.
    if (padded == 0 && !m_held_granule)
        padded = frame_values;
    m_pending.resize(padded, 0);
    // The padded length is a whole number of frames, so nothing stays pending, and the newest
    // packet is left in the held slot.
    if (auto encoded = encode_frames(); !encoded)
        return std::unexpected(encoded.error());
    // The final granule is the pre-skip plus the real samples: players trim
    // the padding by it.
    m_pages.write_last_packet(m_held_packet, static_cast<int64_t>(granule_position(m_rate, saturating_add(m_pushed, m_lookahead))));
    m_encoder.reset();
    // The count covers the samples pushed, without the silence added above.
    return EncodedStream { m_pages.take_bytes(), m_pushed };
}

}
