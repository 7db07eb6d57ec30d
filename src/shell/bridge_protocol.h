#pragma once

// The data that crosses the bridge between a page and the program: the
// page's request, {cmd, args} for a command or {dialog, options} for a
// native dialog, the answer {ok, value|error}, and the bridge script each
// page receives.

#include "common/json.h"
#include "shell/dialog_request.h"
#include "shell/shell.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::shell {

namespace detail {
// The text of bridge/murmaline_bridge.js, embedded at build time.
std::string_view bridge_script_text();
}

// The name of the script message handler the bridge posts to.
inline constexpr char const* bridge_channel = "murmaline";

// The bridge script, called with `label`.
std::string bridge_script_for(std::string_view label);

struct BridgeRequest {
    std::string command;
    Json args; // an object, or null when the page gave none
    // Set for a dialog request, which the shell answers itself (the command
    // is then empty).
    std::optional<DialogRequest> dialog;
};

// Reads a request as the page sent it (JSON text), a dialog's options
// included. The error is the text the page's promise is rejected with.
std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view message_json);

// {"ok":true,"value":...} or {"ok":false,"error":...}. Text that is not valid
// UTF-8 is repaired rather than failing the answer.
std::string bridge_answer_json(CommandReply const& reply);

// The JSON text of an event's payload, as the page's listeners receive it.
std::string payload_json(OrderedJson const& payload);

}
