/*
 * Connects four front-end commands to the account sign-in and device functions: each handler reads
 * its arguments, picks a client and turns the answer into ordered JSON or an error text. The
 * sign-in commands use a fresh client for the address that was typed, the device commands a clone
 * of the configured one. Arguments are read one at a time, and the first that fails ends the
 * command before a client is made.
 */
#include "services/account_commands.h"

#include "common/log.h"
#include "lib/app_handle.h"
#include "lib/app_state.h"
#include "services/account_device.h"
#include "services/account_sign_in.h"

namespace murmaline::services {

namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Execution;

// Sign-in errors are plain texts already and pass through unchanged, whereas the device commands
// below have to call `text()` on theirs.
CommandResult from_sign_in(SignInAnswer answer)
{
    if (!answer)
        return std::unexpected(answer.error());
    return common::to_ordered(std::move(*answer));
}

// A client for the address the user typed, without any service header.
backend::BackendClient sign_in_client(CommandContext const& context, std::string const& base_url)
{
    return backend::fresh_backend_client(*context.app.app_state(), base_url);
}

CommandResult login_code(CommandContext const& context)
{
    auto base_url = context.args.text("baseUrl");
    if (!base_url)
        return std::unexpected(base_url.error());
    auto email = context.args.text("email");
    if (!email)
        return std::unexpected(email.error());
    // There are two layers here: the outer result can fail and ends the command, while the inner
    // optional may be empty and is passed on, to be sent as null.
    auto device_label = context.args.optional_text("deviceLabel");
    if (!device_label)
        return std::unexpected(device_label.error());
    auto platform = context.args.optional_text("platform");
    if (!platform)
        return std::unexpected(platform.error());
    LoginCodeRequest request { *email, *device_label, *platform };
    // A blank e-mail address gets this far and is refused by `request_account_login_code` before
    // it sends anything.
    return from_sign_in(request_account_login_code(sign_in_client(context, *base_url), request));
}

CommandResult redeem(CommandContext const& context)
{
    auto base_url = context.args.text("baseUrl");
    if (!base_url)
        return std::unexpected(base_url.error());
    auto code = context.args.text("code");
    if (!code)
        return std::unexpected(code.error());
    auto device_id = context.args.text("deviceId");
    if (!device_id)
        return std::unexpected(device_id.error());
    auto device_label = context.args.optional_text("deviceLabel");
    if (!device_label)
        return std::unexpected(device_label.error());
    auto platform = context.args.optional_text("platform");
    if (!platform)
        return std::unexpected(platform.error());
    // The values are matched to the fields by position. `code` and `device_id` are both strings,
    // so swapping them would still compile. The version comes from the application state, not from
    // the caller.
    ActivationRedemption redemption { *code, *device_id, *device_label, *platform, context.app.app_state()->app_version };
    return from_sign_in(redeem_activation_code(sign_in_client(context, *base_url), redemption));
}

CommandResult revoke(CommandContext const& context)
{
    logging::debug(logging::Target::Commands, "revoke_current_device_token requested");
    auto state = context.app.app_state();
    // Mock mode answers here, before the configured client is cloned.
    if (state->mock_backend)
        return common::to_ordered(mock_revoked_device_token());
    auto answer = revoke_device_token(backend::clone_backend_client(*state));
    if (!answer)
        return std::unexpected(answer.error().text());
    return common::to_ordered(std::move(*answer));
}

CommandResult listener_ticket(CommandContext const& context)
{
    // In mock-service mode the clone answers from the canned ticket.
    auto ticket = create_listener_ticket(backend::clone_backend_client(*context.app.app_state()));
    if (!ticket)
        return std::unexpected(ticket.error().text());
    // The command answers the ticket as a bare JSON string, not as an object with a `ticket`
    // member.
    return OrderedJson(*ticket);
}

}

void register_account_commands(commands::CommandTable& table)
{
    // The names are what the front end calls, so renaming one breaks its callers. Each handler may
    // wait for the network, the sign-in ones for up to their 20-second limit.
    table.add("request_account_login_code", Execution::Asynchronous, &login_code);
    table.add("redeem_activation_code", Execution::Asynchronous, &redeem);
    table.add("revoke_current_device_token", Execution::Asynchronous, &revoke);
    table.add("create_remote_dictation_listener_ticket", Execution::Asynchronous, &listener_ticket);
}

}
