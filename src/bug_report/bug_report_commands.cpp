/*
 * Registers two asynchronous commands and adapts them to the functions that do the work. Each
 * handler reads its arguments, returns the first error as the command's failure, and turns a good
 * result into JSON. The handlers share no state: the ZIP path and report id that the bundle
 * command answers with come back to the upload command as its zipPath and reportId arguments.
 */
#include "bug_report/bug_report_commands.h"

#include "backend/backend_client.h"
#include "bug_report/bug_report_bundle.h"
#include "bug_report/bug_report_upload.h"
#include "common/log.h"
#include "common/rfc3339.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"

#include <filesystem>

namespace murmaline::bug_report {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

namespace {

// A malformed input is reported through context.args.invalid under the argument name "input",
// while an error of the bundle itself is passed on as it is.
CommandResult create_bundle(CommandContext const& context)
{
    auto argument = context.args.value("input");
    if (!argument)
        return std::unexpected(argument.error());
    auto input = parse_bug_report_input(*argument);
    if (!input)
        return std::unexpected(context.args.invalid("input", input.error()));
    auto result = create_bug_report_bundle(context.app, *input);
    if (!result)
        return std::unexpected(result.error());
    return to_json(*result);
}

CommandResult upload(CommandContext const& context)
{
    auto zip_path = context.args.text("zipPath");
    if (!zip_path)
        return std::unexpected(zip_path.error());
    auto report_id = context.args.text("reportId");
    if (!report_id)
        return std::unexpected(report_id.error());
    auto title = context.args.optional_text("title");
    if (!title)
        return std::unexpected(title.error());
    BugReportUpload request { *zip_path, *report_id, *title };

    // The error_code overload makes a failed lookup read as false instead of throwing. The value
    // only feeds the log line; it does not decide whether the upload goes on.
    std::error_code error;
    bool zip_exists = std::filesystem::exists(request.zip_path, error);
    logging::debug(logging::Target::Commands, "backend_upload_bug_report requested report_id={} zip_exists={}", request.report_id, zip_exists);
    if (auto checked = check_bug_report_upload(request); !checked)
        return std::unexpected(checked.error());
    auto state = context.app.app_state();
    // Mock mode answers here, after the argument checks but before a client is cloned or the ZIP
    // is opened. The caller gets its own report id back, with the app clock's time as the time of
    // receipt.
    if (state->mock_backend)
        return to_json(BackendBugReportUploadResult { request.report_id, "received", common::format_rfc3339(context.app.clock().wall_now()) });
    auto client = backend::clone_backend_client(*state);
    auto uploaded = upload_bug_report(client, request);
    if (!uploaded)
        return std::unexpected(uploaded.error());
    return to_json(*uploaded);
}

}

void register_bug_report_commands(commands::CommandTable& table)
{
    table.add("create_bug_report_bundle", Execution::Asynchronous, &create_bundle);
    table.add("backend_upload_bug_report", Execution::Asynchronous, &upload);
}

}
