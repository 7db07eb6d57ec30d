#include "services/file_transcription_commands.h"

#include "lib/app_handle.h"
#include "services/file_transcription.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;

CommandResult backend_transcribe_file(CommandContext const& context)
{
    auto file_path = context.args.text("filePath");
    if (!file_path)
        return std::unexpected(file_path.error());
    auto filename = context.args.optional_text("filename");
    if (!filename)
        return std::unexpected(filename.error());
    auto profile_id = context.args.optional_u64("profileId");
    if (!profile_id)
        return std::unexpected(profile_id.error());
    auto answer = transcribe_file(context.app, *context.app.app_state(), { *file_path, *filename, *profile_id });
    if (!answer)
        return std::unexpected(answer.error());
    return common::to_ordered(std::move(*answer));
}

}

void register_file_transcription_commands(commands::CommandTable& table)
{
    table.add("backend_transcribe_file", commands::Execution::Asynchronous, &backend_transcribe_file);
}

}
