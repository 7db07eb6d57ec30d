/*
 * Two handlers that each turn a command's arguments into one service request. Both read the
 * arguments first and stop at the first one that fails, then answer from a mock in mock mode, or
 * else send through a clone of the state's client. The registration function at the end ties them
 * to their command names.
 */
#include "services/action_commands.h"

#include "common/ids.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/feedback_instruction.h"
#include "text_actions/text_action_request.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;

// Reduces a service error to its text, since a command's error is plain text; a good answer is
// moved into the ordered JSON form that commands return.
CommandResult to_command_result(std::expected<Json, backend::BackendError> answer)
{
    if (!answer)
        return std::unexpected(answer.error().text());
    return common::to_ordered(std::move(*answer));
}

CommandResult generate_feedback_instruction_command(CommandContext const& context)
{
    auto original = context.args.optional_text("originalTextSnippet");
    if (!original)
        return std::unexpected(original.error());
    auto corrected = context.args.optional_text("correctedText");
    if (!corrected)
        return std::unexpected(corrected.error());
    auto comment = context.args.text("userCorrectionComment");
    if (!comment)
        return std::unexpected(comment.error());

    // The state is taken only after all arguments were read, so a bad argument gives the same
    // error in mock mode as in live mode.
    auto state = context.app.app_state();
    if (state->mock_backend)
        return common::to_ordered(mock_feedback_instruction());
    backend::BackendClient client = backend::clone_backend_client(*state);
    FeedbackCorrection correction { std::move(*original), std::move(*corrected), std::move(*comment) };
    // Each call gets a fresh UUID, so two identical corrections still go out under different ids.
    return to_command_result(generate_feedback_instruction(client, correction, common::uuid_v4()));
}

CommandResult run_text_action_command(CommandContext const& context)
{
    auto profile_id = context.args.u64("profileId");
    if (!profile_id)
        return std::unexpected(profile_id.error());
    auto text = context.args.text("text");
    if (!text)
        return std::unexpected(text.error());

    auto state = context.app.app_state();
    // The mock is built from the profile id and text just read, and no client is cloned for it.
    if (state->mock_backend)
        return common::to_ordered(text_actions::mock_text_action_answer(*profile_id, *text));
    backend::BackendClient client = backend::clone_backend_client(*state);
    return to_command_result(text_actions::post_text_action(client, *text, *profile_id, common::uuid_v4()));
}

}

void register_action_commands(commands::CommandTable& table)
{
    table.add("backend_generate_feedback_instruction", commands::Execution::Asynchronous, &generate_feedback_instruction_command);
    table.add("backend_run_text_action", commands::Execution::Asynchronous, &run_text_action_command);
}

}
