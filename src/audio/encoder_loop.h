#pragma once

// The encoder thread of a recording: it drains the shared sample buffer while
// the user speaks (mix to mono, resample to the target rate, measure levels,
// convert to 16 bits, encode), and at the finish signal or the stop flag
// encodes what is left and hands back the file. The loop is a pass function
// (`EncoderLoop::pass`) and a thin thread (`audio_encoder_thread`), so tests
// drive it without sleeping.

#include "audio/audio_error.h"
#include "audio/audio_format.h"
#include "audio/channel.h"
#include "audio/channel_mixer.h"
#include "audio/level_meter.h"
#include "audio/linear_resampler.h"
#include "audio/sample_buffer.h"
#include "audio/stream_encoder.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace murmaline::audio {

struct EncoderConfig {
    // What the source really delivers.
    uint32_t capture_rate = 0;
    uint16_t capture_channels = 0;
    uint32_t target_rate = 0;
    // 1 or 2: what the encoder writes.
    uint16_t target_channels = 1;
    // What the caller asked for (before clamping to 1..2), for the logs.
    uint16_t requested_channels = 1;
    AudioFormat format = AudioFormat::OggOpus;
};

struct EncoderResult {
    std::vector<uint8_t> bytes;
    uint64_t sample_count = 0;
    AudioFormat format = AudioFormat::OggOpus;
    std::optional<AudioLevelSummary> level;
};

class EncoderLoop {
public:
    // Most samples taken from the buffer per pass, so its lock is held only
    // for a short copy.
    static constexpr size_t max_take = 8192;

    enum class Pass {
        // The buffer's lock was held by the audio thread.
        Busy,
        // Nothing to take and not finished.
        Idle,
        // A block was encoded.
        Worked,
        // Finished and the buffer is empty: time for `finish`.
        Drained,
    };

    static std::expected<EncoderLoop, AudioError> create(EncoderConfig const& config, std::shared_ptr<SampleBuffer> buffer);

    std::expected<Pass, AudioError> pass(bool finished);
    // Encodes a block of captured (interleaved) samples.
    std::expected<void, AudioError> process(std::span<float const> samples);
    std::expected<EncoderResult, AudioError> finish();

    LevelAccumulator const& levels() const { return m_levels; }

private:
    EncoderLoop(EncoderConfig const& config, std::shared_ptr<SampleBuffer> buffer, StreamEncoder encoder);
    std::expected<void, AudioError> encode_mono(std::span<float const> mono);

    EncoderConfig m_config;
    std::shared_ptr<SampleBuffer> m_buffer;
    StreamEncoder m_encoder;
    ChannelMixer m_mixer;
    LinearResampler m_resampler;
    LevelAccumulator m_levels;
    // Reused between passes.
    std::vector<float> m_taken;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
    std::vector<int16_t> m_converted;
};

struct EncoderThreadInputs {
    Channel<Signal>::Receiver finish;
    std::shared_ptr<SampleBuffer> buffer;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    EncoderConfig config;
};

// The thread body. A panic inside is logged and gives ThreadStart.
std::expected<EncoderResult, AudioError> audio_encoder_thread(EncoderThreadInputs inputs);

// Encodes samples in one go with a fresh encoder (captures without an encoder
// thread). No level is reported.
std::expected<EncoderResult, AudioError> encode_captured_samples(EncoderConfig const& config, std::span<float const> samples);

}
