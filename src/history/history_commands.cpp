#include "history/history_commands.h"

#include "common/log.h"
#include "common/text.h"
#include "history/history_deletion.h"
#include "history/history_query.h"
#include "history/history_schema.h"
#include "history/history_search_index.h"
#include "lib/app_handle.h"
#include "lib/settings_loaders.h"

#include <filesystem>

namespace murmaline::history {

namespace fs = std::filesystem;

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

// `source` tells listeners which command changed the history: "delete" or "purge".
void emit_history_updated(lib::AppHandle const& app, std::string_view source)
{
    app.emit_all("history_updated", OrderedJson { { "source", source } });
}

CommandResult history_list(CommandContext const& context)
{
    auto argument = context.args.optional_value("filters");
    if (!argument)
        return std::unexpected(argument.error());
    HistoryFilters filters;
    // Two layers are checked: the outer one holds a conversion error, the inner one is empty when
    // no filters were passed, and then the default filters apply.
    if (*argument) {
        auto parsed = parse_history_filters(**argument);
        if (!parsed)
            return std::unexpected(context.args.invalid("filters", parsed.error()));
        filters = *parsed;
    }
    // Either setting is enough to show the history; with both off the answer is an empty list and
    // the database is not opened. The filters were parsed before this, so malformed ones are an
    // error even then.
    if (!lib::load_history_settings(context.app).enabled && !lib::load_sync_settings(context.app).enabled)
        return OrderedJson::array();
    auto records = query_history(history_context(context.app), filters);
    if (!records)
        return std::unexpected(records.error());
    OrderedJson answer = OrderedJson::array();
    for (auto const& record : *records)
        answer.push_back(to_json(record));
    return answer;
}

// True when the path is the file of a recording in the history.
std::expected<bool, std::string> is_recorded_audio(HistoryContext const& context, std::string const& path)
{
    auto database = history_open_and_migrate(context);
    if (!database)
        return std::unexpected(database.error());
    auto statement = database->prepare("SELECT 1 FROM AudioRecordings WHERE file_path = ?1");
    if (!statement)
        return std::unexpected(statement.error());
    // Binding keeps quotes or other SQL characters in the path from becoming part of the
    // statement.
    if (auto bound = statement->bind(1, std::string_view(path)); !bound)
        return std::unexpected(bound.error());
    auto stepped = statement->step();
    if (!stepped)
        return std::unexpected(stepped.error());
    // One step is enough: a row means at least one recording has this path, Done means none has.
    return *stepped == StepResult::Row;
}

// Opens a recording with the desktop's default player. Only a file the
// history recorded, and only an existing regular file, is handed over, as an
// absolute path. The opener runs on the task runtime: with some desktops it
// waits until the player closes, which must not hold the main thread.
CommandResult history_open_audio(CommandContext const& context)
{
    auto path = context.args.text("path");
    if (!path)
        return std::unexpected(path.error());
    // Trimming serves only this test; the lookup below uses the path exactly as it was passed.
    if (common::trim_view(*path).empty())
        return std::unexpected("audio path empty");
    auto recorded = is_recorded_audio(history_context(context.app), *path);
    if (!recorded)
        return std::unexpected(recorded.error());
    if (!*recorded)
        return std::unexpected("audio path is not a recording of the history");
    std::error_code error;
    // The error_code overloads report failure without throwing. An absolute path also begins with
    // "/", so xdg-open cannot take a file name that starts with "-" for an option.
    fs::path absolute = fs::absolute(*path, error);
    if (error || !fs::is_regular_file(absolute, error))
        return std::unexpected("audio file not found");
    auto& app = context.app;
    // The task can outlive this call, so it owns its copy of the file name. The app is captured by
    // reference and has to outlive the task.
    app.runtime().spawn([&app, file = absolute.string()] {
        common::CommandRequest request;
        request.argv = { "xdg-open", file };
        auto started = app.runner().run(request);
        if (!started)
            logging::warn(logging::Target::Commands, "Failed to open audio file {}: {}", file, started.error());
    });
    // The answer does not wait for the opener; if that fails to start, only the log shows it.
    return OrderedJson(nullptr);
}

CommandResult history_delete_records(CommandContext const& context)
{
    auto ids = context.args.integer_list("ids");
    if (!ids)
        return std::unexpected(ids.error());
    auto confirmed = context.args.boolean("confirmed");
    if (!confirmed)
        return std::unexpected(confirmed.error());
    // A request without confirmation or without ids succeeds with null, deletes nothing and emits
    // no event.
    if (!*confirmed || ids->empty())
        return OrderedJson(nullptr);
    if (auto deleted = delete_history_records(history_context(context.app), *ids); !deleted)
        return std::unexpected(deleted.error());
    emit_history_updated(context.app, "delete");
    return OrderedJson(nullptr);
}

CommandResult purge_history(CommandContext const& context)
{
    auto confirmed = context.args.boolean("confirmed");
    if (!confirmed)
        return std::unexpected(confirmed.error());
    // Without confirmation the command still succeeds, but the history stays as it is.
    if (!*confirmed)
        return OrderedJson(nullptr);
    if (auto purged = purge_all_history(history_context(context.app)); !purged)
        return std::unexpected(purged.error());
    emit_history_updated(context.app, "purge");
    return OrderedJson(nullptr);
}

}

// The list, the deletions and the purge preview read or write the whole
// history, which takes long on a large one: they run as tasks, so the window
// stays responsive.
void register_history_commands(commands::CommandTable& table)
{
    table.add("history_list", Execution::Asynchronous, history_list);
    table.add("history_open_audio", Execution::Synchronous, history_open_audio);
    table.add("history_delete_records", Execution::Asynchronous, history_delete_records);
    table.add("history_purge_preview", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto preview = history_purge_preview(history_context(context.app));
        if (!preview)
            return std::unexpected(preview.error());
        return to_json(*preview);
    });
    table.add("purge_history", Execution::Asynchronous, purge_history);
}

void initialize_history_database(lib::AppHandle const& app)
{
    if (history_disabled_by_env(history_context(app)))
        return;
    // On a task, so that a large migration or the index back-fill never
    // delays the first answer; every operation migrates on its own anyway.
    app.runtime().spawn([&app] {
        auto context = history_context(app);
        if (auto database = history_open_and_migrate(context); !database) {
            logging::warn(logging::Target::App, "History DB init failed: {}", database.error());
            return;
        }
        complete_search_index(context, app.sleeper());
    });
}

}
