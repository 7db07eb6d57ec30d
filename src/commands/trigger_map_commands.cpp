// The trigger maps: profile maps of the SpeechMike buttons and of the
// modifier double taps, and the key-combination map of the front end.

#include "commands/record_reader.h"
#include "commands/settings_commands.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "settings/settings_store.h"
#include "hotkeys/hotkey_listener_state.h"
#include "speechmike/action_mapping_log.h"
#include "speechmike/speechmike_shared.h"
#include "triggers/trigger_setup.h"

namespace murmaline::commands {

namespace keys = settings::keys;

namespace {

// Copies the entries in the map's own iteration order, for the profile maps and the key
// combinations alike.
template<typename Map>
OrderedJson map_json(Map const& map)
{
    // Begun as an object so that an empty map comes out as {}; a default-constructed value would
    // be null.
    OrderedJson object = OrderedJson::object();
    for (auto const& [name, value] : map)
        object[name] = value;
    return object;
}

// Reads the `mapping` argument and stores its non-null entries under `key`.
std::expected<lib::ProfileMap, std::string> store_profile_mapping(CommandContext const& context, std::string_view key)
{
    auto raw = context.args.value("mapping");
    if (!raw)
        return std::unexpected(raw.error());
    // Nothing has been written yet when the argument is missing or cannot be read as a mapping, so
    // a bad call leaves the stored one alone.
    auto mapping = read_profile_mapping(*raw);
    if (!mapping)
        return std::unexpected(context.args.invalid("mapping", mapping.error()));
    // Built from the argument alone, without merging in what was stored before; a mapping with no
    // entries gives {}.
    Json stored = Json::object();
    for (auto const& [name, id] : *mapping)
        stored[name] = id;
    if (auto written = write_settings(context.app, { { key, stored } }); !written)
        return std::unexpected(written.error());
    // The callers install just this mapping, and only after the write has succeeded, so a failed
    // write leaves the running triggers as they were.
    return *mapping;
}

void register_profile_map_commands(CommandTable& table)
{
    table.add("get_speechmike_profile_map", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return map_json(lib::load_speechmike_profile_map(context.app));
    });
    table.add("get_double_tap_profile_map", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return map_json(lib::load_double_tap_profile_map(context.app));
    });
    // The profile map replaces whatever mapping the buttons had, also one
    // set by configure_speechmike_actions.
    table.add("set_speechmike_profile_map", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto state = required_state(context);
        if (!state)
            return std::unexpected(state.error());
        auto mapping = store_profile_mapping(context, keys::speechmike_profile_map);
        if (!mapping)
            return std::unexpected(mapping.error());
        if (auto const& shared = (*state)->speechmike) {
            triggers::install_speechmike_profile_map(*shared, *mapping);
            speechmike::log_action_mapping_updated(shared->action_mapping());
        }
        return OrderedJson(nullptr);
    });
    // Every entry is stored; the listener takes only "shift" and "ctrl".
    table.add("set_double_tap_profile_map", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto mapping = store_profile_mapping(context, keys::double_tap_profile_map);
        if (!mapping)
            return std::unexpected(mapping.error());
        triggers::install_double_tap_profile_map(hotkeys::hotkey_listener_state(), *mapping);
        return OrderedJson(nullptr);
    });
}

// Writes the whole key-combination map; called with the map's lock held so
// that the file follows the order of the changes.
std::expected<void, std::string> save_hotkeys(lib::AppHandle const& app, lib::HotkeyMap const& map)
{
    Json stored = Json::object();
    for (auto const& [combination, action] : map)
        stored[combination] = action;
    return write_settings(app, { { keys::hotkeys, stored } });
}

// Runs the change and the save in one locked step. Were the lock released in between, two commands
// could change the map in one order and write it in the other, leaving the older map in the file.
// The result of the save comes out through `with`.
CommandResult change_hotkeys(CommandContext const& context, std::function<void(lib::HotkeyMap&)> change)
{
    auto state = required_state(context);
    if (!state)
        return std::unexpected(state.error());
    auto saved = (*state)->hotkeys.with([&](lib::HotkeyMap& map) {
        change(map);
        return save_hotkeys(context.app, map);
    });
    if (!saved)
        return std::unexpected(saved.error());
    return OrderedJson(nullptr);
}

void register_hotkey_commands(CommandTable& table)
{
    table.add("register_hotkey", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        // change_hotkeys checks the state too; checking here as well means that a missing state is
        // reported ahead of a bad argument.
        if (auto state = required_state(context); !state)
            return std::unexpected(state.error());
        auto combination = context.args.text("combination");
        if (!combination)
            return std::unexpected(combination.error());
        auto action = context.args.text("action");
        if (!action)
            return std::unexpected(action.error());
        // Registering a combination again replaces its action: "F5" set to "start" and then to
        // "stop" leaves one entry, "stop".
        return change_hotkeys(context, [&](lib::HotkeyMap& map) { map.insert_or_assign(*combination, *action); });
    });
    table.add("unregister_hotkey", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        if (auto state = required_state(context); !state)
            return std::unexpected(state.error());
        auto combination = context.args.text("combination");
        if (!combination)
            return std::unexpected(combination.error());
        // Erasing a combination that is not in the map is no error; the map is then saved
        // unchanged.
        return change_hotkeys(context, [&](lib::HotkeyMap& map) { map.erase(*combination); });
    });
    table.add("list_hotkeys", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto state = required_state(context);
        if (!state)
            return std::unexpected(state.error());
        // Lists the map held in memory, not the settings file.
        return map_json((*state)->hotkeys.get());
    });
    table.add("trigger_hotkey", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto state = required_state(context);
        if (!state)
            return std::unexpected(state.error());
        auto combination = context.args.text("combination");
        if (!combination)
            return std::unexpected(combination.error());
        (*state)->hotkeys.with([&](lib::HotkeyMap const& map) {
            // A combination that is not registered still sends the event, with "unknown" in place
            // of the action, and the command succeeds.
            auto it = map.find(*combination);
            context.app.emit_all_text("hotkey_triggered", it == map.end() ? "unknown" : it->second);
        });
        return OrderedJson(nullptr);
    });
}

}

void register_trigger_map_commands(CommandTable& table)
{
    register_profile_map_commands(table);
    register_hotkey_commands(table);
}

}
