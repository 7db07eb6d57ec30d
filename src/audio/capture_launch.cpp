#include "audio/capture_launch.h"

#include "common/log.h"
#include "common/panic.h"

#include <system_error>

namespace murmaline::audio {

namespace {

// Threads that exist while the start waits for the capture thread.
struct PendingThreads {
    std::optional<Channel<Signal>::Sender> capture_stop;
    std::thread capture_thread;
    std::thread level_thread;

    // The capture thread has ended or is about to: stop both and wait.
    void join_all()
    {
        capture_stop.reset();
        if (capture_thread.joinable())
            capture_thread.join();
        if (level_thread.joinable())
            level_thread.join();
    }

    // The capture thread is stuck opening its source. Both threads end by
    // themselves once it returns: the stop sender is gone, so a stream it
    // opens is closed at once, and that drops the level sender.
    void abandon()
    {
        capture_stop.reset();
        if (capture_thread.joinable())
            capture_thread.detach();
        if (level_thread.joinable())
            level_thread.detach();
    }
};

std::expected<CaptureReply, AudioError> await_reply(std::future<CaptureReply>& reply, PendingThreads& threads, std::chrono::milliseconds timeout)
{
    if (reply.wait_for(timeout) != std::future_status::ready) {
        logging::error(logging::Target::Audio, "Audio capture thread did not reply within {} ms", timeout.count());
        threads.abandon();
        return std::unexpected(AudioError::thread_start());
    }
    try {
        return reply.get();
    } catch (std::future_error const&) {
        // The capture thread ended without replying.
        threads.join_all();
        return std::unexpected(AudioError::thread_start());
    }
}

struct EncoderThread {
    std::optional<Channel<Signal>::Sender> finish;
    std::thread thread;
    std::future<std::expected<EncoderResult, AudioError>> result;
};

std::expected<EncoderThread, AudioError> start_encoder(CaptureFormat const& format, std::shared_ptr<SampleBuffer> buffer, std::shared_ptr<std::atomic<bool>> stop_flag)
{
    auto [finish_sender, finish_receiver] = Channel<Signal>::create();
    std::promise<std::expected<EncoderResult, AudioError>> promise;
    EncoderThread encoder { std::move(finish_sender), {}, promise.get_future() };
    EncoderThreadInputs inputs { std::move(finish_receiver), std::move(buffer), std::move(stop_flag), format };
    try {
        encoder.thread = std::thread([inputs = std::move(inputs), promise = std::move(promise)]() mutable {
            promise.set_value(audio_encoder_thread(std::move(inputs)));
        });
    } catch (std::system_error const&) {
        return std::unexpected(AudioError::thread_start());
    }
    return encoder;
}

// What the capture thread shares with the rest of the capture.
struct SharedCaptureState {
    std::shared_ptr<SampleBuffer> buffer = std::make_shared<SampleBuffer>();
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<uint64_t>> samples_seen = std::make_shared<std::atomic<uint64_t>>(0);
};

// Starts the level thread, then the capture thread. The capture thread's
// sink holds the only level sender, so the level thread ends with it.
std::expected<PendingThreads, AudioError> start_source_threads(CaptureLaunch const& launch, CaptureLaunchServices const& services,
    SharedCaptureState const& shared, std::promise<CaptureReply> reply)
{
    auto [level_sender, level_receiver] = Channel<AudioLevelSample>::create();
    auto [stop_sender, stop_receiver] = Channel<Signal>::create();
    auto sink = std::make_shared<CaptureSink>(shared.buffer, shared.samples_seen, std::move(level_sender), services.clock);
    PendingThreads threads;
    threads.capture_stop = std::move(stop_sender);
    try {
        threads.level_thread = std::thread([receiver = std::move(level_receiver), callback = services.on_level]() mutable {
            common::run_guarded([&] { level_forwarding_thread(std::move(receiver), callback); });
        });
        threads.capture_thread = std::thread(start_input_stream,
            CaptureThreadInputs { std::move(reply), std::move(stop_receiver), launch.source, launch.sample_rate, launch.channels, std::move(sink), services.host });
    } catch (std::system_error const&) {
        // Whatever did not start took its channel ends with it.
        threads.join_all();
        return std::unexpected(AudioError::thread_start());
    }
    return threads;
}

}

std::expected<std::shared_ptr<AudioCapture>, AudioError> launch_capture(CaptureLaunch const& launch, CaptureLaunchServices const& services)
{
    SharedCaptureState shared;
    std::promise<CaptureReply> reply_promise;
    auto reply = reply_promise.get_future();
    auto threads = start_source_threads(launch, services, shared, std::move(reply_promise));
    if (!threads)
        return std::unexpected(threads.error());
    auto replied = await_reply(reply, *threads, launch.reply_timeout);
    if (!replied)
        return std::unexpected(replied.error());
    if (!*replied) {
        threads->join_all();
        return std::unexpected(replied->error());
    }
    CaptureStarted const& started = **replied;

    CaptureFormat format = launch.format;
    format.capture_rate = started.sample_rate;
    format.capture_channels = started.channels;
    auto encoder = start_encoder(format, shared.buffer, shared.stop_flag);
    if (!encoder) {
        threads->join_all();
        return std::unexpected(encoder.error());
    }
    CaptureThreads running;
    running.capture_stop = std::move(threads->capture_stop);
    running.capture_thread = std::move(threads->capture_thread);
    running.level_thread = std::move(threads->level_thread);
    running.encoder_finish = std::move(encoder->finish);
    running.encoder_thread = std::move(encoder->thread);
    running.encoder_result = std::move(encoder->result);
    return std::make_shared<AudioCapture>(format, std::move(running), shared.buffer, shared.stop_flag, shared.samples_seen, started.device_name, services.clock);
}

}
