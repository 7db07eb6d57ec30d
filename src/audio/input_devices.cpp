/*
 * Turns the audio host's devices into a clean list of names, and writes one picked name back to
 * the settings store. The two functions share no state.
 */
#include "audio/input_devices.h"

#include "common/log.h"
#include "common/text.h"
#include "settings/settings_keys.h"

#include <algorithm>

namespace murmaline::audio {

std::vector<std::string> list_audio_input_devices(platform::AudioHost& host)
{
    auto devices = host.input_devices();
    if (!devices) {
        logging::warn(logging::Target::Commands, "Failed to list audio input devices: {}", devices.error());
        return {};
    }
    std::vector<std::string> names;
    for (auto const& device : *devices) {
        if (device.name && !common::trim_view(*device.name).empty())
            names.push_back(*device.name);
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first: B, A, B becomes
    // A, B, B and then A, B.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::expected<void, std::string> store_audio_input_device(settings::SettingsStore& store, std::optional<std::string> const& device)
{
    std::string trimmed = device ? common::trim(*device) : std::string();
    store.set(std::string(settings::keys::audio_input_device), trimmed.empty() ? Json(nullptr) : Json(trimmed));
    // The new value is already set when saving fails; the error goes to the caller and nothing is
    // rolled back here.
    return store.save();
}

}
