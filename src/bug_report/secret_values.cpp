#include "bug_report/secret_values.h"

#include "backend/backend_request.h"
#include "bug_report/settings_copy.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace murmaline::bug_report {

namespace {

// Anything shorter is too likely to occur by chance in an ordinary value.
constexpr size_t min_known_secret_length = 4;
constexpr size_t min_credential_length = 12;

bool is_base64url(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '=';
    });
}

// The characters of a credential in an authorization header.
bool is_token68(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("-._~+/=").contains(c); });
}

// header.payload.signature, each part base64url; the header is a JSON
// object, so it begins with "eyJ".
bool looks_like_json_web_token(std::string_view text)
{
    if (!text.starts_with("eyJ"))
        return false;
    size_t first = text.find('.');
    size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return false;
    return is_base64url(text.substr(0, first)) && is_base64url(text.substr(first + 1, second - first - 1)) && is_base64url(text.substr(second + 1));
}

bool has_credential_scheme(std::string_view text)
{
    std::string lower = common::ascii_lower(text);
    std::string_view rest = lower;
    if (rest.starts_with("authorization:") || rest.starts_with("proxy-authorization:"))
        return true;
    // The value of an authorization header: a scheme and one credential
    // long enough not to be an ordinary word ("Basic mode").
    for (std::string_view scheme : { "bearer ", "basic ", "token " }) {
        if (!rest.starts_with(scheme))
            continue;
        std::string_view credential = common::trim_view(rest.substr(scheme.size()));
        if (credential.size() >= min_credential_length && is_token68(credential))
            return true;
    }
    return false;
}

}

KnownSecrets::KnownSecrets(std::vector<std::string> values)
{
    for (auto& value : values) {
        std::string trimmed = common::trim(value);
        if (trimmed.size() >= min_known_secret_length)
            m_values.push_back(std::move(trimmed));
    }
}

bool KnownSecrets::found_in(std::string_view text) const
{
    return std::any_of(m_values.begin(), m_values.end(), [&](std::string const& secret) { return text.find(secret) != std::string_view::npos; });
}

bool looks_like_credential(std::string_view text)
{
    std::string_view trimmed = common::trim_view(text);
    std::string_view prefix = backend::service_key_prefix();
    if (trimmed.size() > prefix.size() && trimmed.starts_with(prefix))
        return true;
    return has_credential_scheme(trimmed) || looks_like_json_web_token(trimmed);
}

std::string without_url_user_info(std::string_view text)
{
    std::string result;
    size_t position = 0;
    while (true) {
        size_t scheme_end = text.find("://", position);
        if (scheme_end == std::string_view::npos)
            break;
        size_t authority = scheme_end + 3;
        size_t end = authority;
        while (end < text.size() && !std::string_view("/?# \t\r\n\"'<>").contains(text[end]))
            ++end;
        size_t at = text.substr(authority, end - authority).rfind('@');
        result.append(text.substr(position, authority - position));
        if (at != std::string_view::npos) {
            result.append(redacted_value);
            result.append(text.substr(authority + at, end - authority - at));
        } else {
            result.append(text.substr(authority, end - authority));
        }
        position = end;
    }
    result.append(text.substr(position));
    return result;
}

std::string redacted_text(std::string_view text, KnownSecrets const& secrets)
{
    if (secrets.found_in(text) || looks_like_credential(text))
        return std::string(redacted_value);
    return without_url_user_info(text);
}

}
