#pragma once

// The port of the audio system: input devices, the configurations they
// support, and input streams that deliver captured blocks to a callback on
// the audio system's own thread. The ALSA implementation lives in
// platform/linux/audio_host_alsa.cpp; tests use a fake host.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace murmaline::platform {

// Sample formats as the capture code tells them apart; every other format a
// device may offer is `Other`.
enum class SampleFormat { F32, I16, U16, Other };

struct AudioDevice {
    // What the host needs to open the device again.
    std::string id;
    // The name shown to the user and matched against the chosen device, or
    // nothing when the device's name cannot be read.
    std::optional<std::string> name;
};

// One configuration range a device supports for capture.
struct InputConfigRange {
    uint16_t channels = 0;
    uint32_t min_rate = 0;
    uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::Other;

    bool operator==(InputConfigRange const&) const = default;
};

struct StreamConfig {
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    SampleFormat format = SampleFormat::Other;

    bool operator==(StreamConfig const&) const = default;
};

// One captured block, every channel interleaved, in the stream's format.
using RawSamples = std::variant<std::span<float const>, std::span<int16_t const>, std::span<uint16_t const>>;

// Called on the audio system's thread for every block. Must not block for
// long: the audio system's buffers overrun meanwhile.
using DataCallback = std::function<void(RawSamples const&)>;
// Called on the audio system's thread when the stream reports a problem; the
// stream goes on where it can.
using StreamErrorCallback = std::function<void(std::string const&)>;

// A running input stream. Destroying it stops the capture, ends the audio
// system's thread and drops both callbacks before the destructor returns.
class InputStream {
public:
    virtual ~InputStream() = default;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;

    // Every device that can capture, in the host's order.
    virtual std::expected<std::vector<AudioDevice>, std::string> input_devices() = 0;
    // The system's default capture device, or nothing when none exists.
    virtual std::optional<AudioDevice> default_input_device() = 0;
    virtual std::expected<std::vector<InputConfigRange>, std::string> supported_input_configs(AudioDevice const& device) = 0;
    virtual std::expected<StreamConfig, std::string> default_input_config(AudioDevice const& device) = 0;
    // Opens and starts a stream. The error is the audio system's text.
    virtual std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(
        AudioDevice const& device, StreamConfig const& config, DataCallback on_data, StreamErrorCallback on_error)
        = 0;
};

// The audio system of this machine (ALSA), shared by the whole process.
std::shared_ptr<AudioHost> system_audio_host();

}
