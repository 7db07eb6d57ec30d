#pragma once

// The input devices as the settings show them, and the chosen device kept in
// the settings store under `audio_input_device`.

#include "settings/settings_store.h"
#include "platform/audio_host.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murmaline::audio {

// Device names with text after trimming, as the devices report them, sorted,
// without duplicates; empty (with a warning) when they cannot be listed.
std::vector<std::string> list_audio_input_devices(platform::AudioHost& host);

// Writes the trimmed name, or null for a blank or absent one, and saves.
std::expected<void, std::string> store_audio_input_device(settings::SettingsStore& store, std::optional<std::string> const& device);

}
