/*
 * Runs one recording's capture from choosing a source to closing it, answering the starter through
 * a promise on the way. The thread body tries the development WAV first and falls back to a real
 * device, where the device is settled before its configuration because the supported ranges are
 * queried per device. Audio never passes through this thread's own logic on the device path: the
 * stream's callback hands blocks straight to the shared sink while the thread waits on the stop
 * channel.
 */
#include "audio/capture_thread.h"

#include "audio/device_choice.h"
#include "audio/wav_reader.h"
#include "common/log.h"
#include "common/panic.h"

namespace murmaline::audio {

using logging::Target;

namespace {

// Falls back in steps: a device matching the configured name, else the host's default input. A
// failed device listing is not an error here, it only rules out the match by name, so the result
// is empty only when the host has no default either.
std::optional<platform::AudioDevice> choose_device(platform::AudioHost& host, CaptureSourceSettings const& source)
{
    auto devices = host.input_devices();
    if (source.list_devices && devices) {
        for (auto const& device : *devices) {
            if (device.name)
                logging::info(Target::Audio, "Audio input candidate: {}", *device.name);
        }
    }
    if (source.device_name) {
        if (devices) {
            if (auto index = find_device_by_name(*devices, *source.device_name))
                return (*devices)[*index];
        }
        logging::warn(Target::Audio, "Audio device '{}' not found; using default input.", *source.device_name);
    }
    return host.default_input_device();
}

// Asks for the best supported range first and takes the device's default configuration when no
// range fits or the ranges cannot be read. Only a failure to get that default is an error, so the
// returned rate and channel count may differ from the requested ones.
std::expected<platform::StreamConfig, AudioError> choose_config(platform::AudioHost& host, platform::AudioDevice const& device, uint32_t rate, uint16_t channels)
{
    auto ranges = host.supported_input_configs(device);
    std::optional<ChosenConfig> chosen;
    if (ranges)
        chosen = choose_input_config(*ranges, rate, channels);
    platform::StreamConfig config;
    if (!chosen) {
        logging::warn(Target::Audio, "Requested audio config {} Hz {} ch not supported; using default input config.", rate, channels);
        auto fallback = host.default_input_config(device);
        if (!fallback)
            return std::unexpected(AudioError::capture(fallback.error()));
        config = *fallback;
    } else {
        config = chosen->config;
        if (chosen->software_conversion) {
            logging::info(Target::Audio, "Requested audio config {} Hz {} ch unavailable; capturing at {} Hz {} ch (software resample).",
                rate, channels, config.sample_rate, config.channels);
        }
    }
    logging::info(Target::Audio, "Audio input config: sample_rate={} channels={} format={}", config.sample_rate, config.channels, sample_format_name(config.format));
    return config;
}

// Plays the development source when it is usable; false when the
// microphone must be used instead.
bool try_development_source(CaptureThreadInputs& inputs)
{
    // The caller has checked that `development` is set before this dereference.
    auto const& source = *inputs.source.development;
    auto wav = read_wav_file(source.path);
    if (!wav) {
        logging::error(Target::Audio, "Development audio source ignored ({}): {}", source.path, wav.error());
        return false;
    }
    std::vector<float> mono = wav->mono();
    // The reply must go out before playback, which blocks until the stop signal. The channel count
    // is 1 because the samples were already mixed to mono.
    inputs.reply.set_value(CaptureStarted { wav->sample_rate, 1, source.name });
    logging::warn(Target::Audio, "Development audio source: recording from {} as \"{}\" instead of a microphone", source.path, source.name);
    play_development_source(mono, wav->sample_rate, *inputs.sink, inputs.stop);
    return true;
}

}

std::expected<OpenedStream, AudioError> open_device_stream(platform::AudioHost& host, CaptureSourceSettings const& source,
    uint32_t sample_rate, uint16_t channels, std::shared_ptr<CaptureSink> const& sink)
{
    auto device = choose_device(host, source);
    if (!device)
        return std::unexpected(AudioError::no_input_device());
    if (device->name)
        logging::info(Target::Audio, "Audio input device: {}", *device->name);
    auto config = choose_config(host, *device, sample_rate, channels);
    if (!config)
        return std::unexpected(config.error());
    // Only the default configuration can get here with `Other`, since choose_input_config skips
    // ranges in that format.
    if (config->format == platform::SampleFormat::Other)
        return std::unexpected(AudioError::capture("unsupported sample format"));
    auto stream = host.open_input_stream(
        *device, *config,
        [sink](platform::RawSamples const& block) { sink->on_samples(block); },
        [](std::string const& error) { CaptureSink::audio_stream_error_callback(error); });
    if (!stream)
        return std::unexpected(AudioError::capture(stream.error()));
    return OpenedStream { std::move(*stream), CaptureStarted { config->sample_rate, config->channels, device->name } };
}

void start_input_stream(CaptureThreadInputs inputs)
{
    common::run_guarded([&] {
        // An unreadable WAV returns false without touching the promise, which leaves it free for
        // the device path; a promise can be fulfilled only once.
        if (inputs.source.development && try_development_source(inputs))
            return;
        auto opened = open_device_stream(*inputs.host, inputs.source, inputs.sample_rate, inputs.channels, inputs.sink);
        if (!opened) {
            inputs.reply.set_value(std::unexpected(opened.error()));
            return;
        }
        inputs.reply.set_value(opened->started);
        // A start that gave up waiting has already dropped the stop sender,
        // so a stream opened too late is closed again at once.
        inputs.stop.receive();
        opened->stream.reset();
    });
}

}
