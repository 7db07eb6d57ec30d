#include "services/instruction_commands.h"

#include "backend/backend_client.h"
#include "common/log.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/instruction_requests.h"
#include "services/instruction_settings.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

CommandResult to_command_result(InstructionAnswer answer)
{
    if (!answer)
        return std::unexpected(answer.error().text());
    return common::to_ordered(std::move(*answer));
}

CommandResult to_command_result(std::expected<InstructionSettings, std::string> const& settings)
{
    if (!settings)
        return std::unexpected(settings.error());
    return instruction_settings_answer(*settings);
}

bool mock_backend(CommandContext const& context)
{
    return context.app.app_state()->mock_backend;
}

backend::BackendClient client_of(CommandContext const& context)
{
    return backend::clone_backend_client(*context.app.app_state());
}

// Hands the local copy to the service the first time the service holds
// nothing, then records that this has been done (also when nothing was
// sent). The flag stays unset when the service refuses.
std::expected<InstructionSettings, std::string> migrate_local_settings(CommandContext const& context, backend::BackendClient const& client, InstructionSettings settings, Json const& templates)
{
    // The store is opened on each read of the settings, even after the migration, because the flag
    // lives there. If it cannot be opened the read fails, although the service has answered.
    auto store = context.app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    if (instruction_settings_migrated(**store))
        return settings;
    // The local ids are checked against the same template list as the service's. A local copy with
    // apply off whose ids all name missing templates therefore ends up unset and is not sent.
    auto local = sanitize_active_template_ids(load_local_instruction_settings(**store), templates);
    // Settings the service already holds win over the local copy. If the service has ids [4] and
    // the local copy [7], nothing is sent and [4] is returned; the local list goes out only when
    // the service's side is unset.
    if (is_unset(settings) && !is_unset(local)) {
        auto accepted = put_instruction_settings(client, local);
        if (!accepted)
            return std::unexpected(accepted.error());
        // From here on the service's own answer is used, so the caller sees what was stored and
        // not what was sent.
        settings = std::move(*accepted);
    }
    // Has to come after the PUT: marking first would lose the local settings for good if the
    // service then refused them. With the flag unset, the next read tries again.
    if (auto marked = mark_instruction_settings_migrated(**store); !marked)
        return std::unexpected(marked.error());
    return settings;
}

// The service's settings, cleaned of ids that name no template (the cleaned
// list is written back), after the one-time migration of the local copy.
std::expected<InstructionSettings, std::string> read_settings(CommandContext const& context)
{
    auto client = client_of(context);
    // Fetched before the settings because both the cleaning and the migration need the list. If it
    // fails the command ends here; going on with an empty list would strip every active id.
    auto templates = list_instruction_templates(client);
    if (!templates)
        return std::unexpected(templates.error().text());
    auto settings = get_service_instruction_settings(client);
    if (!settings)
        return settings;
    auto cleaned = sanitize_active_template_ids(*settings, *templates);
    // Comparing the ids is enough, as cleaning changes nothing else, and it spares a PUT when the
    // list is already clean. With templates 3 and 5, service ids [3, 3, 9] become [3] and are
    // written back, while [3, 5] causes no write.
    if (cleaned.active_template_ids != settings->active_template_ids) {
        settings = put_instruction_settings(client, cleaned);
        if (!settings)
            return settings;
    }
    return migrate_local_settings(context, client, std::move(*settings), *templates);
}

CommandResult get_settings(CommandContext const& context)
{
    if (mock_backend(context)) {
        auto store = context.app.open_settings_store();
        // A store that cannot be opened gives default settings here, not an error as in the other
        // paths that open it.
        return instruction_settings_answer(store ? load_local_instruction_settings(**store) : InstructionSettings {});
    }
    return to_command_result(read_settings(context));
}

// Mock-service mode keeps the settings in the local copy, as given.
std::expected<InstructionSettings, std::string> store_locally(CommandContext const& context, InstructionSettings const& settings)
{
    auto store = context.app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    if (auto saved = store_local_instruction_settings(**store, settings); !saved)
        return std::unexpected(saved.error());
    // Read back from the store, so the answer matches what a later get_instruction_settings in
    // this mode returns.
    return load_local_instruction_settings(**store);
}

// The service stores the settings as given; once it has them the local copy
// is never handed over.
std::expected<InstructionSettings, std::string> send_settings(CommandContext const& context, InstructionSettings const& settings)
{
    // The service comes first: a refused PUT must leave the flag unset so that the local copy can
    // still be migrated. An error after this point concerns the local store only; the service has
    // taken the settings by then.
    auto accepted = put_instruction_settings(client_of(context), settings);
    if (!accepted)
        return accepted;
    auto store = context.app.open_settings_store();
    if (!store)
        return std::unexpected(store.error());
    if (auto marked = mark_instruction_settings_migrated(**store); !marked)
        return std::unexpected(marked.error());
    return accepted;
}

CommandResult set_settings(CommandContext const& context)
{
    auto value = context.args.value("settings");
    if (!value)
        return std::unexpected(value.error());
    // The shape is checked before the mode is looked at, so mock-service mode refuses the same
    // malformed settings. The reader's text is reported as a fault of the "settings" argument.
    auto settings = read_instruction_settings(*value);
    if (!settings)
        return std::unexpected(context.args.invalid("settings", settings.error()));
    if (mock_backend(context))
        return to_command_result(store_locally(context, *settings));
    return to_command_result(send_settings(context, *settings));
}

CommandResult list_templates(CommandContext const& context)
{
    logging::debug(logging::Target::Commands, "backend_list_instruction_templates requested");
    if (mock_backend(context))
        return OrderedJson::array();
    return to_command_result(list_instruction_templates(client_of(context)));
}

CommandResult create_template(CommandContext const& context)
{
    // All three texts are required, unlike in update_template, and are checked even when the
    // answer will be a mock one.
    auto name = context.args.text("name");
    if (!name)
        return std::unexpected(name.error());
    auto scope = context.args.text("scope");
    if (!scope)
        return std::unexpected(scope.error());
    auto content = context.args.text("content");
    if (!content)
        return std::unexpected(content.error());
    logging::debug(logging::Target::Commands, "backend_create_instruction_template requested name={}", *name);
    if (mock_backend(context))
        return common::to_ordered(mock_created_instruction_template());
    return to_command_result(create_instruction_template(client_of(context), *name, *scope, *content));
}

CommandResult update_template(CommandContext const& context)
{
    auto template_id = context.args.u64("templateId");
    if (!template_id)
        return std::unexpected(template_id.error());
    // An omitted member is not an error: the inner optional stays empty and travels on to the
    // request, which sends it as null.
    auto name = context.args.optional_text("name");
    if (!name)
        return std::unexpected(name.error());
    auto scope = context.args.optional_text("scope");
    if (!scope)
        return std::unexpected(scope.error());
    auto content = context.args.optional_text("content");
    if (!content)
        return std::unexpected(content.error());
    logging::debug(logging::Target::Commands, "backend_update_instruction_template requested id={}", *template_id);
    if (mock_backend(context))
        return common::to_ordered(mock_updated_instruction_template(*template_id));
    return to_command_result(update_instruction_template(client_of(context), *template_id, *name, *scope, *content));
}

CommandResult delete_template(CommandContext const& context)
{
    auto template_id = context.args.u64("templateId");
    if (!template_id)
        return std::unexpected(template_id.error());
    logging::debug(logging::Target::Commands, "backend_delete_instruction_template requested id={}", *template_id);
    if (mock_backend(context))
        return common::to_ordered(mock_deleted_instruction_template(*template_id));
    return to_command_result(delete_instruction_template(client_of(context), *template_id));
}

}

// These names are what callers ask for, so renaming one breaks its callers even though the
// handlers here are private.
void register_instruction_commands(commands::CommandTable& table)
{
    table.add("get_instruction_settings", Execution::Asynchronous, get_settings);
    table.add("set_instruction_settings", Execution::Asynchronous, set_settings);
    table.add("backend_list_instruction_templates", Execution::Asynchronous, list_templates);
    table.add("backend_create_instruction_template", Execution::Asynchronous, create_template);
    table.add("backend_update_instruction_template", Execution::Asynchronous, update_template);
    table.add("backend_delete_instruction_template", Execution::Asynchronous, delete_template);
}

}
