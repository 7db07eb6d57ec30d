#pragma once

// The lines of the automation socket, read and written:
//
//   request  {"id":N,"cmd":"history_list","args":{...},"window":"main"}
//   answer   {"id":N,"ok":true,"value":...} or {"id":N,"ok":false,"error":...}
//   event    {"event":"recording_state","target":"*","payload":...}
//
// A request comes from outside: it is parsed with the depth limit of
// untrusted JSON, and its id is kept as the text it is echoed with, so no
// part of the request is copied.

#include "common/json.h"
#include "shell/shell.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace murmaline::shell {

// Longest request line accepted; a longer one is answered with an error and
// the connection is closed.
inline constexpr size_t max_request_bytes = 4 * 1024 * 1024;

// The internal request a second launch hands its arguments over with.
inline constexpr std::string_view second_instance_command = "__second_instance";

struct AutomationRequest {
    std::string id_json; // the request's id as JSON text; "null" without one
    CommandCall call; // args: always an object
};

// Reads one request line. The error is the answer line to send back.
std::expected<AutomationRequest, std::string> parse_automation_request(std::string_view line);

std::string automation_answer_line(std::string_view id_json, CommandReply const& reply);
std::string automation_error_line(std::string_view id_json, std::string_view message);
std::string automation_event_line(EventTarget const& target, std::string_view name, OrderedJson const& payload);

// The error line for a request line longer than `max_request_bytes`.
std::string request_too_large_line();

// The arguments and working folder of a second launch's hand-over request.
struct SecondInstanceRequest {
    std::vector<std::string> args;
    std::string cwd;
};
SecondInstanceRequest read_second_instance_request(Json const& args);
std::string second_instance_request_line(std::vector<std::string> const& args, std::string const& cwd);

}
