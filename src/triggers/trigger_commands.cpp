#include "triggers/trigger_commands.h"

#include "audio/capture_control.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "hotkeys/input_monitoring.h"
#include "platform/permissions.h"
#include "speechmike/action_mapping_log.h"
#include "speechmike/mock_speechmike_device.h"
#include "speechmike/speechmike_shared.h"
#include "speechmike/speechmike_status.h"

namespace murmaline::triggers {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

CommandResult get_speechmike_status(CommandContext const& context)
{
    return OrderedJson(speechmike::speechmike_is_connected(*context.app.app_state()));
}

// Answers null both when the LED was set and when there is no SpeechMike state; only a bad
// argument or a failed device call is an error. The argument is checked first, so a bad "enabled"
// fails even without a SpeechMike state.
CommandResult set_record_led(CommandContext const& context)
{
    auto enabled = context.args.boolean("enabled");
    if (!enabled)
        return std::unexpected(enabled.error());
    auto state = context.app.app_state();
    if (!state->speechmike)
        return OrderedJson();
    auto result = speechmike::set_speechmike_led(*state->speechmike, *enabled);
    if (!result)
        return std::unexpected(result.error().to_string());
    return OrderedJson();
}

// Plays one button click into the mock device, so the reports take the device's own path rather
// than calling an action directly.
CommandResult mock_speechmike_press(CommandContext const& context)
{
    auto mask = context.args.u16("mask");
    if (!mask)
        return std::unexpected(mask.error());
    auto state = context.app.app_state();
    std::shared_ptr<speechmike::MockSpeechMikeDevice> mock;
    // The cast gives null when the device is absent or of another type. Those cases, mock mode
    // being off and a missing SpeechMike state all end in the same "device unavailable" error
    // below.
    if (state->mock_hardware && state->speechmike)
        mock = std::dynamic_pointer_cast<speechmike::MockSpeechMikeDevice>(state->speechmike->device());
    if (!mock)
        return std::unexpected(speechmike::SpeechMikeError::device_unavailable().to_string());
    // The press must come before the release, and the release must follow, or the simulated button
    // would stay down.
    mock->push_report(speechmike::press_report(*mask));
    mock->push_report(speechmike::release_report());
    return OrderedJson();
}

// Replaces the whole button mapping or leaves it untouched: the new map is completed before the
// state sees it. The action texts are not compared with the known actions here.
CommandResult configure_speechmike_actions(CommandContext const& context)
{
    auto value = context.args.value("mapping");
    if (!value)
        return std::unexpected(value.error());
    if (!value->is_object())
        return std::unexpected(context.args.invalid("mapping", "invalid type: " + common::describe_json_value(*value) + ", expected a map"));
    std::map<std::string, std::string> mapping;
    // One value that is not a string refuses the whole command: { "a": "profile:3", "b": 5 } fails
    // at "b", and the entry already gathered for "a" is discarded with the local map.
    for (auto const& [button, action] : value->items()) {
        auto text = common::expect_string(action);
        if (!text)
            return std::unexpected(context.args.invalid("mapping", text.error()));
        mapping.emplace(button, std::move(*text));
    }
    auto state = context.app.app_state();
    // Without a SpeechMike state the checked mapping is dropped and the command still succeeds.
    if (state->speechmike) {
        // Logged before the move below, which may leave `mapping` empty.
        speechmike::log_action_mapping_updated(mapping);
        state->speechmike->set_action_mapping(std::move(mapping));
    }
    return OrderedJson();
}

// What this build and this desktop can do. Access to global key events, when
// the desktop grants it, also starts the double-tap listener (a running one
// stays as it is): that is how the listener starts once access appears.
CommandResult get_platform_capabilities(CommandContext const& context)
{
    auto probe = audio::permission_probe_of(*context.app.app_state());
    bool const input_monitoring = probe->input_monitoring_granted();
    if (input_monitoring)
        hotkeys::start_desktop_modifier_listener(context.app);
    auto const microphone = platform::microphone_authorization_status(*probe);
    OrderedJson capabilities = OrderedJson::object();
    capabilities["platform"] = "linux";
    capabilities["api_key_storage_mode"] = "keychain";
    capabilities["supports_global_hotkeys"] = true;
    capabilities["supports_modifier_double_tap"] = true;
    // A Wayland session may offer no way to paste at all.
    auto const& desktop = context.app.app_state()->desktop;
    capabilities["supports_text_injection"] = !desktop || !desktop->paste_unavailable_reason();
    capabilities["supports_speechmike"] = true;
    capabilities["supported_double_tap_keys"] = { "ctrl", "shift" };
    capabilities["requires_accessibility_permission"] = true;
    capabilities["requires_input_monitoring_permission"] = true;
    capabilities["requires_microphone_permission"] = true;
    capabilities["accessibility_permission_granted"] = probe->accessibility_trusted();
    capabilities["input_monitoring_permission_granted"] = input_monitoring;
    capabilities["microphone_permission_granted"] = microphone == platform::MicrophoneStatus::Authorized;
    capabilities["microphone_permission_status"] = platform::microphone_status_name(microphone);
    return capabilities;
}

CommandResult request_input_monitoring_permission(CommandContext const& context)
{
    auto granted = hotkeys::request_input_monitoring(context.app);
    if (!granted)
        return std::unexpected(granted.error());
    return OrderedJson(*granted);
}

}

void register_trigger_commands(commands::CommandTable& table)
{
    table.add("get_speechmike_status", Execution::Synchronous, get_speechmike_status);
    table.add("set_record_led", Execution::Synchronous, set_record_led);
    table.add("mock_speechmike_press", Execution::Synchronous, mock_speechmike_press);
    table.add("configure_speechmike_actions", Execution::Synchronous, configure_speechmike_actions);
    table.add("request_input_monitoring_permission", Execution::Synchronous, request_input_monitoring_permission);
    table.add("get_platform_capabilities", Execution::Synchronous, get_platform_capabilities);
}

}
