/*
 * Wraps a LAME encoder that gathers a whole MP3 stream in memory. Creation configures LAME and
 * fails if it rejects the settings; each encode call then appends whatever bytes LAME has ready,
 * and finishing flushes the rest and hands the stream over with the number of samples per channel.
 * LAME's negative return codes become errors with a readable text. After a successful finish the
 * encoder is used up.
 */
#include "audio/mp3_encoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmaline::audio {

namespace {

// LAME's own bound for one call's output, plus the flush's worst case.
constexpr size_t lame_slack_bytes = 7200;

uint16_t clamp_channels(uint16_t channels)
{
    return std::clamp<uint16_t>(channels, 1, 2);
}

}

std::string lame_init_error_text(int code)
{
    switch (code) {
    case -10:
        return "alloc failure";
    case -11:
        return "bad bitrate";
    case -12:
        return "bad sample frequency";
    case -13:
        return "internal error";
    default:
        return fmt::format("error code={}", code);
    }
}

std::string lame_encode_error_text(int code)
{
    switch (code) {
    case -1:
        return "output buffer is insufficient for encoder output";
    case -2:
        return "alloc failure";
    case -3:
        return "attempt to use uninitialized encoder";
    case -4:
        return "psycho acoustic problems";
    default:
        return fmt::format("error code={}", code);
    }
}

std::expected<std::unique_ptr<Mp3Encoder>, AudioError> Mp3Encoder::create(uint32_t rate, uint16_t channels)
{
    LameHandle lame(lame_init());
    if (!lame)
        return std::unexpected(AudioError::mp3("failed to init mp3 encoder"));
    uint16_t const used_channels = clamp_channels(channels);
    lame_set_num_channels(lame.get(), used_channels);
    // LAME takes a signed int; the cap keeps a huge rate from turning negative in the cast.
    lame_set_in_samplerate(lame.get(), static_cast<int>(std::min<uint32_t>(rate, std::numeric_limits<int32_t>::max())));
    lame_set_brate(lame.get(), bitrate_kbps);
    lame_set_quality(lame.get(), quality);
    // Applies the settings made above, so it has to come after them and before the first encode.
    if (int code = lame_init_params(lame.get()); code < 0)
        return std::unexpected(AudioError::mp3(lame_init_error_text(code)));
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<Mp3Encoder>(new Mp3Encoder(std::move(lame), used_channels));
}

Mp3Encoder::Mp3Encoder(LameHandle lame, uint16_t channels)
    : m_lame(std::move(lame))
    , m_channels(channels)
{
}

std::expected<void, AudioError> Mp3Encoder::encode(std::span<int16_t const> samples)
{
    // Room for the worst case, since LAME writes straight into the vector: 1600 samples reserve
    // 2000 + 7200 = 9200 bytes. For two channels both channels' samples are counted, which leaves
    // extra room.
    size_t const reserve = static_cast<size_t>(std::ceil(1.25 * static_cast<double>(samples.size()))) + lame_slack_bytes;
    size_t const start = m_output.size();
    m_output.resize(start + reserve);
    // LAME counts samples per channel: 960 interleaved stereo values are 480 frames. An odd value
    // at the end of a stereo block is not encoded.
    size_t const frames = samples.size() / m_channels;
    // LAME takes `short` and its buffers by non-const pointer but does not
    // write to them.
    auto* input = const_cast<short*>(reinterpret_cast<short const*>(samples.data()));
    // A result of 0 is normal, as LAME holds samples back until it can write a frame. With one
    // channel the right-hand buffer is not needed.
    int written = m_channels == 1
        ? lame_encode_buffer(m_lame.get(), input, nullptr, static_cast<int>(frames), m_output.data() + start, static_cast<int>(reserve))
        : lame_encode_buffer_interleaved(m_lame.get(), input, static_cast<int>(frames), m_output.data() + start, static_cast<int>(reserve));
    if (written < 0) {
        // Drops the reserved space, so the output again ends with the last successful call.
        m_output.resize(start);
        return std::unexpected(AudioError::mp3(lame_encode_error_text(written)));
    }
    // Only the bytes actually written stay, so the next call continues directly behind them.
    m_output.resize(start + static_cast<size_t>(written));
    // The count stops at the largest value instead of wrapping to a small one.
    m_sample_count = m_sample_count > std::numeric_limits<uint64_t>::max() - frames ? std::numeric_limits<uint64_t>::max() : m_sample_count + frames;
    return {};
}

std::expected<EncodedStream, AudioError> Mp3Encoder::finish()
{
    size_t const start = m_output.size();
    m_output.resize(start + lame_slack_bytes);
    // The plain flush pads the last frame with silence so that the samples
    // still inside the encoder's look-ahead are written; the gapless flush
    // would leave out about the last 100 ms of the recording.
    int written = lame_encode_flush(m_lame.get(), m_output.data() + start, static_cast<int>(lame_slack_bytes));
    if (written < 0)
        return std::unexpected(AudioError::mp3(lame_encode_error_text(written)));
    m_output.resize(start + static_cast<size_t>(written));
    // Closes LAME. Neither encode nor finish may be called after this, as both would pass it a
    // null handle.
    m_lame.reset();
    return EncodedStream { std::move(m_output), m_sample_count };
}

}
