// The six settings records: each getter answers its loader's record; each
// setter normalises, writes its keys in order, saves once, and answers.

#include "commands/settings_commands.h"
#include "commands/settings_record_helpers.h"
#include "lib/app_handle.h"
#include "text_injection/injection_normalizers.h"
#include "settings/settings_keys.h"
#include "lib/settings_loaders.h"
#include "settings/settings_store.h"
#include "settings/settings_values.h"

namespace murmaline::commands {

namespace keys = settings::keys;

namespace {

void register_recording_and_advanced(CommandTable& table)
{
    table.add("get_recording_settings", Execution::Synchronous, settings_getter([](lib::AppHandle const& app) { return lib::load_recording_settings(app); }));
    table.add("set_recording_settings", Execution::Synchronous, settings_setter<settings::RecordingSettings>(
        "RecordingSettings",
        [](RecordReader& reader) {
            return settings::RecordingSettings { reader.text("audio_format"), reader.u64_or("max_recording_seconds", settings::default_recording_max_seconds) };
        },
        [](CommandContext const& context, settings::RecordingSettings const& settings) -> CommandResult {
            auto written = write_settings(context.app, {
                { keys::recording_audio_format, settings::normalize_audio_format(settings.audio_format) },
                { keys::recording_max_seconds, settings::clamp_recording_max_seconds(settings.max_recording_seconds) },
            });
            if (!written)
                return std::unexpected(written.error());
            return settings::to_json(lib::load_recording_settings(context.app));
        }));

    table.add("get_advanced_settings", Execution::Synchronous, settings_getter([](lib::AppHandle const& app) { return lib::load_injection_settings(app); }));
    table.add("set_advanced_settings", Execution::Synchronous, settings_setter<settings::AdvancedSettings>(
        "AdvancedSettings",
        [](RecordReader& reader) {
            settings::AdvancedSettings settings;
            settings.paste_delay_ms = reader.u64("paste_delay_ms");
            settings.insert_delay_ms = reader.u64("insert_delay_ms");
            settings.copy_delay_ms = reader.u64("copy_delay_ms");
            settings.paste_shortcut = reader.text("paste_shortcut");
            settings.inject_method = reader.text("inject_method");
            return settings;
        },
        [](CommandContext const& context, settings::AdvancedSettings const& settings) -> CommandResult {
            auto written = write_settings(context.app, {
                { keys::advanced_paste_delay_ms, settings.paste_delay_ms },
                { keys::advanced_insert_delay_ms, settings.insert_delay_ms },
                { keys::advanced_copy_delay_ms, settings.copy_delay_ms },
                { keys::advanced_paste_shortcut, text_injection::normalize_paste_shortcut(settings.paste_shortcut) },
                { keys::advanced_inject_method, text_injection::normalize_inject_method(settings.inject_method) },
            });
            if (!written)
                return std::unexpected(written.error());
            return settings::to_json(lib::load_injection_settings(context.app));
        }));
}

void register_sync_and_update(CommandTable& table)
{
    table.add("get_sync_settings", Execution::Synchronous, settings_getter([](lib::AppHandle const& app) { return lib::load_sync_settings(app); }));
    table.add("set_sync_settings", Execution::Synchronous, settings_setter<settings::SyncSettings>(
        "SyncSettings",
        [](RecordReader& reader) {
            bool enabled = reader.boolean("enabled");
            return settings::SyncSettings { enabled, reader.u32("retention_days") };
        },
        [](CommandContext const& context, settings::SyncSettings const& requested) -> CommandResult {
            settings::SyncSettings settings { requested.enabled, settings::clamp_sync_retention_days(requested.retention_days) };
            auto written = write_settings(context.app, {
                { keys::sync_enabled, settings.enabled },
                { keys::sync_retention_days, settings.retention_days },
            });
            if (!written)
                return std::unexpected(written.error());
            return settings::to_json(settings);
        }));

    table.add("get_update_settings", Execution::Synchronous, settings_getter([](lib::AppHandle const& app) { return lib::load_update_channel(app); }));
    table.add("set_update_settings", Execution::Synchronous, settings_setter<settings::UpdateSettings>(
        "UpdateSettings",
        [](RecordReader& reader) { return settings::UpdateSettings { reader.text("channel") }; },
        [](CommandContext const& context, settings::UpdateSettings const& requested) -> CommandResult {
            settings::UpdateSettings settings { settings::normalize_update_channel(requested.channel) };
            if (auto written = write_settings(context.app, { { keys::update_channel, settings.channel } }); !written)
                return std::unexpected(written.error());
            return settings::to_json(settings);
        }));
}

}

// This is the only place that adds the history and start-up group, whose functions live in a file
// of their own. Calling it from register_settings_commands as well would add the same four names
// twice.
void register_settings_record_commands(CommandTable& table)
{
    register_recording_and_advanced(table);
    register_sync_and_update(table);
    register_history_and_startup_commands(table);
}

}
