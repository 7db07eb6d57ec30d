#include "services/macro_commands.h"

#include "backend/backend_client.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/macro_requests.h"

namespace murmaline::services {

namespace {

using commands::Arguments;
using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;
using commands::Resolved;

CommandResult to_command_result(MacroAnswer answer)
{
    if (!answer)
        return std::unexpected(answer.error().text());
    return common::to_ordered(std::move(*answer));
}

// Read from the app state on each call, so a handler follows the mode in force when the command
// runs.
bool mock_backend(CommandContext const& context)
{
    return context.app.app_state()->mock_backend;
}

backend::BackendClient client_of(CommandContext const& context)
{
    return backend::clone_backend_client(*context.app.app_state());
}

// An optional list of texts; null counts as absent.
Resolved<std::optional<std::vector<std::string>>> optional_text_list(Arguments const& args, std::string_view key)
{
    // Two layers come back: the outer one fails when the argument can't be read, the inner one is
    // empty when it was not given. They are tested in that order before the value is reached
    // through both.
    auto value = args.optional_value(key);
    if (!value)
        return std::unexpected(value.error());
    // Absent is not the same as empty. Without the argument the update leaves the triggers out of
    // its body, while [] gives an empty list that is sent and replaces them.
    if (!*value)
        return std::optional<std::vector<std::string>> {};
    auto const& list = **value;
    if (!list.is_array())
        return std::unexpected(args.invalid(key, "invalid type: " + common::describe_json_value(list) + ", expected a sequence"));
    std::vector<std::string> texts;
    texts.reserve(list.size());
    // One element that is not a string rejects the whole list: ["a", 3] is an error, not a list
    // holding just "a".
    for (auto const& element : list) {
        auto text = common::expect_string(element);
        if (!text)
            return std::unexpected(args.invalid(key, text.error()));
        texts.push_back(std::move(*text));
    }
    return texts;
}

CommandResult list_macros(CommandContext const& context)
{
    if (mock_backend(context))
        return OrderedJson::array();
    return to_command_result(list_dictation_macros(client_of(context)));
}

Resolved<NewDictationMacro> new_macro(Arguments const& args)
{
    auto name = args.text("name");
    if (!name)
        return std::unexpected(name.error());
    auto triggers = args.text_list("triggers");
    if (!triggers)
        return std::unexpected(triggers.error());
    auto content = args.text("content");
    if (!content)
        return std::unexpected(content.error());
    auto enabled = args.optional_boolean("enabled");
    if (!enabled)
        return std::unexpected(enabled.error());
    // A macro created without the argument is enabled; an explicit false is kept, since the
    // default fills in only for an absent value.
    return NewDictationMacro { std::move(*name), std::move(*triggers), std::move(*content), enabled->value_or(true) };
}

CommandResult create_macro(CommandContext const& context)
{
    auto macro = new_macro(context.args);
    if (!macro)
        return std::unexpected(macro.error());
    // The arguments must be valid even here, but they do not shape the answer, which has id 1 for
    // whatever macro was given.
    if (mock_backend(context))
        return common::to_ordered(mock_created_dictation_macro());
    return to_command_result(create_dictation_macro(client_of(context), *macro));
}

// Reads the same four members as new_macro, but an absent one stays empty so that
// macro_changes_body leaves it out. In particular, enabled gets no default here: with one,
// renaming a disabled macro would also switch it on.
Resolved<DictationMacroChanges> macro_changes(Arguments const& args)
{
    auto name = args.optional_text("name");
    if (!name)
        return std::unexpected(name.error());
    auto triggers = optional_text_list(args, "triggers");
    if (!triggers)
        return std::unexpected(triggers.error());
    auto content = args.optional_text("content");
    if (!content)
        return std::unexpected(content.error());
    auto enabled = args.optional_boolean("enabled");
    if (!enabled)
        return std::unexpected(enabled.error());
    return DictationMacroChanges { std::move(*name), std::move(*triggers), std::move(*content), *enabled };
}

CommandResult update_macro(CommandContext const& context)
{
    // The id is checked before the changes, so when both are bad the caller sees the error about
    // the id.
    auto macro_id = context.args.i64("macroId");
    if (!macro_id)
        return std::unexpected(macro_id.error());
    auto changes = macro_changes(context.args);
    if (!changes)
        return std::unexpected(changes.error());
    if (mock_backend(context))
        return common::to_ordered(mock_updated_dictation_macro(*macro_id));
    return to_command_result(update_dictation_macro(client_of(context), *macro_id, *changes));
}

CommandResult delete_macro(CommandContext const& context)
{
    auto macro_id = context.args.i64("macroId");
    if (!macro_id)
        return std::unexpected(macro_id.error());
    if (mock_backend(context))
        return common::to_ordered(mock_deleted_dictation_macro(*macro_id));
    return to_command_result(delete_dictation_macro(client_of(context), *macro_id));
}

CommandResult suggest_macro(CommandContext const& context)
{
    auto text = context.args.text("text");
    if (!text)
        return std::unexpected(text.error());
    // The mock suggestion uses the text just read as its content, so the argument matters in this
    // mode too.
    if (mock_backend(context))
        return common::to_ordered(mock_suggested_dictation_macro(*text));
    return to_command_result(suggest_dictation_macro(client_of(context), *text));
}

}

// The handlers are free functions without state of their own. What they need arrives in the
// context, so nothing has to be kept alive for the table.
void register_macro_commands(commands::CommandTable& table)
{
    table.add("backend_list_dictation_macros", Execution::Asynchronous, list_macros);
    table.add("backend_create_dictation_macro", Execution::Asynchronous, create_macro);
    table.add("backend_update_dictation_macro", Execution::Asynchronous, update_macro);
    table.add("backend_delete_dictation_macro", Execution::Asynchronous, delete_macro);
    table.add("backend_suggest_dictation_macro", Execution::Asynchronous, suggest_macro);
}

}
