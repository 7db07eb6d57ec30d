/*
 * Handles captured blocks as they arrive: raw samples are converted to floats, counted, appended
 * to the shared buffer and, at intervals, measured for the live level. Blocks that are floats
 * already enter at audio_data_callback and skip the conversion. The conversion space is reused
 * without a lock, so calls of on_samples on one sink must not overlap.
 */
#include "audio/capture_sink.h"

#include "audio/sample_conversion.h"
#include "common/log.h"

#include <algorithm>
#include <cmath>

namespace murmaline::audio {

OrderedJson to_json(AudioLevelSample const& sample)
{
    OrderedJson json = OrderedJson::object();
    json["rms"] = sample.rms;
    json["peak"] = sample.peak;
    json["timestamp_ms"] = sample.timestamp_ms;
    return json;
}

AudioLevelSample measure_block_level(std::span<float const> samples)
{
    AudioLevelSample level;
    if (samples.empty())
        return level;
    float peak = 0.0f;
    double sum_squares = 0.0;
    for (float sample : samples) {
        float magnitude = std::fabs(sample);
        if (!std::isnan(magnitude))
            peak = std::max(peak, magnitude);
        sum_squares += static_cast<double>(sample) * static_cast<double>(sample);
    }
    level.peak = peak;
    // Samples 0.5 and -0.5 have a square sum of 0.5 and a mean square of 0.25, so the RMS is 0.5.
    level.rms = static_cast<float>(std::sqrt(sum_squares / static_cast<double>(samples.size())));
    return level;
}

CaptureSink::CaptureSink(std::shared_ptr<SampleBuffer> buffer, std::shared_ptr<Counter> samples_seen, std::optional<LevelSender> level_sender, common::Clock const& clock)
    : m_buffer(std::move(buffer))
    , m_samples_seen(std::move(samples_seen))
    , m_level_sender(std::move(level_sender))
    , m_clock(clock)
{
}

void CaptureSink::on_samples(platform::RawSamples const& block)
{
    convert_to_f32(block, m_converted);
    audio_data_callback(m_converted);
}

void CaptureSink::audio_data_callback(std::span<float const> block)
{
    // Counts values, not frames: 480 stereo frames add 960. The relaxed order gives no promise
    // about the append below, so a raised count does not tell a reader that the samples are in the
    // buffer yet.
    m_samples_seen->fetch_add(block.size(), std::memory_order_relaxed);
    m_buffer->append(block);
    if (m_level_sender)
        maybe_send_level(block);
}

void CaptureSink::maybe_send_level(std::span<float const> block)
{
    // The monotonic clock paces the level, so a wall-clock step (NTP, the
    // user changing the time) neither floods nor silences the meter.
    int64_t now = m_clock.monotonic_ms();
    int64_t last = m_last_level_ms.load(std::memory_order_relaxed);
    // The test for never comes first because subtracting the smallest int64_t would overflow. With
    // the last level at 1000, a block at 1079 is skipped and one at 1080 goes on.
    if (last != never && std::max<int64_t>(now - last, 0) < level_interval_ms)
        return;
    // Only the block that wins the exchange sends, when blocks race.
    if (!m_last_level_ms.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return;
    // Measured only after the exchange is won, so skipped blocks cost no pass over their samples.
    AudioLevelSample level = measure_block_level(block);
    level.timestamp_ms = static_cast<uint64_t>(m_clock.wall_ms());
    m_level_sender->send(level);
}

// Changes nothing in the sink, which still accepts blocks after an error.
void CaptureSink::audio_stream_error_callback(std::string const& error)
{
    logging::error(logging::Target::Audio, "Audio stream error: {}", error);
}

}
