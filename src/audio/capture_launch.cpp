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

std::expected<std::thread, AudioError> start_encoder(EncoderThreadInputs inputs, std::promise<std::expected<EncoderResult, AudioError>> result)
{
    try {
        return std::thread([inputs = std::move(inputs), result = std::move(result)]() mutable {
            result.set_value(audio_encoder_thread(std::move(inputs)));
        });
    } catch (std::system_error const&) {
        return std::unexpected(AudioError::thread_start());
    }
}

}

std::expected<std::shared_ptr<AudioCapture>, AudioError> launch_capture(CaptureLaunch const& launch, CaptureLaunchServices const& services)
{
    auto buffer = std::make_shared<SampleBuffer>();
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto samples_seen = std::make_shared<std::atomic<uint64_t>>(0);
    auto [level_sender, level_receiver] = Channel<AudioLevelSample>::create();
    auto [stop_sender, stop_receiver] = Channel<Signal>::create();
    auto sink = std::make_shared<CaptureSink>(buffer, samples_seen, std::move(level_sender), services.clock);

    PendingThreads threads;
    threads.capture_stop = std::move(stop_sender);
    std::promise<CaptureReply> reply_promise;
    auto reply = reply_promise.get_future();
    try {
        threads.level_thread = std::thread([receiver = std::move(level_receiver), callback = services.on_level]() mutable {
            common::run_guarded([&] { level_forwarding_thread(std::move(receiver), callback); });
        });
        threads.capture_thread = std::thread(start_input_stream,
            CaptureThreadInputs { std::move(reply_promise), std::move(stop_receiver), launch.source, launch.sample_rate, launch.channels, std::move(sink), services.host });
    } catch (std::system_error const&) {
        // Whatever did not start took its channel ends with it.
        threads.join_all();
        return std::unexpected(AudioError::thread_start());
    }

    auto replied = await_reply(reply, threads, launch.reply_timeout);
    if (!replied)
        return std::unexpected(replied.error());
    if (!*replied) {
        threads.join_all();
        return std::unexpected(replied->error());
    }
    CaptureStarted const& started = **replied;

    CaptureFormat format = launch.format;
    format.capture_rate = started.sample_rate;
    format.capture_channels = started.channels;
    auto [finish_sender, finish_receiver] = Channel<Signal>::create();
    std::promise<std::expected<EncoderResult, AudioError>> encoder_promise;
    auto encoder_result = encoder_promise.get_future();
    auto encoder = start_encoder(EncoderThreadInputs { std::move(finish_receiver), buffer, stop_flag, format.encoder_config() }, std::move(encoder_promise));
    if (!encoder) {
        threads.join_all();
        return std::unexpected(encoder.error());
    }

    CaptureThreads running;
    running.capture_stop = std::move(threads.capture_stop);
    running.capture_thread = std::move(threads.capture_thread);
    running.level_thread = std::move(threads.level_thread);
    running.encoder_finish = std::move(finish_sender);
    running.encoder_thread = std::move(*encoder);
    running.encoder_result = std::move(encoder_result);
    return std::make_shared<AudioCapture>(format, std::move(running), buffer, stop_flag, samples_seen, started.device_name, services.clock);
}

}
