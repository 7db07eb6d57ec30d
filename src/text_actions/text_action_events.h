#pragma once

// What the front end hears of a text action, on every window:
// `text_action_state` ("error", "started", "completed") and
// `text_action_result`. Payload keys are in sorted order.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::text_actions {

// The outcome of a run: the payload of `text_action_result` and the answer
// of `trigger_text_action`.
struct TextActionResult {
    uint64_t duration_ms = 0;
    std::optional<std::string> inject_error;
    std::string input;
    std::optional<std::string> output;
    uint64_t profile_id = 0;
    // The answer exactly as received or built.
    Json raw;
};

OrderedJson to_json(TextActionResult const& result);

void emit_text_action_error(lib::AppHandle const& app, std::string const& error);
void emit_text_action_started(lib::AppHandle const& app, uint64_t input_len, uint64_t profile_id);
void emit_text_action_completed(lib::AppHandle const& app, TextActionResult const& result);
void emit_text_action_result(lib::AppHandle const& app, OrderedJson const& result);

}
