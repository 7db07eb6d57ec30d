#pragma once

// What the audio system's thread does with every captured block: count it,
// append it to the shared buffer, and at most once per 80 ms hand the level
// of the block (RMS and peak) to the level thread.

#include "audio/channel.h"
#include "audio/sample_buffer.h"
#include "common/clock.h"
#include "common/json.h"
#include "platform/audio_host.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace murmaline::audio {

// The live level of one block: payload of `recording_audio_level`.
struct AudioLevelSample {
    float rms = 0.0f;
    float peak = 0.0f;
    uint64_t timestamp_ms = 0;
};

OrderedJson to_json(AudioLevelSample const& sample);

// RMS and peak of a block; NaN values are left out of the peak. Both are 0
// for an empty block.
AudioLevelSample measure_block_level(std::span<float const> samples);

inline constexpr int64_t level_interval_ms = 80;

class CaptureSink {
public:
    using LevelSender = Channel<AudioLevelSample>::Sender;

    using Counter = std::atomic<uint64_t>;

    // `samples_seen` counts every value received (all channels). `clock`
    // must outlive the sink: its monotonic side paces the level, its wall
    // side stamps it.
    CaptureSink(std::shared_ptr<SampleBuffer> buffer, std::shared_ptr<Counter> samples_seen, std::optional<LevelSender> level_sender, common::Clock const& clock);

    // The data callback of the stream, on the audio system's thread.
    void on_samples(platform::RawSamples const& block);
    // The same for blocks that are floats already (development source).
    void audio_data_callback(std::span<float const> block);
    // The error callback of the stream.
    static void audio_stream_error_callback(std::string const& error);


private:
    void maybe_send_level(std::span<float const> block);

    std::shared_ptr<SampleBuffer> m_buffer;
    std::shared_ptr<Counter> m_samples_seen;
    std::optional<LevelSender> m_level_sender;
    common::Clock const& m_clock;
    // Monotonic milliseconds of the last level sent; `never` before the first.
    static constexpr int64_t never = std::numeric_limits<int64_t>::min();
    std::atomic<int64_t> m_last_level_ms { never };
    // Conversion space for the audio thread, grown once to the block size.
    std::vector<float> m_converted;
};

}
