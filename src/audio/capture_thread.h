#pragma once

// The capture thread of one recording: it picks the source (development WAV
// file or an input device and configuration), opens the stream, replies with
// what the source really delivers, and keeps the stream open until its stop
// signal arrives or its sender is dropped.

#include "audio/audio_error.h"
#include "audio/capture_sink.h"
#include "audio/channel.h"
#include "audio/dev_wav_source.h"
#include "platform/audio_host.h"

#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace murmaline::audio {

struct CaptureStarted {
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    std::optional<std::string> device_name;
};

using CaptureReply = std::expected<CaptureStarted, AudioError>;

// Read from the environment by the start, on the caller's thread.
struct CaptureSourceSettings {
    std::optional<DevelopmentSource> development;
    // MURMALINE_AUDIO_LIST: log every candidate device.
    bool list_devices = false;
    // The stored device name, else MURMALINE_AUDIO_DEVICE.
    std::optional<std::string> device_name;
};

struct CaptureThreadInputs {
    std::promise<CaptureReply> reply;
    Channel<Signal>::Receiver stop;
    CaptureSourceSettings source;
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    std::shared_ptr<CaptureSink> sink;
    std::shared_ptr<platform::AudioHost> host;
};

// The thread body. When it ends without replying (a failure it could not
// report), the reply's channel closes and the start answers ThreadStart.
void start_input_stream(CaptureThreadInputs inputs);

struct OpenedStream {
    std::unique_ptr<platform::InputStream> stream;
    CaptureStarted started;
};

// Device and configuration choice and the stream's opening, with their logs.
std::expected<OpenedStream, AudioError> open_device_stream(platform::AudioHost& host, CaptureSourceSettings const& source,
    uint32_t sample_rate, uint16_t channels, std::shared_ptr<CaptureSink> const& sink);

}
