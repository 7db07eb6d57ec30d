#pragma once

// The permission operations of the program over the permission port: read
// and request the microphone permission, check trust for paste, request
// access to global key events, and open the matching settings panes. None
// keeps state; each call asks the system anew. Errors are texts.

#include "platform/permission_probe.h"
#include "platform/settings_panes.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace murmaline::platform {

MicrophoneStatus microphone_authorization_status(PermissionProbe& probe);

// Authorized: true; restricted or denied: false, without a request. Otherwise
// asks the system and waits for the answer until `timeout` has passed; a late
// answer is dropped and does no harm.
std::expected<bool, std::string> request_microphone_permission(PermissionProbe& probe,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

std::expected<void, std::string> open_microphone_privacy_settings(SettingsOpener const& opener);
// "failed to open Accessibility settings: {}" / "(exit status: {})".
std::expected<void, std::string> open_accessibility_privacy_settings(SettingsOpener const& opener);

// Trusted without a prompt when already trusted; otherwise the prompting
// check.
bool accessibility_trusted_with_prompt(PermissionProbe& probe);

// Granted (after a request when needed): `start_listener` runs and the
// answer is true. Not granted: the Input Monitoring pane is opened and the
// answer is false, or that pane's error text.
std::expected<bool, std::string> request_input_monitoring(PermissionProbe& probe, SettingsOpener const& opener,
    std::function<void()> const& start_listener);

// Opens the Input Monitoring pane, or, where the probe has a notice instead
// (no pane grants the access), shows that notice. "failed to open Input
// Monitoring settings: {}" / "(exit status: {})".
std::expected<void, std::string> open_input_monitoring_settings(PermissionProbe& probe, SettingsOpener const& opener);

}
