/*
 * Writes the whole button mapping as a single debug line of JSON text, sorted by button.
 */
#include "speechmike/action_mapping_log.h"

#include "common/log.h"
#include "common/text.h"

namespace murmaline::speechmike {

void log_action_mapping_updated(std::map<std::string, std::string> const& mapping)
{
    std::string text = "{";
    for (auto const& [button, action] : mapping) {
        // More than the opening brace means an entry precedes this one.
        if (text.size() > 1)
            text += ", ";
        text += common::json_quote(button) + ": " + common::json_quote(action);
    }
    text += "}";
    logging::debug(logging::Target::SpeechMike, "SpeechMike action mapping updated: {}", text);
}

}
