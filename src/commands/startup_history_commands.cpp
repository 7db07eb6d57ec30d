// The history and start-up settings, whose setters do more than write keys:
// the history setter applies retention at once, the start-up setter turns
// start at login on or off and tells every window.

#include "commands/settings_commands.h"
#include "commands/settings_record_helpers.h"
#include "history/history_retention.h"
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "settings/settings_values.h"

namespace murmaline::commands {

namespace keys = settings::keys;

namespace {

settings::HistorySettings read_history_argument(RecordReader& reader)
{
    settings::HistorySettings settings;
    settings.enabled = reader.boolean("enabled");
    settings.save_audio = reader.boolean("save_audio");
    settings.retention_days = reader.optional_u32("retention_days");
    return settings;
}

CommandResult set_history_settings(CommandContext const& context, settings::HistorySettings const& settings)
{
    auto written = write_settings(context.app, {
        { keys::history_enabled, settings.enabled },
        { keys::history_save_audio, settings.save_audio },
        { keys::history_retention_days, common::json_or_null(settings.retention_days) },
    });
    if (!written)
        return std::unexpected(written.error());
    // Retention applies at once (a retention of 0 days removes every row);
    // a failed purge is logged and does not change the answer.
    history::apply_history_retention(history::history_context(context.app), settings);
    OrderedJson event = OrderedJson::object();
    event["source"] = "settings";
    context.app.emit_all("history_updated", event);
    return settings::to_json(settings);
}

settings::StartupSettings read_startup_argument(RecordReader& reader)
{
    settings::StartupSettings settings;
    settings.minimize_to_tray_on_launch = reader.boolean("minimize_to_tray_on_launch");
    settings.close_to_tray = reader.boolean_or("close_to_tray", true);
    settings.badge_visibility = reader.text_or("badge_visibility", "");
    settings.launch_at_login = reader.boolean_or("launch_at_login", false);
    return settings;
}

// Registers or removes the autostart entry as asked. Turning it off leaves
// an entry alone that starts another copy of the program.
std::expected<void, std::string> apply_launch_at_login(platform::LoginItem& login_item, bool launch_at_login)
{
    if (launch_at_login)
        return login_item.register_item();
    if (login_item.matches())
        return login_item.unregister_item();
    return {};
}

CommandResult set_startup_settings(CommandContext const& context, settings::StartupSettings const& settings)
{
    auto written = write_settings(context.app, {
        { keys::start_minimized_to_tray, settings.minimize_to_tray_on_launch },
        { keys::close_to_tray, settings.close_to_tray },
        { keys::badge_visibility, settings::badge_visibility_value(settings.badge_visibility) },
    });
    if (!written)
        return std::unexpected(written.error());
    auto login_item = lib::app_login_item(context.app);
    auto applied = apply_launch_at_login(*login_item, settings.launch_at_login);
    auto stored = lib::load_startup_settings(context.app);
    context.app.emit_all("window_prefs_changed", settings::to_json(stored));
    if (!applied)
        return std::unexpected(applied.error());
    return settings::to_json(stored);
}

}

void register_history_and_startup_commands(CommandTable& table)
{
    table.add("get_history_settings", Execution::Synchronous, settings_getter([](lib::AppHandle const& app) { return lib::load_history_settings(app); }));
    // Its retention purge can remove many rows: a task, off the main thread.
    table.add("set_history_settings", Execution::Asynchronous, settings_setter<settings::HistorySettings>("HistorySettings", read_history_argument, set_history_settings));
    table.add("get_startup_settings", Execution::Synchronous, settings_getter([](lib::AppHandle const& app) { return lib::load_startup_settings(app); }));
    table.add("set_startup_settings", Execution::Synchronous, settings_setter<settings::StartupSettings>("StartupSettings", read_startup_argument, set_startup_settings));
}

}
