#pragma once

// Reading and building the answers of a text action.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murmaline::text_actions {

// The rewritten text of an answer, first match wins: `output_text`, `text`,
// `result` when a string, else `data.output_text` when a string. Any other
// shape has no output; the empty string is an output.
std::optional<std::string> text_action_output(Json const& answer);

// The answer made here instead of asking the service (echo switch or
// mock-service mode): {"echo", "mock", "output_text": input, "profile_id",
// "text": input}.
Json local_echo_answer(bool echo, bool mock_backend, uint64_t profile_id, std::string const& input);

}
