/*
 * Picks the rewritten text out of an answer, and builds a local answer that the same reader
 * understands.
 */
#include "text_actions/text_action_answer.h"

namespace murmaline::text_actions {

std::optional<std::string> text_action_output(Json const& answer)
{
    for (char const* key : { "output_text", "text", "result" }) {
        // A member of another type is passed over: {"output_text": 5, "text": "a"} gives "a".
        if (auto text = common::json_member_string(answer, key))
            return text;
    }
    if (auto const* data = common::json_member(answer, "data"))
        return common::json_member_string(*data, "output_text");
    return std::nullopt;
}

Json local_echo_answer(bool echo, bool mock_backend, uint64_t profile_id, std::string const& input)
{
    return Json { { "echo", echo }, { "mock", mock_backend }, { "output_text", input }, { "profile_id", profile_id }, { "text", input } };
}

}
