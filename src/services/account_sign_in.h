#pragma once

// Signing the desktop in with a code the service e-mails: asking for the
// code, then redeeming it for the device's credentials. Both calls are made
// before there is a key, on a fresh client without any service headers, and
// answer plain error texts (never BackendError records). Neither writes a
// log line: the redemption's answer holds the device's credentials.

#include "backend/backend_client.h"
#include "common/json.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace murmaline::backend {
class CannedAnswers;
}

namespace murmaline::services {

using SignInAnswer = std::expected<Json, std::string>;

struct LoginCodeRequest {
    std::string email;
    std::optional<std::string> device_label;
    std::optional<std::string> platform;
};

struct ActivationRedemption {
    std::string code;
    std::string device_id;
    std::optional<std::string> device_label;
    std::optional<std::string> platform;
    // The application's version, as sent in x-app-version.
    std::string app_version;
};

// {device_label, email, platform}: texts trimmed, a blank optional as null.
Json login_code_body(LoginCodeRequest const& request);
// {app_version, code, device_id, device_label, platform}, the same way.
Json redemption_body(ActivationRedemption const& redemption);

// The error text of a sign-in answer outside 200..299: the trimmed `detail`
// string of a JSON object body when it is not blank, else the trimmed body
// when not empty, else "<fallback> <status and reason phrase>".
std::string sign_in_failure_text(long status, std::string_view body, std::string_view fallback);

// POST {client base}/public/account-login-requests. "Email is required"
// for a blank e-mail, before any request.
SignInAnswer request_account_login_code(backend::BackendClient const& fresh_client, LoginCodeRequest const& request);
// POST {client base}/activation/redeem. "Activation code is required", then
// "Device id is required", before any request.
SignInAnswer redeem_activation_code(backend::BackendClient const& fresh_client, ActivationRedemption const& redemption);

// Mock-service mode: both answer {}.
void register_account_sign_in_canned_answers(backend::CannedAnswers& answers);

}
