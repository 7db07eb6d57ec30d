/*
 * Ends a running capture and turns what it recorded into an AudioCaptureResult. The threads come
 * in through the constructor; stop() and the destructor both end capture and level threads through
 * stop_capture_and_level(), but only stop() then collects the encoder's result. m_stopped tells
 * the destructor that stop() has already done the joining.
 */
#include "audio/audio_capture.h"

#include "common/log.h"

namespace murmaline::audio {

using logging::Target;

AudioCapture::AudioCapture(CaptureFormat format, CaptureThreads threads, std::shared_ptr<SampleBuffer> buffer,
    std::shared_ptr<std::atomic<bool>> stop_flag, std::shared_ptr<std::atomic<uint64_t>> samples_seen,
    std::optional<std::string> device_name, common::Clock const& clock)
    : m_format(format)
    , m_threads(std::move(threads))
    , m_buffer(std::move(buffer))
    , m_stop_flag(std::move(stop_flag))
    , m_samples_seen(std::move(samples_seen))
    , m_device_name(std::move(device_name))
    , m_clock(clock)
    , m_started(clock.monotonic_now())
{
}

std::shared_ptr<AudioCapture> AudioCapture::without_device(CaptureFormat format, common::Clock const& clock)
{
    // Capture and target formats are made equal, so a 16000 Hz mono request is encoded as 16000 Hz
    // mono input.
    format.capture_rate = format.target_rate;
    format.capture_channels = format.target_channels;
    return std::make_shared<AudioCapture>(format, CaptureThreads {}, std::make_shared<SampleBuffer>(),
        std::make_shared<std::atomic<bool>>(true), std::make_shared<std::atomic<uint64_t>>(0), std::nullopt, clock);
}

AudioCapture::~AudioCapture()
{
    if (m_stopped)
        return;
    // Dropped without a stop (a capture that lost the race for the slot, or
    // the state going away): end every thread, discard the recording.
    stop_capture_and_level();
    // No signal is sent on this channel: dropping the sender is all the notice it gives before the
    // join.
    m_threads.encoder_finish.reset();
    if (m_threads.encoder_thread.joinable())
        m_threads.encoder_thread.join();
}

// Each step checks that its sender or thread exists, so a capture without threads passes straight
// through.
void AudioCapture::stop_capture_and_level()
{
    if (m_threads.capture_stop) {
        m_threads.capture_stop->send(Signal {});
        m_threads.capture_stop.reset();
    }
    if (m_threads.capture_thread.joinable())
        m_threads.capture_thread.join();
    m_stop_flag->store(true);
    if (m_threads.level_thread.joinable())
        m_threads.level_thread.join();
}

std::expected<EncoderResult, AudioError> AudioCapture::finish_encoder()
{
    // Without an encoder thread the buffer is encoded here, on the caller's thread.
    if (!m_threads.encoder_thread.joinable())
        return encode_captured_samples(m_format, m_buffer->take_all());
    if (m_threads.encoder_finish) {
        if (!m_threads.encoder_finish->send(Signal {}))
            logging::debug(Target::Audio, "Audio encoder already stopped");
        m_threads.encoder_finish.reset();
    }
    m_threads.encoder_thread.join();
    // get() throws when the promise was dropped unfulfilled or the future has no state; both
    // become an ordinary error.
    try {
        return m_threads.encoder_result.get();
    } catch (std::exception const&) {
        // The thread ended without a result.
        return std::unexpected(AudioError::thread_start());
    }
}

std::expected<AudioCaptureResult, std::string> AudioCapture::stop()
{
    if (m_stopped)
        return std::unexpected("no active capture");
    // Set before the work, so a stop whose encoding fails still counts and a second call gets the
    // error above.
    m_stopped = true;
    std::chrono::duration<double> elapsed = m_clock.monotonic_now() - m_started;
    logging::info(Target::Audio, "Audio capture stopping: samples_seen={} buffer_len={} duration_secs={:.2f}",
        m_samples_seen->load(std::memory_order_relaxed), m_buffer->size(), elapsed.count());
    stop_capture_and_level();
    auto encoded = finish_encoder();
    // Read again after encoding: a stop at 5.0 s whose encoder ends at 5.3 s logs 5.00 but reports
    // 5.3.
    std::chrono::duration<double> duration = m_clock.monotonic_now() - m_started;
    if (!encoded)
        return std::unexpected(encoded.error().to_string());
    AudioCaptureResult result;
    result.audio = std::move(encoded->bytes);
    result.duration_secs = duration.count();
    result.sample_rate = m_format.target_rate;
    result.channels = m_format.target_channels;
    result.sample_count = encoded->sample_count;
    result.format = encoded->format;
    result.level = encoded->level;
    result.device_name = m_device_name;
    return result;
}

}
