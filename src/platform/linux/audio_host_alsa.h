#pragma once

// The audio system on ALSA: capture devices from the PCM device hints (with
// their descriptions as names), configuration ranges from the hardware
// parameters, and input streams read on a thread of their own.

#include "platform/audio_host.h"

namespace murmaline::platform {

class AlsaAudioHost final : public AudioHost {
public:
    // Plug-in devices claim up to 2^30 channels; nobody records more than this.
    static constexpr uint16_t max_channels = 32;
    // The PCM opened when no device is named.
    static constexpr char const* default_device_id = "default";

    std::expected<std::vector<AudioDevice>, std::string> input_devices() override;
    std::optional<AudioDevice> default_input_device() override;
    std::expected<std::vector<InputConfigRange>, std::string> supported_input_configs(AudioDevice const& device) override;
    std::expected<StreamConfig, std::string> default_input_config(AudioDevice const& device) override;
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(
        AudioDevice const& device, StreamConfig const& config, DataCallback on_data, StreamErrorCallback on_error) override;
};

}
