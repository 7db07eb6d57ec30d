#include "triggers/trigger_commands.h"

#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "macos_hotkeys/input_monitoring.h"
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

CommandResult mock_speechmike_press(CommandContext const& context)
{
    auto mask = context.args.u16("mask");
    if (!mask)
        return std::unexpected(mask.error());
    auto state = context.app.app_state();
    std::shared_ptr<speechmike::MockSpeechMikeDevice> mock;
    if (state->mock_hardware && state->speechmike)
        mock = std::dynamic_pointer_cast<speechmike::MockSpeechMikeDevice>(state->speechmike->device());
    if (!mock)
        return std::unexpected(speechmike::SpeechMikeError::device_unavailable().to_string());
    mock->push_report(speechmike::press_report(*mask));
    mock->push_report(speechmike::release_report());
    return OrderedJson();
}

CommandResult configure_speechmike_actions(CommandContext const& context)
{
    auto value = context.args.value("mapping");
    if (!value)
        return std::unexpected(value.error());
    if (!value->is_object())
        return std::unexpected(context.args.invalid("mapping", "invalid type: " + common::describe_json_value(*value) + ", expected a map"));
    std::map<std::string, std::string> mapping;
    for (auto const& [button, action] : value->items()) {
        auto text = common::expect_string(action);
        if (!text)
            return std::unexpected(context.args.invalid("mapping", text.error()));
        mapping.emplace(button, std::move(*text));
    }
    auto state = context.app.app_state();
    if (state->speechmike) {
        speechmike::log_action_mapping_updated(mapping);
        state->speechmike->set_action_mapping(std::move(mapping));
    }
    return OrderedJson();
}

CommandResult request_input_monitoring_permission(CommandContext const& context)
{
    auto granted = macos_hotkeys::request_input_monitoring(context.app);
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
}

}
