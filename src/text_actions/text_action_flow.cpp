#include "text_actions/text_action_flow.h"

#include "backend/backend_client.h"
#include "common/ids.h"
#include "common/log.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "settings/settings_keys.h"
#include "text_injection/text_injection.h"
#include "telemetry/telemetry.h"
#include "text_actions/text_action_answer.h"
#include "text_actions/text_action_events.h"
#include "text_actions/text_action_input.h"
#include "text_actions/text_action_request.h"

namespace murmaline::text_actions {

namespace {

using logging::Target;

// A JSON number that is a non-negative integer; anything else, or a store
// that cannot be opened, is no profile.
std::optional<uint64_t> configured_profile_id(lib::AppHandle const& app)
{
    auto store = app.open_settings_store();
    if (!store)
        return std::nullopt;
    return settings::store_u64(**store, settings::keys::text_action_profile_id);
}

// The service's answer, or the local echo when the service is not to be
// asked.
std::expected<Json, std::string> text_action_answer(lib::AppHandle const& app, lib::AppState& state, uint64_t profile_id, std::string const& input)
{
    backend::BackendClient client = backend::clone_backend_client(state);
    bool const echo = app.env().switch_on("MURMALINE_TEXT_ACTION_ECHO");
    // The echo holds the input as its output text, so the rest of the run, pasting included, goes
    // on as it does after a service answer.
    if (echo || state.mock_backend) {
        logging::info(Target::Commands, "Text action echo enabled (mock={}, input_len={})", state.mock_backend, input.size());
        // `echo` reports the switch, not the fact that this is an echo: in mock-service mode with
        // the switch off the answer has echo false and mock true.
        return local_echo_answer(echo, state.mock_backend, profile_id, input);
    }
    auto answer = post_text_action(client, input, profile_id, common::uuid_v4());
    if (!answer)
        return std::unexpected(answer.error().text());
    return std::move(*answer);
}

uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // The cast above drops fractions, so 1999 microseconds give 1. A negative count becomes 0
    // here, since converting it to unsigned would give a huge number.
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

// Pastes the output; answers the injection's failure text.
std::optional<std::string> paste_output(lib::AppHandle const& app, lib::AppState& state, TextActionResult const& result)
{
    if (!result.output) {
        logging::warn(Target::Commands, "Text action response missing output text");
        return std::nullopt;
    }
    logging::info(Target::Commands, "Text action complete profile_id={} duration_ms={} output_len={}", result.profile_id, result.duration_ms, result.output->size());
    auto injected = text_injection::inject_text(app, state, *result.output);
    if (injected)
        return std::nullopt;
    logging::warn(Target::Commands, "Text action inject failed: {}", injected.error());
    return injected.error();
}

}

std::expected<OrderedJson, std::string> run_text_action(lib::AppHandle const& app, lib::AppState& state, std::optional<std::string> const& mock_text)
{
    // A failure leaves the window remembered before in place.
    (void)text_injection::remember_frontmost_app(app, state);

    auto profile_id = configured_profile_id(app);
    if (!profile_id) {
        logging::warn(Target::Commands, "Text action requested but no profile id configured");
        emit_text_action_error(app, "Missing text action profile id");
        return std::unexpected(std::string("text action profile id not configured"));
    }
    logging::info(Target::Commands, "Text action start profile_id={}", *profile_id);
    auto fallback = app.env().switch_on("MURMALINE_TEXT_ACTION_CLIPBOARD_FALLBACK") ? ClipboardFallback::On : ClipboardFallback::Off;

    auto input = obtain_text_action_input(app, state, mock_text, fallback);
    if (!input) {
        if (input.error().event_error)
            emit_text_action_error(app, *input.error().event_error);
        return std::unexpected(input.error().answer);
    }

    auto const started = app.clock().monotonic_now();
    uint64_t const input_len = input->size();
    telemetry::record_telemetry_event("text_action.start", Json { { "input_len", input_len }, { "profile_id", *profile_id } });
    emit_text_action_started(app, input_len, *profile_id);

    auto answer = text_action_answer(app, state, *profile_id, *input);
    if (!answer)
        return std::unexpected(answer.error());

    TextActionResult result;
    result.duration_ms = whole_milliseconds(app.clock().monotonic_now() - started);
    result.profile_id = *profile_id;
    result.output = text_action_output(*answer);
    result.input = std::move(*input);
    result.raw = std::move(*answer);
    result.inject_error = paste_output(app, state, result);

    telemetry::record_telemetry_event("text_action.completed",
        Json { { "duration_ms", result.duration_ms }, { "injected", !result.inject_error }, { "input_len", input_len },
            { "output_len", result.output ? result.output->size() : 0 }, { "profile_id", *profile_id } });

    OrderedJson answer_object = to_json(result);
    emit_text_action_result(app, answer_object);
    emit_text_action_completed(app, result);
    return answer_object;
}

}
