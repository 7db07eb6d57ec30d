/*
 * Connects the audio command names to the capture and settings functions. Each handler reads its
 * arguments, calls the function that does the work and passes the first error on as the command's
 * own. Start and stop share nothing here: they meet in the active-capture slot of the app state.
 */
#include "audio/audio_commands.h"

#include "audio/capture_control.h"
#include "audio/input_devices.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "lib/settings_loaders.h"
#include "platform/permission_commands.h"

namespace murmaline::audio {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

CommandResult start_capture(CommandContext const& context)
{
    auto rate = context.args.u32("sampleRate");
    if (!rate)
        return std::unexpected(rate.error());
    auto channels = context.args.u16("channels");
    if (!channels)
        return std::unexpected(channels.error());
    // Checked before anything is started, so a rate or channel count out of range fails without a
    // microphone request.
    if (auto checked = check_capture_request(*rate, *channels); !checked)
        return std::unexpected(checked.error());
    auto state = context.app.app_state();
    if (auto started = start_audio_capture_with_permission(context.app, *state, *rate, *channels); !started)
        return std::unexpected(started.error());
    // Null also answers a start that found a capture already running.
    return OrderedJson(nullptr);
}

CommandResult stop_capture(CommandContext const& context)
{
    auto result = stop_audio_capture(*context.app.app_state());
    if (!result)
        return std::unexpected(result.error());
    return to_json(*result);
}

CommandResult list_devices(CommandContext const& context)
{
    auto host = audio_host_of(*context.app.app_state());
    return OrderedJson(list_audio_input_devices(*host));
}

CommandResult get_device(CommandContext const& context)
{
    // Reads the stored setting, which may differ from the device a running capture uses.
    auto device = lib::load_audio_input_device(context.app);
    return common::json_or_null<OrderedJson>(device);
}

CommandResult set_device(CommandContext const& context)
{
    // Two layers: the outer one fails on a bad argument, the inner optional goes to the store as
    // it is.
    auto device = context.args.optional_text("device");
    if (!device)
        return std::unexpected(device.error());
    auto store = context.app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    // A running capture keeps its device; the next start reads the new value.
    if (auto saved = store_audio_input_device(**store, *device); !saved)
        return std::unexpected(saved.error());
    return OrderedJson(nullptr);
}

}

void register_audio_commands(commands::CommandTable& table)
{
    table.add("start_audio_capture", Execution::Synchronous, start_capture);
    table.add("stop_audio_capture", Execution::Synchronous, stop_capture);
    table.add("list_audio_input_devices", Execution::Synchronous, list_devices);
    table.add("get_audio_input_device", Execution::Synchronous, get_device);
    table.add("set_audio_input_device", Execution::Synchronous, set_device);
    platform::register_permission_commands(table);
}

}
