#pragma once

// The choice of input device and capture configuration: pure functions over
// what the audio system reports, so that every rule can be tested without a
// device.

#include "platform/audio_host.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmaline::audio {

// The first device whose name contains `requested`, compared in lower case;
// devices without a readable name never match.
std::optional<size_t> find_device_by_name(std::span<platform::AudioDevice const> devices, std::string_view requested);

// The device name to look for: the stored one, else the environment's, else
// nothing (both trimmed; blank counts as absent).
std::optional<std::string> requested_device_name(std::optional<std::string> const& stored, std::optional<std::string> const& from_environment);

struct ChosenConfig {
    platform::StreamConfig config;
    // The chosen range needed another rate or more channels than asked for:
    // the encoder converts in software.
    bool software_conversion = false;
};

// The best range for the request, or nothing when no range has enough
// channels in a usable format. Ranges are compared by extra channels, then
// by the distance from the requested rate, then by format (f32, i16, u16);
// the first of equal ranges wins.
std::optional<ChosenConfig> choose_input_config(std::span<platform::InputConfigRange const> ranges, uint32_t rate, uint16_t channels);

// "f32", "i16", "u16" or "other", for logs.
std::string_view sample_format_name(platform::SampleFormat format);

}
