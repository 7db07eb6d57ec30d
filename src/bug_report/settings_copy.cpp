#include "bug_report/settings_copy.h"

#include "common/text.h"

namespace murmaline::bug_report {

bool is_secret_setting_name(std::string_view name)
{
    std::string lower = common::ascii_lower(name);
    // The exact match must come before the marker search, because this name contains "api_key";
    // "old_api_key_present" still counts as secret.
    if (lower == "api_key_present")
        return false;
    for (std::string_view marker : { "api_key", "apikey", "api-key", "token", "secret", "password", "passwd", "credential", "authorization", "cookie" }) {
        if (lower.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

Json redact_settings(Json value, KnownSecrets const& secrets)
{
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            if (is_secret_setting_name(name) && !member.is_null())
                member = redacted_value;
            else
                member = redact_settings(std::move(member), secrets);
        }
    } else if (value.is_array()) {
        for (auto& element : value)
            element = redact_settings(std::move(element), secrets);
    } else if (value.is_string()) {
        value = redacted_text(value.get_ref<std::string const&>(), secrets);
    }
    return value;
}

std::expected<Json, std::string> redacted_store_copy(std::string_view store_text, KnownSecrets const& secrets)
{
    auto parsed = common::parse_untrusted_json(store_text);
    if (!parsed)
        return std::unexpected(parsed.error());
    return redact_settings(std::move(*parsed), secrets);
}

}
