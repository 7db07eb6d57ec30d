/*
 * Starts and stops the one recording that the active-capture slot of the app state can hold. A
 * start reads the stored settings, returns early if the slot is taken, asks for the microphone,
 * launches the threads and only then fills the slot. A stop empties the slot first and finishes
 * the capture afterwards. Mock hardware skips both the permission and the launch.
 */
#include "audio/capture_control.h"

#include "audio/capture_launch.h"
#include "audio/device_choice.h"
#include "common/log.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "platform/permissions.h"

#include <fmt/format.h>

#include <algorithm>

namespace murmaline::audio {

using logging::Target;

namespace {

constexpr char permission_required_text[] = "macOS Microphone permission is required for audio capture";
constexpr char permission_notice[] = "Murmaline a besoin de l'autorisation Microphone macOS pour enregistrer la dictée.";

// The defaults are what a recording uses when the settings store cannot be opened: no device name
// and Ogg/Opus.
struct StoredCaptureSettings {
    std::optional<std::string> device_name;
    AudioFormat format = AudioFormat::OggOpus;
};

StoredCaptureSettings read_stored_settings(lib::AppHandle const& app)
{
    StoredCaptureSettings settings;
    auto store = app.open_settings_store();
    if (!store)
        return settings;
    settings.device_name = lib::load_audio_input_device(**store);
    settings.format = recording_format_from_text(settings::store_text(**store, settings::keys::recording_audio_format));
    return settings;
}

// Combines the stored device with the environment, which can also supply a device name and switch
// on the device listing.
CaptureSourceSettings source_settings(lib::AppHandle const& app, StoredCaptureSettings const& stored)
{
    CaptureSourceSettings source;
    source.development = development_source(app.profile().dev_mode, app.env());
    source.list_devices = app.env().switch_on("MURMALINE_AUDIO_LIST");
    source.device_name = requested_device_name(stored.device_name, app.env().get("MURMALINE_AUDIO_DEVICE"));
    return source;
}

// Asks for the microphone; an error text when it is refused or cannot be
// asked.
std::expected<void, std::string> ensure_microphone_permission(lib::AppHandle const& app, lib::AppState const& state, CaptureTimeouts const& timeouts)
{
    auto probe = permission_probe_of(state);
    logging::info(Target::Commands, "macOS Microphone permission status before request: {}",
        platform::microphone_status_name(platform::microphone_authorization_status(*probe)));
    // Two failures are kept apart: an error from the request is returned as it is, while an
    // answered refusal also opens the privacy pane and emits "recording_error".
    auto granted = platform::request_microphone_permission(*probe, timeouts.permission);
    if (!granted)
        return std::unexpected(granted.error());
    logging::info(Target::Commands, "macOS Microphone permission status after request: {} granted={}",
        platform::microphone_status_name(platform::microphone_authorization_status(*probe)), *granted);
    if (*granted)
        return {};
    // The pane is a help for the user; the refusal stands either way.
    (void)platform::open_microphone_privacy_settings({ app.env() });
    OrderedJson payload = OrderedJson::object();
    payload["message"] = permission_notice;
    app.emit_all("recording_error", payload);
    return std::unexpected(permission_required_text);
}

// The answer can be out of date once the lock is released, so register_capture checks the slot
// again.
bool slot_is_taken(lib::AppState& state)
{
    return state.active_capture.with([](auto const& capture) { return capture != nullptr; });
}

// Stores the capture unless another start won meanwhile; the loser is
// dropped outside the lock, which ends its threads.
void register_capture(lib::AppState& state, std::shared_ptr<AudioCapture> capture)
{
    state.active_capture.with([&](auto& slot) {
        if (!slot)
            slot = std::exchange(capture, nullptr);
    });
}

}

// The bounds are inclusive: 0 is refused for either value, and max_capture_rate itself passes.
std::expected<void, std::string> check_capture_request(uint64_t sample_rate, uint64_t channels)
{
    if (sample_rate < 1 || sample_rate > max_capture_rate)
        return std::unexpected(fmt::format("sample rate {} Hz is not supported (expected 1 to {} Hz)", sample_rate, max_capture_rate));
    if (channels < 1 || channels > max_capture_channels)
        return std::unexpected(fmt::format("channel count {} is not supported (expected 1 to {})", channels, max_capture_channels));
    return {};
}

// A host placed in the state takes precedence over the system's.
std::shared_ptr<platform::AudioHost> audio_host_of(lib::AppState const& state)
{
    return state.audio_host ? state.audio_host : platform::system_audio_host();
}

std::shared_ptr<platform::PermissionProbe> permission_probe_of(lib::AppState const& state)
{
    return state.permission_probe ? state.permission_probe : platform::system_permission_probe();
}

std::expected<void, std::string> start_audio_capture_with_permission(lib::AppHandle const& app, lib::AppState& state,
    uint32_t sample_rate, uint16_t channels, CaptureTimeouts const& timeouts)
{
    auto stored = read_stored_settings(app);
    // Starting twice is not an error: the running capture goes on and the new rate and channel
    // count are ignored.
    if (slot_is_taken(state))
        return {};

    CaptureFormat format;
    format.target_rate = sample_rate;
    // Both encoders write mono or stereo: the mono mix, or that mix twice.
    format.target_channels = std::clamp<uint16_t>(channels, 1, 2);
    // Keeps the count before clamping: a request for 6 channels has target_channels 2 and
    // requested_channels 6.
    format.requested_channels = channels;
    format.format = stored.format;

    // Comes before the permission request, so mock hardware never prompts.
    if (state.mock_hardware) {
        register_capture(state, AudioCapture::without_device(format, app.clock()));
        return {};
    }
    if (auto permitted = ensure_microphone_permission(app, state, timeouts); !permitted)
        return permitted;

    CaptureLaunch launch { sample_rate, channels, format, source_settings(app, stored), timeouts.reply };
    auto capture = launch_capture(launch, { audio_host_of(state), app.clock(), window_level_callback(app) });
    if (!capture)
        return std::unexpected(capture.error().to_string());
    // A start that loses the slot to another one still reports success, since a capture is
    // running.
    register_capture(state, std::move(*capture));
    return {};
}

std::expected<AudioCaptureResult, std::string> stop_audio_capture(lib::AppState& state)
{
    // Taking the capture out in one exchange lets only one of two simultaneous stops have it; the
    // other gets the error. The slot is already free while stop() joins and encodes, so a new
    // start need not wait for that.
    auto capture = state.active_capture.exchange(nullptr);
    if (!capture)
        return std::unexpected("no active capture");
    return capture->stop();
}

}
