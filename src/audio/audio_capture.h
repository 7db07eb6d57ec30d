#pragma once

// The running capture of one recording, as the active-capture slot of
// `AppState` holds it: the capture thread (which owns the stream), the level
// thread, the encoder thread, and what they share.
//
// Stopping, or dropping a capture that was never stopped, ends the threads in
// a fixed order: the capture thread first (the stream closes, no block comes
// after), then the stop flag, then the level thread (it ends once the stream
// and its level sender are gone), then the encoder (it drains the buffer and
// finishes). Setting the stop flag only after the stream is closed keeps the
// last block in the recording.

#include "audio/audio_capture_result.h"
#include "audio/audio_error.h"
#include "audio/channel.h"
#include "audio/encoder_loop.h"
#include "audio/sample_buffer.h"
#include "common/clock.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace murmaline::audio {

// A running capture's format is the one its encoder works with.
using CaptureFormat = EncoderConfig;

struct CaptureThreads {
    std::optional<Channel<Signal>::Sender> capture_stop;
    std::thread capture_thread;
    std::thread level_thread;
    std::optional<Channel<Signal>::Sender> encoder_finish;
    std::thread encoder_thread;
    std::future<std::expected<EncoderResult, AudioError>> encoder_result;
};

class AudioCapture {
public:
    // A capture with threads. `clock` must outlive it.
    AudioCapture(CaptureFormat format, CaptureThreads threads, std::shared_ptr<SampleBuffer> buffer,
        std::shared_ptr<std::atomic<bool>> stop_flag, std::shared_ptr<std::atomic<uint64_t>> samples_seen,
        std::optional<std::string> device_name, common::Clock const& clock);
    // A capture without device or threads (mock hardware): an empty buffer,
    // the stop flag already set.
    static std::shared_ptr<AudioCapture> without_device(CaptureFormat format, common::Clock const& clock);

    AudioCapture(AudioCapture const&) = delete;
    AudioCapture& operator=(AudioCapture const&) = delete;
    ~AudioCapture();

    // Stops everything and answers the recording; the encoder's error text
    // otherwise. Any thread; once.
    std::expected<AudioCaptureResult, std::string> stop();

    CaptureFormat const& format() const { return m_format; }
    std::optional<std::string> const& device_name() const { return m_device_name; }
    bool has_threads() const { return m_threads.capture_thread.joinable() || m_threads.encoder_thread.joinable(); }

private:
    void stop_capture_and_level();
    std::expected<EncoderResult, AudioError> finish_encoder();

    CaptureFormat m_format;
    CaptureThreads m_threads;
    std::shared_ptr<SampleBuffer> m_buffer;
    std::shared_ptr<std::atomic<bool>> m_stop_flag;
    std::shared_ptr<std::atomic<uint64_t>> m_samples_seen;
    std::optional<std::string> m_device_name;
    common::Clock const& m_clock;
    std::chrono::steady_clock::time_point m_started;
    bool m_stopped = false;
};

}
