#pragma once

// The trigger steps of setup, in the order setup calls them: the SpeechMike
// state and device, the modifier listener, the SpeechMike mapping, action
// forwarder, connection callback and listener thread, and, once the state is
// registered, the double-tap triggers. All on the main thread.

#include "triggers/action_forwarder.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>

namespace murmaline::speechmike {
class HidApi;
class SpeechMikeListenerThread;
class SpeechMikeShared;
}
namespace murmaline::hotkeys {
class HotkeyListenerState;
}

namespace murmaline::triggers {

// Builds the SpeechMike state: the button table, the ids of
// MURMALINE_SPEECHMIKE_VID/PID, and the device (the mock device in
// mock-hardware mode, else the HID device when it can be opened now).
std::shared_ptr<speechmike::SpeechMikeShared> build_speechmike_state(lib::AppHandle& app, bool mock_hardware);
std::shared_ptr<speechmike::SpeechMikeShared> build_speechmike_state(lib::AppHandle& app, bool mock_hardware, speechmike::HidApi& hid);

// With global shortcuts on: gives the modifier listener the application
// handle and starts it (it stays inactive without the permission).
void start_global_shortcuts(lib::AppHandle& app);

// Replaces the SpeechMike mapping by button name -> "profile:{id}".
void install_speechmike_profile_map(speechmike::SpeechMikeShared& shared, std::map<std::string, uint64_t> const& profile_map);

// Creates the action forwarder and installs it as the SpeechMike action
// callback. The answer is kept for `install_double_tap_triggers`.
ActionForwarder install_speechmike_action_forwarder(lib::AppHandle& app, speechmike::SpeechMikeShared& shared, std::shared_ptr<TriggerActions> actions);

// Reports connection changes with `speechmike_status`.
void install_speechmike_connection_callback(lib::AppHandle& app, speechmike::SpeechMikeShared& shared);

// Starts the listener thread. Setup ends the process when this fails; the
// answer is kept in `AppState::speechmike_listener`.
std::expected<std::shared_ptr<speechmike::SpeechMikeListenerThread>, std::string> start_speechmike_listener(lib::AppHandle& app, std::shared_ptr<speechmike::SpeechMikeShared> shared, bool mock_hardware);
std::expected<std::shared_ptr<speechmike::SpeechMikeListenerThread>, std::string> start_speechmike_listener(lib::AppHandle& app, std::shared_ptr<speechmike::SpeechMikeShared> shared, bool mock_hardware, speechmike::HidApi& hid);

// Installs a second forwarder, sharing the SpeechMike forwarder's debounce,
// into the modifier listener, then the double-tap map of the profile map.
void install_double_tap_triggers(ActionForwarder const& speechmike_forwarder, std::map<std::string, uint64_t> const& double_tap_profile_map);

// Replaces the double-tap map by "shift"/"ctrl" -> "profile:{id}"; other
// keys are left out.
void install_double_tap_profile_map(hotkeys::HotkeyListenerState& state, std::map<std::string, uint64_t> const& profile_map);

}
