#include "commands/settings_commands.h"

#include "lib/app_handle.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"
#include "settings/settings_values.h"

namespace murmaline::commands {

namespace keys = settings::keys;

std::expected<void, std::string> write_settings(settings::SettingsStore& store, std::initializer_list<std::pair<std::string_view, Json>> entries)
{
    for (auto const& [key, value] : entries)
        store.set(key, value);
    return store.save();
}

// Opens the store for callers that hold only the app handle. If opening fails, no key is set.
std::expected<void, std::string> write_settings(lib::AppHandle const& app, std::initializer_list<std::pair<std::string_view, Json>> entries)
{
    auto store = app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    return write_settings(**store, entries);
}

// Reports a missing state as an error text where app_state() is used without a check. The caller
// shares ownership, so the state stays alive while it is in use.
std::expected<std::shared_ptr<lib::AppState>, std::string> required_state(CommandContext const& context)
{
    if (auto state = context.app.try_app_state())
        return state;
    return std::unexpected(std::string("state not found for type AppState"));
}

namespace {

// A single stored unsigned number, or null: a store that cannot be opened
// and a value of another type read as null.
OrderedJson stored_number(lib::AppHandle const& app, std::string_view key)
{
    auto store = app.open_settings_store();
    if (!store)
        return nullptr;
    auto value = settings::store_u64(**store, key);
    return common::json_or_null<OrderedJson>(value);
}

CommandResult null_or_error(std::expected<void, std::string> const& written)
{
    if (!written)
        return std::unexpected(written.error());
    return OrderedJson(nullptr);
}

void register_profile_commands(CommandTable& table)
{
    table.add("get_voice_profile", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return stored_number(context.app, keys::voice_profile_id);
    });
    table.add("set_voice_profile", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto id = context.args.optional_u64("profileId");
        if (!id)
            return std::unexpected(id.error());
        return null_or_error(write_settings(context.app, { { keys::voice_profile_id, common::json_or_null(*id) } }));
    });
    table.add("get_primary_trigger_profile_id", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return stored_number(context.app, keys::primary_trigger_profile_id);
    });
    table.add("set_primary_trigger_profile_id", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto id = context.args.optional_u64("profileId");
        if (!id)
            return std::unexpected(id.error());
        if (auto written = write_settings(context.app, { { keys::primary_trigger_profile_id, common::json_or_null(*id) } }); !written)
            return std::unexpected(written.error());
        OrderedJson payload = OrderedJson::object();
        payload["profile_id"] = common::json_or_null<OrderedJson>(*id);
        context.app.emit_all("primary_trigger_profile_updated", payload);
        return OrderedJson(nullptr);
    });
    table.add("get_dictation_default_initialized", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto store = context.app.open_settings_store();
        return OrderedJson(store && settings::store_bool(**store, keys::dictation_default_initialized) == true);
    });
    table.add("set_dictation_default_initialized", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        return null_or_error(write_settings(context.app, { { keys::dictation_default_initialized, true } }));
    });
}

void register_locale_command(CommandTable& table)
{
    table.add("set_ui_locale", Execution::Synchronous, [](CommandContext const& context) -> CommandResult {
        auto locale = context.args.text("locale");
        if (!locale)
            return std::unexpected(locale.error());
        return null_or_error(write_settings(context.app, { { keys::ui_locale, settings::normalize_ui_locale(*locale) } }));
    });
}

}

// The history and start-up group is not called here, because register_settings_record_commands
// already adds it.
void register_settings_commands(CommandTable& table)
{
    register_backend_config_commands(table);
    register_profile_commands(table);
    register_trigger_map_commands(table);
    register_locale_command(table);
    register_settings_record_commands(table);
}

}
