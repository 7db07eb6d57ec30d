#include "text_actions/text_action_events.h"

#include "lib/app_handle.h"

namespace murmaline::text_actions {

namespace {

constexpr std::string_view state_event = "text_action_state";

}

OrderedJson to_json(TextActionResult const& result)
{
    OrderedJson value = OrderedJson::object();
    value["duration_ms"] = result.duration_ms;
    value["inject_error"] = common::json_or_null<OrderedJson>(result.inject_error);
    value["input"] = result.input;
    value["output"] = common::json_or_null<OrderedJson>(result.output);
    value["profile_id"] = result.profile_id;
    value["raw"] = common::to_ordered(result.raw);
    return value;
}

void emit_text_action_error(lib::AppHandle const& app, std::string const& error)
{
    OrderedJson payload = OrderedJson::object();
    payload["error"] = error;
    payload["state"] = "error";
    app.emit_all(state_event, payload);
}

void emit_text_action_started(lib::AppHandle const& app, uint64_t input_len, uint64_t profile_id)
{
    OrderedJson payload = OrderedJson::object();
    payload["input_len"] = input_len;
    payload["profile_id"] = profile_id;
    payload["state"] = "started";
    app.emit_all(state_event, payload);
}

void emit_text_action_completed(lib::AppHandle const& app, TextActionResult const& result)
{
    OrderedJson payload = OrderedJson::object();
    payload["duration_ms"] = result.duration_ms;
    payload["inject_error"] = common::json_or_null<OrderedJson>(result.inject_error);
    payload["profile_id"] = result.profile_id;
    payload["state"] = "completed";
    app.emit_all(state_event, payload);
}

void emit_text_action_result(lib::AppHandle const& app, OrderedJson const& result)
{
    app.emit_all("text_action_result", result);
}

}
