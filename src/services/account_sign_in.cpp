/*
 * Sends the two sign-in requests and reduces every outcome to decoded JSON or one error text. The
 * public functions check the required fields and build the body; `post_sign_in` does the sending
 * for both and tells apart a request that failed, a status outside success and a body that cannot
 * be decoded.
 */
#include "services/account_sign_in.h"

#include "backend/backend_request.h"
#include "backend/canned_answers.h"
#include "backend/status_reason.h"
#include "common/text.h"

#include <chrono>

namespace murmaline::services {

namespace {

using backend::BackendClient;
using backend::HttpMethod;

constexpr std::chrono::seconds sign_in_timeout { 20 };

// An absent text and one of only spaces both become null, so the member itself is always in the
// body.
Json nullable(std::optional<std::string> const& text)
{
    return common::json_or_null(common::non_blank(text));
}

// The client must be a fresh one: no service header is added here.
SignInAnswer post_sign_in(BackendClient const& client, std::string_view path, Json const& body, std::string_view failure_fallback)
{
    auto request = backend::backend_post(client, client.base_url + std::string(path));
    backend::request_json_body(request, body);
    // Replaces the time-out the request came with; it must be set before the request is moved into
    // the send.
    request.timeout = sign_in_timeout;
    auto sent = backend::backend_send(client, std::move(request));
    if (!sent)
        return std::unexpected(sent.error().message);
    // The status is looked at before the body is decoded, because an error answer need not be
    // JSON.
    if (!sent->is_success())
        return std::unexpected(sign_in_failure_text(sent->status, sent->body, failure_fallback));
    auto decoded = backend::decode_json_body(sent->body);
    if (!decoded)
        return std::unexpected(decoded.error().message);
    return std::move(*decoded);
}

}

Json login_code_body(LoginCodeRequest const& request)
{
    return Json { { "device_label", nullable(request.device_label) }, { "email", common::trim(request.email) }, { "platform", nullable(request.platform) } };
}

Json redemption_body(ActivationRedemption const& redemption)
{
    return Json {
        { "app_version", common::trim(redemption.app_version) },
        { "code", common::trim(redemption.code) },
        { "device_id", common::trim(redemption.device_id) },
        { "device_label", nullable(redemption.device_label) },
        { "platform", nullable(redemption.platform) },
    };
}

std::string sign_in_failure_text(long status, std::string_view body, std::string_view fallback)
{
    // A body that is not JSON has no members.
    Json parsed = common::parse_untrusted_json(body).value_or(Json(nullptr));
    // With status 400, a `detail` of " Code expired " gives "Code expired". A blank `detail` falls
    // through to the whole body, so {"detail":""} is shown as it stands. An empty body with status
    // 404 gives the fallback followed by the status and its reason.
    if (auto detail = common::json_member_string(parsed, "detail")) {
        std::string trimmed = common::trim(*detail);
        if (!trimmed.empty())
            return trimmed;
    }
    std::string trimmed_body = common::trim(body);
    if (!trimmed_body.empty())
        return trimmed_body;
    return std::string(fallback) + " " + backend::status_with_reason(status);
}

SignInAnswer request_account_login_code(BackendClient const& fresh_client, LoginCodeRequest const& request)
{
    // Only the check happens on a trimmed view; the request keeps its text and `login_code_body`
    // trims it again for sending.
    if (common::trim_view(request.email).empty())
        return std::unexpected(std::string("Email is required"));
    return post_sign_in(fresh_client, "/public/account-login-requests", login_code_body(request), "Login request failed with HTTP");
}

SignInAnswer redeem_activation_code(BackendClient const& fresh_client, ActivationRedemption const& redemption)
{
    // The code is checked first, so when both are blank the error names the code.
    if (common::trim_view(redemption.code).empty())
        return std::unexpected(std::string("Activation code is required"));
    if (common::trim_view(redemption.device_id).empty())
        return std::unexpected(std::string("Device id is required"));
    return post_sign_in(fresh_client, "/activation/redeem", redemption_body(redemption), "Activation failed with HTTP");
}

void register_account_sign_in_canned_answers(backend::CannedAnswers& answers)
{
    // Method and path must match those the two functions above send, or mock mode finds no answer
    // for them.
    answers.add_json(HttpMethod::Post, "/public/account-login-requests", Json::object());
    answers.add_json(HttpMethod::Post, "/activation/redeem", Json::object());
}

}
