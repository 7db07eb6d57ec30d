/*
 * Turns page messages into BridgeRequest values and replies into JSON text. A message goes either
 * to the dialog parser or down the command path, and a failure on either comes back as the text
 * for the page.
 */
#include "shell/bridge_protocol.h"

#include "common/text.h"

namespace murmaline::shell {

std::string bridge_script_for(std::string_view label)
{
    // The label goes in as a JSON text literal: data, never script.
    std::string script(detail::bridge_script_text());
    while (!script.empty() && (script.back() == '\n' || script.back() == ' '))
        script.pop_back();
    // The script text must end in an expression that can be called; for the label main the result
    // ends in ("main");
    return script + "(" + common::json_quote(label) + ");\n";
}

namespace {

// {"dialog": kind, "options": {...} or null}, nothing else.
std::expected<BridgeRequest, std::string> parse_dialog_message(Json& message)
{
    auto kind = common::json_member_string(message, "dialog");
    bool only_known = true;
    // Any third key refuses the whole message: {"dialog":"open","cmd":"x"} is malformed.
    for (auto const& [key, value] : message.items())
        only_known = only_known && (key == "dialog" || key == "options");
    if (!kind || !only_known)
        return std::unexpected(std::string("malformed dialog request"));
    Json options = nullptr;
    if (auto member = message.find("options"); member != message.end())
        options = std::move(*member);
    auto dialog = parse_dialog_request(*kind, options);
    if (!dialog)
        return std::unexpected(dialog.error());
    return BridgeRequest { {}, nullptr, std::move(*dialog) };
}

}

std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view message_json)
{
    auto parsed = common::parse_untrusted_json(message_json);
    if (!parsed || !parsed->is_object())
        return std::unexpected(std::string("malformed command request"));
    Json& message = *parsed;
    // Tested before "cmd", so a message naming a dialog is never run as a command.
    if (common::json_member(message, "dialog"))
        return parse_dialog_message(message);
    auto command = common::json_member_string(message, "cmd");
    if (!command || command->empty())
        return std::unexpected(std::string("malformed command request"));
    // Missing args and an explicit null are treated alike; an array or a number is refused below.
    Json args = nullptr;
    if (auto member = message.find("args"); member != message.end())
        args = std::move(*member);
    if (!args.is_null() && !args.is_object())
        return std::unexpected("invalid args for command " + *command + ": expected an object");
    return BridgeRequest { std::move(*command), std::move(args), std::nullopt };
}

std::string bridge_answer_json(CommandReply const& reply)
{
    // Written piece by piece so the value is serialised in place, not copied
    // into an answer object first.
    return std::string(reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + payload_json(reply.value) + "}";
}

std::string payload_json(OrderedJson const& payload)
{
    // An indent of -1 writes compact text on one line. The replace handler puts U+FFFD for invalid
    // bytes, where the default one would throw.
    return payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}
