/*
 * Converts between lines of JSON text and the requests, answers and events of the automation
 * protocol. A failed parse returns a complete error line, ready to be sent as the answer. The
 * request's id travels as serialised JSON text, so an answer can repeat it whatever its type. The
 * lines are built without their closing newline.
 */
#include "shell/automation_request.h"

namespace murmaline::shell {

namespace {

std::string dump_repaired(Json const& value)
{
    // The indent of -1 gives compact output with no line breaks, which a protocol of one message
    // per line depends on. Invalid UTF-8 is replaced, where the default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_repaired(OrderedJson const& value)
{
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}

std::string automation_error_line(std::string_view id_json, std::string_view message)
{
    return automation_answer_line(id_json, CommandReply { false, OrderedJson(std::string(message)) });
}

std::string automation_answer_line(std::string_view id_json, CommandReply const& reply)
{
    // Written piece by piece so the value is serialised in place, not copied
    // into an answer object first.
    std::string line = "{\"id\":";
    // Inserted unescaped, so `id_json` must already be valid JSON. With 7 and a successful reply
    // of true, the line is {"id":7,"ok":true,"value":true}.
    line += id_json;
    line += reply.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
    line += dump_repaired(reply.value);
    line += '}';
    return line;
}

std::string automation_event_line(EventTarget const& target, std::string_view name, OrderedJson const& payload)
{
    std::string line = "{\"event\":";
    // Going through a JSON string adds the quotes and escapes special characters in the name.
    line += dump_repaired(Json(std::string(name)));
    line += ",\"target\":";
    line += dump_repaired(Json(target.label));
    line += ",\"payload\":";
    line += dump_repaired(payload);
    line += '}';
    return line;
}

std::string request_too_large_line()
{
    return automation_error_line("null", "request too large: lines are limited to " + std::to_string(max_request_bytes) + " bytes");
}

std::expected<AutomationRequest, std::string> parse_automation_request(std::string_view line)
{
    auto parsed = common::parse_untrusted_json(line);
    if (!parsed || !parsed->is_object()) {
        // Only the nesting error is passed on in its own words; other failures share one fixed
        // text.
        bool too_deep = !parsed && parsed.error().starts_with("JSON nested deeper");
        return std::unexpected(automation_error_line("null", too_deep ? "invalid request: " + parsed.error() : "invalid request: not a JSON object"));
    }
    Json& request = *parsed;
    AutomationRequest result;
    auto id = request.find("id");
    // Read before the other members so that the errors below can carry it. An absent id becomes
    // null.
    result.id_json = id == request.end() ? "null" : dump_repaired(*id);
    auto command = request.find("cmd");
    if (command == request.end() || !command->is_string())
        return std::unexpected(automation_error_line(result.id_json, "invalid request: missing cmd"));
    // `get_ref` throws on another type, hence the string test above. Moving out is fine because
    // the parsed object is local and "cmd" is not read again.
    result.call.command = std::move(command->get_ref<std::string&>());
    // An explicit null counts as absent, and both give an empty object.
    if (auto args = request.find("args"); args != request.end() && !args->is_null()) {
        if (!args->is_object())
            return std::unexpected(automation_error_line(result.id_json, "invalid request: args must be an object"));
        result.call.args = std::move(*args);
    } else {
        result.call.args = Json::object();
    }
    result.call.window = "main";
    // A window that is not a string is ignored and "main" stays.
    if (auto window = request.find("window"); window != request.end() && window->is_string())
        result.call.window = std::move(window->get_ref<std::string&>());
    return result;
}

SecondInstanceRequest read_second_instance_request(Json const& args)
{
    SecondInstanceRequest request;
    // Reads leniently: ["a", 1, "b"] gives "a" and "b", and a missing list gives no arguments.
    if (auto const* list = common::json_member(args, "args"); list && list->is_array())
        for (auto const& item : *list)
            if (item.is_string())
                request.args.push_back(item.get<std::string>());
    if (auto cwd = common::json_member_string(args, "cwd"))
        request.cwd = *cwd;
    return request;
}

std::string second_instance_request_line(std::vector<std::string> const& args, std::string const& cwd)
{
    // Each inner pair starts with a string, so the JSON library builds objects from these nested
    // braces, not arrays.
    Json request = { { "id", 0 }, { "cmd", std::string(second_instance_command) }, { "args", { { "args", args }, { "cwd", cwd } } } };
    return dump_repaired(request);
}

}
