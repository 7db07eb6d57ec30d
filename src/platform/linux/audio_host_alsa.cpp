/*
 * Enumerates ALSA capture PCMs, probes what each can record and opens streams on them. Devices
 * come from the PCM hints, and their ids are the PCM names that later calls open again.
 * Capabilities are read from a PCM opened for the query, by narrowing its hardware parameter space
 * one setting at a time. The host object keeps no state between calls, so an answer describes the
 * device only at the moment of asking.
 */
#include "platform/linux/audio_host_alsa.h"

#include "platform/linux/alsa_handles.h"
#include "platform/linux/alsa_input_stream.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace murmaline::platform {

namespace {

struct HintsFree {
    void operator()(void** hints) const { snd_device_name_free_hint(hints); }
};

// ALSA hands out each hint value as a malloc'ed string, so it is copied and then released with
// free. A missing key gives nothing, which callers treat as information rather than as an error.
std::optional<std::string> hint_value(void* hint, char const* key)
{
    char* value = snd_device_name_get_hint(hint, key);
    if (!value)
        return std::nullopt;
    std::string text = value;
    std::free(value);
    return text;
}

// The first line of the description ("USB Audio CODEC, USB Audio"); the
// second line, when there is one, says what kind of access the PCM gives.
std::optional<std::string> display_name(std::optional<std::string> const& description)
{
    if (!description)
        return std::nullopt;
    // Without a line break find gives npos, and substr then keeps the whole description.
    return description->substr(0, description->find('\n'));
}

struct FormatEntry {
    snd_pcm_format_t alsa;
    SampleFormat format;
};

// The order is a preference: default_input_config takes the first entry the device accepts, so
// float wins over 16-bit where both work.
constexpr std::array<FormatEntry, 3> usable_formats { {
    { SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32 },
    { SND_PCM_FORMAT_S16_LE, SampleFormat::I16 },
    { SND_PCM_FORMAT_U16_LE, SampleFormat::U16 },
} };

// Setting a parameter narrows the space for good, so each format starts from a fresh copy of the
// full space. A refused channel count ends the search, since it is set before the format and would
// fail for the other formats too; a refused format only skips its own entry.
void add_ranges_for_channels(snd_pcm_t* pcm, snd_pcm_hw_params_t const* all, unsigned channels, std::vector<InputConfigRange>& ranges)
{
    for (auto const& entry : usable_formats) {
        auto params = alsa::hw_params_copy(all);
        if (!params || snd_pcm_hw_params_set_channels(pcm, params->get(), channels) < 0)
            return;
        if (snd_pcm_hw_params_set_format(pcm, params->get(), entry.alsa) < 0)
            continue;
        unsigned min_rate = 0, max_rate = 0;
        int direction = 0;
        if (snd_pcm_hw_params_get_rate_min(params->get(), &min_rate, &direction) < 0
            || snd_pcm_hw_params_get_rate_max(params->get(), &max_rate, &direction) < 0)
            continue;
        ranges.push_back({ static_cast<uint16_t>(channels), min_rate, max_rate, entry.format });
    }
}

}

std::expected<std::vector<AudioDevice>, std::string> AlsaAudioHost::input_devices()
{
    alsa::quiet_diagnostics();
    void** raw = nullptr;
    if (int result = snd_device_name_hint(-1, "pcm", &raw); result < 0)
        return std::unexpected(alsa::error_text(result));
    // Owns the whole hint array, so it is released on each way out of the function.
    std::unique_ptr<void*, HintsFree> hints(raw);
    std::vector<AudioDevice> devices;
    // The hint array ends with a null pointer; there is no count.
    for (void** hint = raw; *hint; ++hint) {
        auto name = hint_value(*hint, "NAME");
        auto direction = hint_value(*hint, "IOID");
        // No direction means both; "null" records silence, not a microphone.
        if (!name || name == "null" || (direction && *direction != "Input"))
            continue;
        devices.push_back({ *name, display_name(hint_value(*hint, "DESC")).value_or(*name) });
    }
    return devices;
}

std::optional<AudioDevice> AlsaAudioHost::default_input_device()
{
    // Opening the PCM is the test that a default exists at all. A failed or incomplete device
    // listing afterwards costs only the friendly name, and the id stands in for it.
    if (!alsa::open_capture(default_device_id))
        return std::nullopt;
    AudioDevice device { default_device_id, default_device_id };
    if (auto devices = input_devices()) {
        auto listed = std::find_if(devices->begin(), devices->end(), [](AudioDevice const& d) { return d.id == default_device_id; });
        if (listed != devices->end())
            device.name = listed->name;
    }
    return device;
}

std::expected<std::vector<InputConfigRange>, std::string> AlsaAudioHost::supported_input_configs(AudioDevice const& device)
{
    auto pcm = alsa::open_capture(device.id);
    if (!pcm)
        return std::unexpected(pcm.error());
    auto all = alsa::hw_params_any(pcm->get());
    if (!all)
        return std::unexpected(all.error());
    unsigned min_channels = 0, max_channels_seen = 0;
    if (int result = snd_pcm_hw_params_get_channels_min(all->get(), &min_channels); result < 0)
        return std::unexpected(alsa::error_text(result));
    if (int result = snd_pcm_hw_params_get_channels_max(all->get(), &max_channels_seen); result < 0)
        return std::unexpected(alsa::error_text(result));
    std::vector<InputConfigRange> ranges;
    // Bounds the loop: a plug-in device claiming 1 to 2^30 channels is probed for 1 to 32. A
    // device whose minimum is above the limit gives an empty list, not an error.
    unsigned const last = std::min<unsigned>(max_channels_seen, max_channels);
    for (unsigned channels = std::max(min_channels, 1u); channels <= last; ++channels)
        add_ranges_for_channels(pcm->get(), all->get(), channels, ranges);
    return ranges;
}

std::expected<StreamConfig, std::string> AlsaAudioHost::default_input_config(AudioDevice const& device)
{
    auto pcm = alsa::open_capture(device.id);
    if (!pcm)
        return std::unexpected(pcm.error());
    auto params = alsa::hw_params_any(pcm->get());
    if (!params)
        return std::unexpected(params.error());
    StreamConfig config;
    // Stays Other when the device accepts none of the usable formats; that is still a successful
    // answer, so callers must check the format.
    config.format = SampleFormat::Other;
    for (auto const& entry : usable_formats) {
        if (snd_pcm_hw_params_set_format(pcm->get(), params->get(), entry.alsa) == 0) {
            config.format = entry.format;
            break;
        }
    }
    // The wish goes in and the nearest possible value comes out: a mono microphone turns 2 into 1.
    // The format was fixed first and the channels come before the rate, so each choice is made
    // among the values the earlier ones left.
    unsigned channels = 2;
    if (int result = snd_pcm_hw_params_set_channels_near(pcm->get(), params->get(), &channels); result < 0)
        return std::unexpected(alsa::error_text(result));
    // Handled like the channels: a device that runs only at 44100 Hz changes this to 44100.
    unsigned rate = 48000;
    if (int result = snd_pcm_hw_params_set_rate_near(pcm->get(), params->get(), &rate, nullptr); result < 0)
        return std::unexpected(alsa::error_text(result));
    config.channels = static_cast<uint16_t>(std::min<unsigned>(channels, max_channels));
    config.sample_rate = rate;
    return config;
}

std::expected<std::unique_ptr<InputStream>, std::string> AlsaAudioHost::open_input_stream(
    AudioDevice const& device, StreamConfig const& config, DataCallback on_data, StreamErrorCallback on_error)
{
    return AlsaInputStream::open(device.id, config, std::move(on_data), std::move(on_error));
}

std::shared_ptr<AudioHost> system_audio_host()
{
    // Created on the first call and shared by later ones; the language makes this initialization
    // safe when threads race for it.
    static auto const host = std::make_shared<AlsaAudioHost>();
    return host;
}

}
