#pragma once

#include <map>
#include <string>

namespace murmaline::speechmike {

// "SpeechMike action mapping updated: {"REC": "profile:12"}" at debug level:
// written whenever a command replaces the button-to-action mapping.
void log_action_mapping_updated(std::map<std::string, std::string> const& mapping);

}
