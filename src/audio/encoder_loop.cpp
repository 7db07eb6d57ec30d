#include "audio/encoder_loop.h"

#include "audio/sample_conversion.h"
#include "common/log.h"
#include "common/panic.h"

#include <chrono>
#include <thread>

namespace murmaline::audio {

using logging::Target;

namespace {

void log_encoder_start(EncoderConfig const& config)
{
    // This only warns; encoding goes on with the configured values.
    if (config.format == AudioFormat::OggOpus && (config.target_rate != 16000 || config.requested_channels != 1))
        logging::warn(Target::Audio, "Opus encoder expected {}Hz mono; got {}Hz {}ch", 16000, config.target_rate, config.requested_channels);
    if (config.capture_rate != config.target_rate || config.capture_channels != config.target_channels) {
        logging::info(Target::Audio, "Streaming encode resample: source={}Hz channels={} -> target={}Hz channels={}",
            config.capture_rate, config.capture_channels, config.target_rate, config.target_channels);
    }
}

void log_encoder_started(EncoderConfig const& config)
{
    if (config.format == AudioFormat::OggOpus) {
        logging::info(Target::Audio, "Audio encoder (ogg) started: source={}Hz {}ch -> target={}Hz {}ch",
            config.capture_rate, config.capture_channels, config.target_rate, config.target_channels);
    } else {
        logging::info(Target::Audio, "Audio encoder (mp3) started: source={}Hz {}ch -> target={}Hz {}ch (channels={})",
            config.capture_rate, config.capture_channels, config.target_rate, config.target_channels, config.requested_channels);
    }
}

}

std::expected<EncoderLoop, AudioError> EncoderLoop::create(EncoderConfig const& config, std::shared_ptr<SampleBuffer> buffer)
{
    log_encoder_start(config);
    // The encoder is created first because it is the part that can fail; a loop object therefore
    // always has a working encoder.
    auto encoder = StreamEncoder::create(config.format, config.target_rate, config.target_channels);
    if (!encoder)
        return std::unexpected(encoder.error());
    EncoderLoop loop(config, std::move(buffer), std::move(*encoder));
    log_encoder_started(config);
    return loop;
}

// The mixer works on the capture layout, while levels use the target rate because they are
// measured after resampling.
EncoderLoop::EncoderLoop(EncoderConfig const& config, std::shared_ptr<SampleBuffer> buffer, StreamEncoder encoder)
    : m_config(config)
    , m_buffer(std::move(buffer))
    , m_encoder(std::move(encoder))
    , m_mixer(config.capture_channels)
    , m_resampler(config.capture_rate, config.target_rate)
    , m_levels(config.target_rate)
{
}

std::expected<EncoderLoop::Pass, AudioError> EncoderLoop::pass(bool finished)
{
    // Busy is reported even when `finished` is set, so a held lock is never mistaken for an empty
    // buffer and the last samples are not lost.
    if (m_buffer->try_take(max_take, m_taken) == SampleBuffer::TakeStatus::Busy)
        return Pass::Busy;
    if (m_taken.empty())
        return finished ? Pass::Drained : Pass::Idle;
    if (auto processed = process(m_taken); !processed)
        return std::unexpected(processed.error());
    return Pass::Worked;
}

// Mixing comes before resampling, so the resampler handles a single channel whatever the device
// delivers.
std::expected<void, AudioError> EncoderLoop::process(std::span<float const> samples)
{
    m_mixer.mix(samples, m_mono);
    m_resampler.process(m_mono, m_resampled);
    return encode_mono(m_resampled);
}

std::expected<void, AudioError> EncoderLoop::encode_mono(std::span<float const> mono)
{
    // A short block can leave nothing after mixing or resampling; the levels and the encoder are
    // then left alone.
    if (mono.empty())
        return {};
    accumulate_level_stats(m_levels, mono);
    convert_to_i16(mono, m_converted);
    return m_encoder.push_mono(m_converted);
}

std::expected<EncoderResult, AudioError> EncoderLoop::finish()
{
    m_resampler.flush(m_resampled);
    if (auto encoded = encode_mono(m_resampled); !encoded)
        return std::unexpected(encoded.error());
    auto stream = m_encoder.finish();
    if (!stream)
        return std::unexpected(stream.error());
    EncoderResult result { std::move(stream->bytes), stream->sample_count, m_config.format, summarize_levels(m_levels) };
    logging::info(Target::Audio, "Audio encoder ({}) finalized: bytes={} samples={} rms={:.6f} peak={:.6f}",
        audio_format_name(m_config.format), result.bytes.size(), result.sample_count, m_levels.overall_rms(), m_levels.peak);
    return result;
}

namespace {

std::expected<EncoderResult, AudioError> run_encoder_loop(EncoderThreadInputs& inputs)
{
    auto loop = EncoderLoop::create(inputs.config, inputs.buffer);
    if (!loop)
        return std::unexpected(loop.error());
    bool finished = false;
    while (true) {
        // Once true, `finished` stays true. This matters because try_receive consumes the signal,
        // and a later call could report `Empty` again. A closed channel counts as a stop too.
        if (!finished)
            finished = inputs.stop_flag->load() || inputs.finish.try_receive() != ReceiveStatus::Empty;
        // The stop is read before the take, so a `Drained` pass has found the buffer empty after
        // the stop was seen.
        auto pass = loop->pass(finished);
        if (!pass)
            return std::unexpected(pass.error());
        switch (*pass) {
        case EncoderLoop::Pass::Busy:
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        case EncoderLoop::Pass::Idle:
            // Waiting on the finish channel instead of sleeping lets a stop
            // wake the encoder at once.
            finished = inputs.finish.receive_for(std::chrono::milliseconds(5)) != ReceiveStatus::Empty;
            break;
        case EncoderLoop::Pass::Worked:
            // Looping again without a wait works off a backlog quickly: 20000 waiting samples take
            // passes of 8192, 8192 and 3616.
            break;
        case EncoderLoop::Pass::Drained:
            return loop->finish();
        }
    }
}

}

std::expected<EncoderResult, AudioError> audio_encoder_thread(EncoderThreadInputs inputs)
{
    // Exceptions become an error result here instead of leaving the thread body.
    try {
        return run_encoder_loop(inputs);
    } catch (...) {
        logging::error(Target::Audio, "Audio encoder thread panicked: {}", common::current_exception_message(std::current_exception()));
        return std::unexpected(AudioError::thread_start());
    }
}

std::expected<EncoderResult, AudioError> encode_captured_samples(EncoderConfig const& config, std::span<float const> samples)
{
    // The empty buffer only satisfies `create`; the samples go straight to `process` and no pass
    // is run.
    auto loop = EncoderLoop::create(config, std::make_shared<SampleBuffer>());
    if (!loop)
        return std::unexpected(loop.error());
    if (auto processed = loop->process(samples); !processed)
        return std::unexpected(processed.error());
    auto result = loop->finish();
    if (result)
        result->level.reset();
    return result;
}

}
