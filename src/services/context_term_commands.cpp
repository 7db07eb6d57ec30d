/*
 * Commands in two groups. The vocabulary commands read their arguments and pass one request to a
 * shared runner, which answers with the service's JSON. The session commands change terms of the
 * dictation context session and answer with the session: live permanent changes go to the service
 * first and the session is then reloaded, while other changes are made directly on the held
 * session.
 */
#include "services/context_term_commands.h"

#include "backend/backend_client.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/context_service_client.h"
#include "services/context_session_refresh.h"
#include "services/context_vocabulary.h"
#include "services/dictation_context_terms.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

// A vocabulary change once its arguments are read: mock-service mode answers
// the canned vocabulary and sends nothing.
template<typename Request>
CommandResult run_vocabulary_request(CommandContext const& context, Request&& request)
{
    auto state = context.app.app_state();
    if (state->mock_backend)
        return common::to_ordered(canned_context_vocabulary());
    // The callable runs here, before this function returns, so the lambdas passed in may capture
    // their caller's local arguments by reference.
    auto answer = request(backend::clone_backend_client(*state));
    if (!answer)
        return std::unexpected(answer.error());
    return common::to_ordered(std::move(*answer));
}

// Answers a command with its keys in declaration order, unlike the published session event, whose
// keys are sorted.
CommandResult session_answer(std::expected<DictationContextSession, std::string> const& session)
{
    if (!session)
        return std::unexpected(session.error());
    return to_json(*session, KeyOrder::Declaration);
}

// After the service changed the vocabulary: the idle session built again,
// or the recording's session fetched again.
CommandResult reload_session(CommandContext const& context, lib::AppState& state, backend::BackendClient client, std::string const& workflow_id)
{
    BackendContextService service(std::move(client));
    // The workflow id tells which kind of session was held before the change: the idle one is
    // rebuilt from the vocabulary, a recording's is fetched by its id.
    if (workflow_id == idle_workflow_id)
        return session_answer(load_idle_context_session(context.app, state, service));
    return session_answer(refresh_context_session(context.app, state, service, workflow_id));
}

CommandResult add_dictation_context_terms(CommandContext const& context)
{
    auto values = context.args.text_list("values");
    if (!values)
        return std::unexpected(values.error());
    auto scope_text = context.args.text("scope");
    if (!scope_text)
        return std::unexpected(scope_text.error());
    // Checked after cleaning, so a list whose values are all dropped counts as empty. This also
    // comes before the scope check: an empty list with an unknown scope reports the missing term.
    auto cleaned = clean_context_term_values(*values);
    if (cleaned.empty())
        return std::unexpected(std::string("at least one context term is required"));
    auto scope = parse_context_term_scope(*scope_text);
    if (!scope)
        return std::unexpected(std::string("invalid dictation context scope"));
    auto state = context.app.app_state();
    // Only permanent terms in live mode reach the service. Transient terms, and permanent ones in
    // mock mode, skip this block and are added to the held session alone.
    if (*scope == ContextTermScope::Permanent && !state->mock_backend) {
        // Read before the post for two reasons: a failure here leaves the vocabulary untouched,
        // and the reload then concerns the session that was held when the command began.
        auto workflow_id = held_context_workflow_id(*state);
        if (!workflow_id)
            return std::unexpected(workflow_id.error());
        auto client = backend::clone_backend_client(*state);
        if (auto posted = post_context_terms(client, cleaned, "term"); !posted)
            return std::unexpected(posted.error());
        // The client is moved only now, after its last use for the post, and the reload sends its
        // request through the same clone.
        return reload_session(context, *state, std::move(client), *workflow_id);
    }
    return session_answer(add_context_terms_to_session(context.app, *state, cleaned, *scope));
}

// Removes one permanent term by its id, in the vocabulary when live or in the held session in mock
// mode.
CommandResult delete_dictation_permanent_context_term(CommandContext const& context)
{
    auto term_id = context.args.text("termId");
    if (!term_id)
        return std::unexpected(term_id.error());
    auto state = context.app.app_state();
    // Looked up ahead of the mock branch, so both modes need a held session; in live mode a
    // failure here means that nothing is deleted.
    auto workflow_id = held_context_workflow_id(*state);
    if (!workflow_id)
        return std::unexpected(workflow_id.error());
    if (state->mock_backend)
        return session_answer(remove_permanent_context_term(context.app, *state, *term_id));
    auto client = backend::clone_backend_client(*state);
    // A refused deletion ends the command before the reload, so the held session keeps the term.
    if (auto deleted = delete_context_term_request(client, *term_id); !deleted)
        return std::unexpected(deleted.error());
    return reload_session(context, *state, std::move(client), *workflow_id);
}

// Each lambda reads all its arguments before it calls the runner, so mock mode rejects bad
// arguments too. These commands leave the context session alone; they do not reload it after a
// change.
void register_vocabulary_commands(commands::CommandTable& table)
{
    table.add("get_context_vocabulary", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        return run_vocabulary_request(context, [](backend::BackendClient const& client) { return get_me_context(client); });
    });
    table.add("add_context_terms", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto values = context.args.text_list("values");
        if (!values)
            return std::unexpected(values.error());
        auto kind = context.args.text("kind");
        if (!kind)
            return std::unexpected(kind.error());
        // The values go out as given, without the cleaning and the empty check of the session
        // command, and the kind is the caller's instead of the fixed "term".
        return run_vocabulary_request(context, [&](backend::BackendClient const& client) { return post_context_terms(client, *values, *kind); });
    });
    table.add("delete_context_term", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto term_id = context.args.text("termId");
        if (!term_id)
            return std::unexpected(term_id.error());
        return run_vocabulary_request(context, [&](backend::BackendClient const& client) { return delete_context_term_request(client, *term_id); });
    });
    table.add("set_context_term_status", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto ids = context.args.text_list("ids");
        if (!ids)
            return std::unexpected(ids.error());
        auto status = context.args.text("status");
        if (!status)
            return std::unexpected(status.error());
        return run_vocabulary_request(context, [&](backend::BackendClient const& client) { return post_context_term_status(client, *ids, *status); });
    });
    table.add("set_context_settings", Execution::Asynchronous, [](CommandContext const& context) -> CommandResult {
        auto enabled = context.args.boolean("enabled");
        // Tests whether the argument could be read, not its value: "enabled": false passes this
        // check and is sent as false.
        if (!enabled)
            return std::unexpected(enabled.error());
        auto mode = context.args.text("mode");
        if (!mode)
            return std::unexpected(mode.error());
        return run_vocabulary_request(context, [&](backend::BackendClient const& client) { return put_context_settings(client, *enabled, *mode); });
    });
}

}

// Entry point for both groups; the vocabulary commands are added first, then the two that work on
// the session.
void register_context_term_commands(commands::CommandTable& table)
{
    register_vocabulary_commands(table);
    table.add("add_dictation_context_terms", Execution::Asynchronous, &add_dictation_context_terms);
    table.add("delete_dictation_permanent_context_term", Execution::Asynchronous, &delete_dictation_permanent_context_term);
}

}
